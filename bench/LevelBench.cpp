// The cost of a whole level tick against the bare physics it runs on.
//
// A generated headless level of 50, 200 and 800 dynamic objects (balls, bars
// and fast projectiles over a floor and ramps of static walls) settles, then
// is ticked at 10 ms; beside it, an identical world built directly with ODE
// calls is collided and stepped the same way. Prints the cost per tick of
// both, their ratio, and the allocations per tick of the settled level.
//
// The level needs the engine's window: run it on a display or under Xvfb,
// from any folder (it works in a temporary one).

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "Physics.h"
#include "RandomGenerator.h"

#include <ode/ode.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Out of line, so that the compiler does not pair a new expression with
// the free inside.
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int settleTicks = 300;
constexpr int measuredTicks = 500;
constexpr float dt = 0.01f;

// What both worlds are made of: the same shapes at the same places.
struct Shape
{
    enum Kind
    {
        Ball,
        Bar,
        Shot
    } kind;
    Vec2f position;
    Vec2f velocity;
    float size;
};

struct Wall
{
    Vec2f a, b;
};

std::vector<Wall> walls()
{
    std::vector<Wall> result;
    // A floor with a rim, and ramps that things roll off.
    result.push_back({Vec2f(-60.0f, 0.0f), Vec2f(60.0f, 0.0f)});
    result.push_back({Vec2f(-60.0f, 0.0f), Vec2f(-60.0f, 80.0f)});
    result.push_back({Vec2f(60.0f, 0.0f), Vec2f(60.0f, 80.0f)});
    for (int i = 0; i < 6; ++i) {
        const float x = -45.0f + i * 18.0f;
        result.push_back({Vec2f(x - 6, 20.0f + (i % 3) * 12), Vec2f(x + 6, 16.0f + (i % 3) * 12)});
    }
    return result;
}

std::vector<Shape> shapes(int count)
{
    RandomGenerator::inst().seed(1234);
    std::vector<Shape> result;
    for (int i = 0; i < count; ++i) {
        Shape shape;
        const int roll = i % 10;
        shape.kind = roll < 7 ? Shape::Ball : roll < 9 ? Shape::Bar : Shape::Shot;
        shape.position = Vec2f(randFloat(-55, 55), randFloat(5, 75));
        shape.size = shape.kind == Shape::Shot ? 0.2f : randFloat(0.4f, 1.0f);
        shape.velocity = shape.kind == Shape::Shot ? randVec2fDir() * 30.0f : Vec2f(0.0f, 0.0f);
        result.push_back(shape);
    }
    return result;
}

class BenchWall : public GameObject
{
public:
    BenchWall(Level* level, const Wall& wall) : GameObject(level, nullptr, false)
    {
        setMaterial("Metal");
        addCapsule(wall.a, wall.b, 0.5f);
    }
    const char* getType() const override { return "Wall"; }
};

class BenchBody : public GameObject
{
public:
    BenchBody(Level* level, const Shape& shape) : GameObject(level, nullptr, true)
    {
        setPosition(shape.position);
        if (shape.kind == Shape::Bar)
            addCapsule(Vec2f(-shape.size, 0.0f), Vec2f(shape.size, 0.0f), shape.size * 0.4f);
        else
            addSphere(Vec2f(0.0f, 0.0f), shape.size);
        setMass(shape.kind == Shape::Shot ? 0.1f : 1.0f);
        setMaterial(shape.kind == Shape::Shot ? "Projectile" : "Metal");
        setVelocity(shape.velocity);
    }
    const char* getType() const override { return "Body"; }
};

struct Figures
{
    double microsecondsPerTick;
    double allocationsPerTick;
};

Figures timeLevel(GameContext& context, int count)
{
    Level level(&context, "bench.xml", true);
    for (const Wall& wall : walls())
        level.spawn(new BenchWall(&level, wall));
    for (const Shape& shape : shapes(count))
        level.spawn(new BenchBody(&level, shape));

    for (int i = 0; i < settleTicks; ++i)
        level.update();

    allocations = 0;
    counting = true;
    const auto start = Clock::now();
    for (int i = 0; i < measuredTicks; ++i)
        level.update();
    const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    counting = false;
    return {elapsed / measuredTicks, static_cast<double>(allocations) / measuredTicks};
}

// The same world without the game: ODE bodies, the same geometry and the
// surface of the level's default material pair.
struct BareWorld
{
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;

    static void nearCallback(void* data, dGeomID g1, dGeomID g2)
    {
        auto* self = static_cast<BareWorld*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (b1 == b2) return;
        dContactGeom found[16];
        const int n = dCollide(g1, g2, 16, found, sizeof(dContactGeom));
        for (int i = 0; i < n; ++i) {
            dContact contact{};
            contact.surface.mode = dContactBounce;
            contact.surface.mu = 10;
            contact.surface.bounce = 0.25;
            contact.surface.bounce_vel = 0.1;
            contact.geom = found[i];
            dJointAttach(dJointCreateContact(self->world, self->contacts, &contact), b1, b2);
        }
    }

