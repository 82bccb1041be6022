// The cost of a whole level tick against the bare physics it runs on.
//
// A generated headless level of 50, 200 and 800 dynamic objects (balls, bars
// and fast projectiles over a floor and ramps of static walls) is built;
// beside it, the same world is built directly with ODE calls, copied body by
// body and geometry by geometry from the level's own, with the surfaces of
// the level's material pairs and a random sequence of its own. Both settle,
// then are ticked in alternating rounds timed by the thread's processor time,
// so that a busy machine slows both alike. Prints each side's fastest and
// median round, the ratio of the medians, the allocations per settled tick,
// and how far the two worlds have drifted apart, then whether the goal
// holds. The bare world collides everything in one hash space, the level
// pairs its moving geometry with its fixed geometry through an index of its
// own: the same contacts, made in another order, so the piles settle a
// little differently and the bodies drift apart by some units.
//
// The level needs the engine's window: run it on a display or under Xvfb,
// from any folder (it works in a temporary one).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchFolder.h"
#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "MaterialPair.h"
#include "Physics.h"
#include "RandomGenerator.h"
#include "ThreadClock.h"

#include <ode/ode.h>

namespace {

// The project's goal: at 200 objects the level's tick, all its own work
// beside the physics, costs at most this many bare ODE ticks.
constexpr double goalRatioBound = 1.1;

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

// Ten seconds: long enough for the piles to gather their touching pairs.
constexpr int settleTicks = 1000;
constexpr int rounds = 25;
constexpr int roundTicks = 40;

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

// ODE's random generator is one for the process; each world keeps its own
// place in the sequence, so that running the other world between two rounds
// changes nothing.
struct Seed
{
    unsigned long value = 0;
    void enter() const { dRandSetSeed(value); }
    void leave() { value = dRandGetSeed(); }
};

// The world without the game: ODE bodies and geometries copied from the
// level's own right after it was built, colliding with the surfaces of the
// level's material pairs.
class BareWorld
{
public:
    BareWorld(const Level& level, const std::vector<GameObject*>& objects, const Vec2f& gravity, float dt)
        : dt(dt)
    {
        world = dWorldCreate();
        dWorldSetQuickStepNumIterations(world, 32);
        dWorldSetGravity(world, gravity.x(), gravity.y(), 0);
        space = dHashSpaceCreate(nullptr);
        dHashSpaceSetLevels(space, -4, 5);
        contacts = dJointGroupCreate(256);

        for (GameObject* object : objects)
            copy(*object, materialIndex(object->getMaterial()));
        for (std::size_t a = 0; a < materials.size(); ++a) {
            for (std::size_t b = 0; b < materials.size(); ++b) {
                const MaterialPair* pair = level.lookupMaterialPair(materials[a], materials[b]);
                pairs.push_back(pair ? *pair : MaterialPair());
            }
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

    const std::vector<dBodyID>& getBodies() const { return bodies; }

private:
    std::size_t materialIndex(const std::string& material)
    {
        for (std::size_t i = 0; i < materials.size(); ++i)
            if (materials[i] == material) return i;
        materials.push_back(material);
        return materials.size() - 1;
    }

    void copy(const GameObject& object, std::size_t material)
    {
        dBodyID original = object.getBody();
        dBodyID body = nullptr;
        if (original) {
            body = dBodyCreate(world);
            dJointAttach(dJointCreatePlane2D(world, nullptr), body, nullptr);
            bodies.push_back(body);
        }
        for (dGeomID from : object.getGeoms()) {
            dGeomID geom;
            if (dGeomGetClass(from) == dSphereClass) {
                geom = dCreateSphere(space, dGeomSphereGetRadius(from));
            } else {
                dReal radius, length;
                dGeomCapsuleGetParams(from, &radius, &length);
                geom = dCreateCapsule(space, radius, length);
            }
            dGeomSetData(geom, reinterpret_cast<void*>(material));
            if (body) {
                dGeomSetBody(geom, body);
                const dReal* p = dGeomGetOffsetPosition(from);
                dGeomSetOffsetPosition(geom, p[0], p[1], p[2]);
                dGeomSetOffsetRotation(geom, dGeomGetOffsetRotation(from));
            } else {
                const dReal* p = dGeomGetPosition(from);
                dGeomSetPosition(geom, p[0], p[1], p[2]);
                dGeomSetRotation(geom, dGeomGetRotation(from));
            }
            dGeomSetCategoryBits(geom, dGeomGetCategoryBits(from));
            dGeomSetCollideBits(geom, dGeomGetCollideBits(from));
        }
        if (body) {
            dMass mass;
            dBodyGetMass(original, &mass);
            dBodySetMass(body, &mass);
            const dReal* p = dBodyGetPosition(original);
            dBodySetPosition(body, p[0], p[1], p[2]);
            dBodySetQuaternion(body, dBodyGetQuaternion(original));
            const dReal* v = dBodyGetLinearVel(original);
            dBodySetLinearVel(body, v[0], v[1], v[2]);
            const dReal* w = dBodyGetAngularVel(original);
            dBodySetAngularVel(body, w[0], w[1], w[2]);
        }
    }

    // As the level collides two geometries, without its bookkeeping.
    static void nearCallback(void* data, dGeomID g1, dGeomID g2)
    {
        auto* self = static_cast<BareWorld*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (b1 == b2) return;
        if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
        dContactGeom found[16];
        const int n = dCollide(g1, g2, 16, found, sizeof(dContactGeom));
        if (n < 1) return;
        const auto m1 = reinterpret_cast<std::size_t>(dGeomGetData(g1));
        const auto m2 = reinterpret_cast<std::size_t>(dGeomGetData(g2));
        const MaterialPair& pair = self->pairs[m1 * self->materials.size() + m2];
        if (pair.noJoint) return;
        for (int i = 0; i < n; ++i) {
            dContact contact{};
            contact.surface.mode = dContactBounce;
            contact.surface.mu = pair.friction;
            contact.surface.bounce = pair.bounce;
            contact.surface.bounce_vel = pair.bounceVelocity;
            contact.geom = found[i];
            dJointAttach(dJointCreateContact(self->world, self->contacts, &contact), b1, b2);
        }
    }

    float dt;
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    std::vector<dBodyID> bodies;
    std::vector<std::string> materials;
    std::vector<MaterialPair> pairs; // by material index, row by column
};

struct Side
{
    Seed seed;
    std::vector<double> rounds; // microseconds per tick in each round
    long allocations = 0;
};

// Runs one round of one side: its own random sequence, timed and counted.
template <typename Step> void runRound(Side& side, int ticks, Step step)
{
    side.seed.enter();
    allocations = 0;
    counting = true;
    const double start = threadMicroseconds();
    for (int i = 0; i < ticks; ++i)
        step();
    const double elapsed = threadMicroseconds() - start;
    counting = false;
    side.allocations += allocations;
    side.seed.leave();
    side.rounds.push_back(elapsed / ticks);
}

double minimum(std::vector<double> values)
{
    return *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Result
{
    Side level, bare;
    double drift = 0; // the largest distance between a body and its copy
};

Result measure(GameContext& context, int count)
{
    Level level(&context, "bench.xml", true);
    std::vector<GameObject*> built;
    for (const Wall& wall : walls())
        built.push_back(level.spawn(new BenchWall(&level, wall)));
    for (const Shape& shape : shapes(count))
        built.push_back(level.spawn(new BenchBody(&level, shape)));
    if (std::count(built.begin(), built.end(), nullptr) > 0) {
        std::fprintf(stderr, "bench_level: the level refused objects (its bounds)\n");
        std::exit(1);
    }
    BareWorld bare(level, built, level.getGravity(), context.tickDuration);

    Result result;
    // Both start where the level starts its sequence.
    result.level.seed.leave();
    result.bare.seed = result.level.seed;

    Side settling;
    settling.seed = result.level.seed;
    runRound(settling, settleTicks, [&] { level.update(); });
    result.level.seed = settling.seed;
    settling.seed = result.bare.seed;
    runRound(settling, settleTicks, [&] { bare.step(); });
    result.bare.seed = settling.seed;

    for (int round = 0; round < rounds; ++round) {
        // Each side goes first in every other round.
        if (round % 2 == 0) runRound(result.level, roundTicks, [&] { level.update(); });
        runRound(result.bare, roundTicks, [&] { bare.step(); });
        if (round % 2 == 1) runRound(result.level, roundTicks, [&] { level.update(); });
    }

    std::size_t next = 0;
    for (GameObject* object : built) {
        if (!object->getBody()) continue;
        const dReal* a = dBodyGetPosition(object->getBody());
        const dReal* b = dBodyGetPosition(bare.getBodies()[next++]);
        result.drift = std::max(result.drift, std::hypot(a[0] - b[0], a[1] - b[1]));
    }
    return result;
}

// A working folder whose data/ links the game's data and holds the bench's
// own level.
bool prepareFolder()
{
    enterBenchFolder("bench_level");
    return writeBenchLevel("bench.xml", "<Level name=\"Bench\"><Gravity x=\"0\" y=\"-10\"/><Objects/></Level>");
}

} // namespace

int main()
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_level: cannot write the bench level\n");
        return 1;
    }

    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_level");
    if (!world) return 1;
    GameContext& context = world->context;
    // The largest level holds more objects than the game's bounds let one
    // hold, all made before its first tick: this measures the tick, not the
    // bounds.
    context.limits.objects = 1000;
    context.limits.objectsPerTick = 1000;