    explicit BareWorld(int count)
    {
        dRandSetSeed(0);
        world = dWorldCreate();
        dWorldSetQuickStepNumIterations(world, 32);
        dWorldSetGravity(world, 0, -10, 0);
        space = dHashSpaceCreate(nullptr);
        dHashSpaceSetLevels(space, -4, 5);
        contacts = dJointGroupCreate(256);

        for (const Wall& wall : walls()) {
            const Vec2f d = wall.b - wall.a;
            dGeomID capsule = dCreateCapsule(space, 0.5, d.length() - 0.01);
            dMatrix3 rotation;
            dRFrom2Axes(rotation, 0, 0, -1, -d.y(), d.x(), 0);
            const Vec2f middle = wall.a + d * 0.5f;
            dGeomSetPosition(capsule, middle.x(), middle.y(), 0);
            dGeomSetRotation(capsule, rotation);
        }
        for (const Shape& shape : shapes(count)) {
            dBodyID body = dBodyCreate(world);
            dJointAttach(dJointCreatePlane2D(world, nullptr), body, nullptr);
            dGeomID geom;
            dMass mass;
            if (shape.kind == Shape::Bar) {
                const float length = 2 * shape.size - 0.01f;
                geom = dCreateCapsule(space, shape.size * 0.4f, length);
                dMatrix3 rotation;
                dRFrom2Axes(rotation, 0, 0, -1, 0, 1, 0);
                dMassSetCapsule(&mass, 1, 3, shape.size * 0.4f, length);
                dMassRotate(&mass, rotation);
                dGeomSetBody(geom, body);
                dGeomSetOffsetRotation(geom, rotation);
            } else {
                geom = dCreateSphere(space, shape.size);
                dMassSetSphere(&mass, 1, shape.size);
                dGeomSetBody(geom, body);
            }
            dMassAdjust(&mass, shape.kind == Shape::Shot ? 0.1 : 1.0);
            dBodySetMass(body, &mass);
            dBodySetPosition(body, shape.position.x(), shape.position.y(), 0);
            dBodySetLinearVel(body, shape.velocity.x(), shape.velocity.y(), 0);
        }
    }

    ~BareWorld()
    {
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }

    void step()
    {
        dJointGroupEmpty(contacts);
        dSpaceCollide(space, this, &nearCallback);
        dWorldQuickStep(world, dt);
    }
};

Figures timeBareWorld(int count)
{
    BareWorld bare(count);
    for (int i = 0; i < settleTicks; ++i)
        bare.step();
    allocations = 0;
    counting = true;
    const auto start = Clock::now();
    for (int i = 0; i < measuredTicks; ++i)
        bare.step();
    const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    counting = false;
    return {elapsed / measuredTicks, static_cast<double>(allocations) / measuredTicks};
}

// A working folder whose data/ links the game's data and holds the bench's
// own level.
bool prepareFolder()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("bench_level_" + std::to_string(getpid()));
    fs::create_directories(folder / "data" / "levels");
    fs::current_path(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(BRIMWICK_SOURCE_DIR) / "data"))
        if (entry.path().filename() != "levels") fs::create_symlink(entry.path(), fs::path("data") / entry.path().filename());
    FILE* file = std::fopen("data/levels/bench.xml", "w");
    if (!file) return false;
    std::fputs("<Level name=\"Bench\"><Gravity x=\"0\" y=\"-10\"/><Objects/></Level>", file);
    return std::fclose(file) == 0;
}

} // namespace

int main()
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_level: cannot write the bench level\n");
        return 1;
    }

    const std::unique_ptr<Engine> started = startBenchEngine("bench_level");
    if (!started) return 1;
    Engine& engine = *started;
    engine.getLogger().setLogLevel(LogLevel::ERROR);
    GameContext context(&engine, &engine.getLogger(), nullptr, nullptr, nullptr);
    Physics::init();

    // Allocations through operator new; ODE's own allocations inside the
    // step count on both sides, so the difference is the level's share.
    std::printf("%8s %14s %14s %7s %14s %14s\n", "objects", "level us/tick", "bare us/tick", "ratio",
                "level allocs", "bare allocs");
    for (int count : {50, 200, 800}) {
        const Figures level = timeLevel(context, count);
        const Figures bare = timeBareWorld(count);
        std::printf("%8d %14.1f %14.1f %7.2f %14.2f %14.2f\n", count, level.microsecondsPerTick,
                    bare.microsecondsPerTick, level.microsecondsPerTick / bare.microsecondsPerTick,
                    level.allocationsPerTick, bare.allocationsPerTick);
    }
    std::printf("goal: ratio at most 1.5 at 200 objects; no allocation per tick of the level's own once settled\n");
    return 0;
}