    // The level's tick as the game measures it: with its profiler sections.
    Level::declareProfilerSections();

    // Allocations through operator new; ODE's own allocations inside the
    // step are the same on both sides, so the difference is the level's own.
    std::printf("%7s %11s %11s %11s %11s %6s %11s %11s %9s\n", "objects", "level min", "level med",
                "bare min", "bare med", "ratio", "lvl allocs", "bare allocs", "drift");
    std::printf("%7s %11s %11s %11s %11s %6s %11s %11s %9s\n", "", "us/tick", "us/tick", "us/tick",
                "us/tick", "", "per tick", "per tick", "");
    bool goalHolds = true;
    double goalRatio = 0, goalOwnAllocations = 0;
    for (int count : {50, 200, 800}) {
        const Result result = measure(context, count);
        const double ticks = static_cast<double>(rounds) * roundTicks;
        const double levelAllocations = result.level.allocations / ticks;
        const double bareAllocations = result.bare.allocations / ticks;
        const double ratio = median(result.level.rounds) / median(result.bare.rounds);
        std::printf("%7d %11.1f %11.1f %11.1f %11.1f %6.2f %11.2f %11.2f %9.2g\n", count,
                    minimum(result.level.rounds), median(result.level.rounds), minimum(result.bare.rounds),
                    median(result.bare.rounds), ratio, levelAllocations, bareAllocations, result.drift);
        if (count == 200) {
            goalRatio = ratio;
            goalOwnAllocations = levelAllocations - bareAllocations;
            goalHolds = ratio <= goalRatioBound && goalOwnAllocations <= 0;
        }
    }
    std::printf("goal: at 200 objects a level tick costs at most %.1f x bare ODE (%.2f) and the level "
                "allocates nothing of its own per settled tick (%.2f): %s\n",
                goalRatioBound, goalRatio, goalOwnAllocations, goalHolds ? "holds" : "DOES NOT HOLD");
    return 0;
}
