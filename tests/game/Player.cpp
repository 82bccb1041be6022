// The player's ship: flight by keys and by mouse, fuel, shield, crash damage,
// death and score, and how it is drawn.
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeyEvents.h"
#include "LevelRenderTesting.h"
#include "LevelTesting.h"

#include "CollisionBits.h"
#include "Input.h"
#include "LevelShape.h"
#include "Obj_BulletHole.h"
#include "Obj_Checkpoint.h"
#include "Obj_Debris.h"
#include "Obj_Player.h"
#include "Obj_Projectile.h"
#include "RandomGenerator.h"

#include <SDL.h>

namespace {

namespace fs = std::filesystem;

constexpr float degrees = 0.017453292f;

using test::keyEvent;

// The angle between two directions, radians.
float angleBetween(const Vec2f& a, const Vec2f& b)
{
    const float cross = a.x() * b.y() - a.y() * b.x();
    return std::atan2(cross, a.dot(b));
}

bool isFinite(const Vec2f& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y());
}

// Something to fly into that is not a wall: a static sphere of the given type
// string and material.
class Obstacle : public GameObject
{
public:
    Obstacle(Level* level, const std::string& id, const char* type, const Vec2f& position)
        : GameObject(level, nullptr, false, id), type(type)
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Object, CollisionBits::All);
        setMaterial("Metal");
        addSphere(Vec2f(0.0f, 0.0f), 1);
    }
    const char* getType() const override { return type; }

private:
    const char* type;
};

// Headless levels from tests/fixtures/levels/player, ticks of 10 ms.
class PlayerTest : public test::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RandomGenerator::inst().seed(20);
    }

    Obj_Player* loadFixture(const std::string& fixture)
    {
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/player/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        load(fixture);
        EXPECT_TRUE(level->isPlayable()) << fixture;
        Obj_Player* ship = level->getPlayerShip();
        EXPECT_NE(ship, nullptr) << fixture;
        return ship;
    }

    void press(Key key) { engine->sdlEvent.emit(keyEvent(key, true)); }
    void release(Key key) { engine->sdlEvent.emit(keyEvent(key, false)); }

    float dt() const { return context->tickDuration; }
    int ticksFor(float seconds) const { return static_cast<int>(std::lround(seconds / dt())); }

    template <class T> int count() const
    {
        int n = 0;
        for (GameObject* object : level->getObjects())
            if (dynamic_cast<T*>(object)) ++n;
        return n;
    }
};

// Built from the level file: the pose of the file survives moving the body to
// the hull's centre of mass, and the hull lies where the outline says, nose
// and tail alike.
TEST_F(PlayerTest, ShipKeepsItsPoseAndHullAfterTheCentreOfMassMoved)
{
    Obj_Player* ship = loadFixture("open.level");
    ASSERT_NE(ship, nullptr);
    EXPECT_STREQ(ship->getType(), "Player");
    EXPECT_EQ(ship->getId(), "player");
    EXPECT_NEAR(ship->getPosition().x(), 3, 1e-5f);
    EXPECT_NEAR(ship->getPosition().y(), 4, 1e-5f);
    EXPECT_NEAR(ship->getAngle(), 90 * degrees, 1e-5f);
    EXPECT_FLOAT_EQ(ship->getMass(), 1);
    EXPECT_FALSE(ship->isDead());
    EXPECT_TRUE(ship->getTurnToZombie());
    EXPECT_EQ(ship->getMaterial(), "Player");
    EXPECT_EQ(ship->getCategoryBits(), CollisionBits::Player);
    EXPECT_FLOAT_EQ(ship->getMovementFriction(), 0.75f);
    EXPECT_FLOAT_EQ(ship->getRotationFriction(), 0.001f);

    // The body sits behind the origin, toward the heavier tail.
    const dReal* body = dBodyGetPosition(ship->getBody());
    EXPECT_LT(body[0], 3 - 0.1);
    EXPECT_NEAR(body[1], 4, 1e-5);

    // The nose points along +x: its tip (the nose capsule's end) lies 2 ahead
    // of the origin, the tail 2 behind it.
    float distance = 0;
    EXPECT_EQ(level->castRay(Vec2f(8.0f, 4.0f), Vec2f(-1.0f, 0.0f), 10, CollisionBits::All,
                             CollisionBits::Player, nullptr, &distance),
              ship);
    EXPECT_NEAR(distance, 3, 0.01f);
    EXPECT_EQ(level->castRay(Vec2f(-2.0f, 4.0f), Vec2f(1.0f, 0.0f), 10, CollisionBits::All,
                             CollisionBits::Player, nullptr, &distance),
              ship);
    EXPECT_NEAR(distance, 3, 0.01f);

    // The muzzle at the nose, the weapons ready.
    EXPECT_NEAR((ship->getMuzzle().getAbsPosition() - Vec2f(4.5f, 4.0f)).length(), 0, 1e-4f);
    EXPECT_EQ(ship->getWeapon(), WeaponType::BlasterBlue);
    EXPECT_EQ(ship->getAmmo(WeaponType::BlasterBlue), WeaponSlot::unlimitedAmmo);
    EXPECT_EQ(ship->getAmmo(WeaponType::Missile), 0u);
    EXPECT_FLOAT_EQ(ship->getFuel(), 100);
    EXPECT_FLOAT_EQ(ship->getHealth(), 100);

    // Enemies keep 5 units away.
    tick();
    const std::vector<LevelShape>& shapes = level->getShapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].owner, ship);
    EXPECT_EQ(shapes[0].kind, LevelShape::Circle);
    EXPECT_EQ(shapes[0].priority, 100);
    EXPECT_FLOAT_EQ(shapes[0].c, 5);
    const Vec2f centre = shapes[0].transform * Vec2f(shapes[0].a, shapes[0].b);
    EXPECT_NEAR((centre - ship->getPosition()).length(), 0, 1e-4f);
}

// Up raises the applied thrust by 5 per second: 0.05 after one tick, full
// after 20. The ship speeds up along its nose without starting to spin.
TEST_F(PlayerTest, ThrustAcceleratesAlongTheNose)
{
    Obj_Player* ship = loadFixture("open.level");
    ASSERT_NE(ship, nullptr);
    ship->setAngle(30 * degrees);
    const Vec2f nose = -ship->getDirection();
    const Vec2f start = ship->getPosition();

    press(Key::Up);
    tick();
    EXPECT_NEAR(ship->getThrust(), 0.05f, 1e-5f);
    tick(19);
    EXPECT_NEAR(ship->getThrust(), 1, 1e-5f);
    tick(50);

    const Vec2f velocity = ship->getVelocity();
    EXPECT_GT(velocity.length(), 10);
    EXPECT_NEAR(angleBetween(nose, velocity), 0, 1e-3f);
    EXPECT_NEAR(angleBetween(nose, ship->getPosition() - start), 0, 1e-3f);
    EXPECT_NEAR(ship->getAngularVelocity(), 0, 1e-4f);
    EXPECT_NEAR(ship->getAngle(), 30 * degrees, 1e-4f);

    // Let go: the thrust falls back within 0.2 s.
    release(Key::Up);
    tick(20);
    EXPECT_EQ(ship->getThrust(), 0);
}

// Right turns the nose toward the ship's own +x side, left the other way;
// with both held the later binding, right, wins.
TEST_F(PlayerTest, SteeringTurnsTheNose)
{
    const struct
    {
        std::vector<Key> keys;
        float sign;
    } cases[] = {{{Key::Right}, 1}, {{Key::Left}, -1}, {{Key::Left, Key::Right}, 1}, {{}, 0}};
    for (const auto& c : cases) {
        Obj_Player* ship = loadFixture("open.level");
        ASSERT_NE(ship, nullptr);
        const Vec2f side = ship->relDirectionToAbsDirection(Vec2f(1.0f, 0.0f));
        const Vec2f nose = -ship->getDirection();
        for (Key key : c.keys)
            press(key);
        tick(10);
        for (Key key : c.keys)
            release(key);
        const float turned = angleBetween(nose, -ship->getDirection());
        EXPECT_EQ(ship->getAngularVelocity() > 0, c.sign > 0) << c.keys.size();
        if (c.sign == 0) {
            EXPECT_EQ(ship->getAngularVelocity(), 0);
        } else {
            EXPECT_GT(std::fabs(turned), 0.01f);
            // Toward the side: the nose has come closer to it.
            EXPECT_EQ((-ship->getDirection()).dot(side) > 0, c.sign > 0);
        }
    }
}

// Below 10 armour the steering jitters in proportion to the speed, with no
// key held; a resting damaged ship and a fast healthy one keep still.
TEST_F(PlayerTest, DamagedShipJittersWithSpeed)
{
    const struct
    {
        float health, speed;
        bool jitters;
    } cases[] = {{5, 20, true}, {5, 0, false}, {50, 20, false}};
    for (const auto& c : cases) {
        Obj_Player* ship = loadFixture("open.level");
        ASSERT_NE(ship, nullptr);
        ship->setHealth(c.health);
        ship->setVelocity(-ship->getDirection() * c.speed);
        tick(5);
        EXPECT_EQ(ship->getAngularVelocity() != 0, c.jitters) << c.health << " " << c.speed;
    }
}

// Thrust burns one unit of fuel per second at full power. An empty tank
// takes the thrust back to 0 within 0.2 s, however long Up is held.
TEST_F(PlayerTest, FuelRunsOutAndThrustStops)
{
    Obj_Player* ship = loadFixture("open.level");
    ASSERT_NE(ship, nullptr);
    press(Key::Up);
    tick(20);
    ASSERT_NEAR(ship->getThrust(), 1, 1e-5f);
    const float before = ship->getFuel();
    tick(100);
    EXPECT_NEAR(before - ship->getFuel(), 1, 1e-3f);

    ship->setFuel(0.05f);
    tick(6);
    EXPECT_EQ(ship->getFuel(), 0);
    tick(ticksFor(0.2f) + 1);
    EXPECT_EQ(ship->getThrust(), 0);
    const float speed = ship->getVelocity().length();
    tick(50);
    EXPECT_EQ(ship->getThrust(), 0);
    EXPECT_EQ(ship->getFuel(), 0);
    EXPECT_LT(ship->getVelocity().length(), speed);

    // The tank holds 0 to 100.
    ship->setFuel(150);
    EXPECT_EQ(ship->getFuel(), 100);
    ship->addFuel(-250);
    EXPECT_EQ(ship->getFuel(), 0);
}

// A shield makes the ship invincible for its seconds, crash or shot, and
// runs down one second per second; then damage counts again.
TEST_F(PlayerTest, ShieldAbsorbsDamage)
{
    Obj_Player* ship = loadFixture("crash.level");
    ASSERT_NE(ship, nullptr);
    ship->setShield(0.5f);
    EXPECT_TRUE(ship->isInvincible());
    ship->addHealth(-50);
    EXPECT_EQ(ship->getHealth(), 100);

    // Into the hard wall at 20: 4 points without the shield.
    ship->setAngle(90 * degrees);
    ship->setPosition(Vec2f(7.35f, 0.0f));
    ship->setVelocity(Vec2f(20.0f, 0.0f));
    tick(10);
    EXPECT_EQ(ship->getHealth(), 100);
    EXPECT_NEAR(ship->getShield(), 0.4f, 1e-4f);

    tick(ticksFor(0.4f) + 1);
    EXPECT_EQ(ship->getShield(), 0);
    EXPECT_FALSE(ship->isInvincible());
    ship->addHealth(-50);
    EXPECT_EQ(ship->getHealth(), 50);

    ship->setShield(-3);
    EXPECT_EQ(ship->getShield(), 0);
    ship->addShield(2);
    EXPECT_EQ(ship->getShield(), 2);
}

// Crash damage: 0.01 x speed^2 x the other's damage scale x min(1, its mass
// over the ship's), taken in the tick of the first contact; the bounce that
// follows adds a little.
struct CrashCase
{
    const char* name;
    float angle; // degrees
    Vec2f position, velocity;
    Vec2f into;   // toward the surface hit
    float factor; // scale x mass factor; 0: no crash at all
};

class Crash : public PlayerTest, public testing::WithParamInterface<CrashCase>
{
};

TEST_P(Crash, CostsArmourByImpactSpeedScaleAndMass)
{
    const CrashCase& c = GetParam();
    Obj_Player* ship = loadFixture("crash.level");
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(level->spawn(new Obstacle(level.get(), "gift", "PowerUp", Vec2f(0.0f, -30.0f))), nullptr);
    ship->setAngle(c.angle * degrees);
    ship->setPosition(c.position);
    ship->setVelocity(c.velocity);

    float firstLoss = 0, expected = 0;
    for (int i = 0; i < 50; ++i) {
        // The tick damps the motion before the contacts are seen.
        const float speed = ship->getVelocity().dot(c.into) * std::pow(0.75f, dt());
        const float before = ship->getHealth();
        tick();
        if (firstLoss == 0 && ship->getHealth() < before) {
            firstLoss = before - ship->getHealth();
            expected = 0.01f * speed * speed * c.factor;
        }
    }
    // It did touch: the motion toward the surface was stopped or turned back.
    EXPECT_LT(ship->getVelocity().dot(c.into), 0.75f * c.velocity.dot(c.into));
    if (c.factor == 0) {
        EXPECT_EQ(ship->getHealth(), 100);
        return;
    }
    EXPECT_NEAR(firstLoss, expected, 0.02f * expected);
    EXPECT_GT(expected, 0.9f * c.factor);
    EXPECT_LT(100 - ship->getHealth(), 1.25f * c.factor);
}

INSTANTIATE_TEST_SUITE_P(
    Walls, Crash,
    testing::Values(
        // Nose first into the static wall at 10: 1 point.
        CrashCase{"hard", 90, Vec2f(7.35f, 0.0f), Vec2f(10.0f, 0.0f), Vec2f(1.0f, 0.0f), 1},
        // A wall that halves the damage.
        CrashCase{"padded", -90, Vec2f(-7.35f, 0.0f), Vec2f(-10.0f, 0.0f), Vec2f(-1.0f, 0.0f), 0.5f},
        // A loose crate half the ship's mass.
        CrashCase{"crate", 180, Vec2f(0.0f, 26.35f), Vec2f(0.0f, 10.0f), Vec2f(0.0f, 1.0f), 0.5f},
        // Scraping along the wall at 10 is no impact.
        CrashCase{"scrape", 0, Vec2f(8.45f, 20.0f), Vec2f(0.5f, -10.0f), Vec2f(1.0f, 0.0f), 0},
        // A power-up is never a crash, whatever its material.
        CrashCase{"powerUp", 0, Vec2f(0.0f, -26.5f), Vec2f(0.0f, -10.0f), Vec2f(0.0f, -1.0f), 0}),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// Resting on a pad under gravity wears nothing off.
TEST_F(PlayerTest, ShipRestingOnAPadTakesNoDamage)
{
    Obj_Player* ship = loadFixture("pad.level");
    ASSERT_NE(ship, nullptr);
    tick(ticksFor(5));
    EXPECT_NEAR(ship->getPosition().y(), 7.85f, 0.05f);
    EXPECT_GT(ship->getHealth(), 99.999f);
}

// At 0 armour the ship explodes into 15 to 20 pieces and a crater, leaves
// its score as the level's result, tells its script once and stays behind as
// a zombie, no longer "player".
TEST_F(PlayerTest, DeathAtNoArmourFiresOnKilledOnceAndLeavesAZombie)
{
    Obj_Player* ship = loadFixture("death.level");
    ASSERT_NE(ship, nullptr);
    ASSERT_TRUE(test::luaTrue(*level, "kills == 0"));
    ship->setScore(1234);
    tick();
    EXPECT_EQ(level->getResult(), 1234);

    ship->setHealth(0);
    EXPECT_FALSE(ship->isDead());
    tick();
    EXPECT_TRUE(ship->isZombie());
    EXPECT_TRUE(test::luaTrue(*level, "kills == 1"));
    EXPECT_EQ(level->getObject("player"), nullptr);
    EXPECT_EQ(level->getPlayerShip(), nullptr);
    EXPECT_EQ(level->getZombies().count(ship), 1u);
    EXPECT_EQ(level->getResult(), 1234);
    const int debris = count<Obj_Debris>();
    EXPECT_GE(debris, 15);
    EXPECT_LE(debris, 20);
    EXPECT_EQ(count<Obj_BulletHole>(), 1);

    // The result stays once the ship is gone from the registry.
    ship->setScore(99);
    tick(100);
    EXPECT_TRUE(test::luaTrue(*level, "kills == 1"));
    EXPECT_EQ(level->getResult(), 1234);
    EXPECT_EQ(level->getObject("player"), nullptr);
}

// Revived at the checkpoint: its pose, still; its armour, fuel and shield;
// half the score gone, rounded up (7 loses 4), even for the largest score.
// The fuel amount fills the tank up to it, or, at 0 or below, adds its
// negation.
TEST_F(PlayerTest, RespawnAtACheckpointCostsHalfTheScore)
{
    const struct
    {
        int score, after;
        float fuelBefore, fuelAmount, fuelAfter;
    } cases[] = {
        {7, 3, 30, 40, 40}, {0, 0, 30, 150, 100}, {1, 0, 30, -10, 40}, {INT_MAX, INT_MAX / 2, 25, 0, 25}};
    for (const auto& c : cases) {
        Obj_Player* ship = loadFixture("respawn.level");
        ASSERT_NE(ship, nullptr);
        auto* gate = dynamic_cast<Obj_Checkpoint*>(level->getObject("gate"));
        ASSERT_NE(gate, nullptr);
        // Nothing to revive yet.
        level->respawnPlayer(gate);
        EXPECT_EQ(ship->getPosition().x(), 100);

        ship->setPosition(gate->getAbsPosition());
        tick();
        ASSERT_TRUE(gate->isActivated());
        ASSERT_EQ(level->getLastCheckpoint(), gate);
        gate->setFuelAmount(c.fuelAmount);
        ship->setPosition(Vec2f(-50.0f, 0.0f));
        ship->setVelocity(Vec2f(3.0f, 4.0f));
        ship->setScore(c.score);
        ship->setFuel(c.fuelBefore);
        ship->setHealth(0);
        tick();
        ASSERT_TRUE(ship->isZombie());

        level->respawnPlayer(level->getLastCheckpoint());
        EXPECT_EQ(level->getPlayerShip(), ship);
        EXPECT_FALSE(ship->isDead());
        EXPECT_EQ(ship->getScore(), c.after) << c.score;
        EXPECT_FLOAT_EQ(ship->getFuel(), c.fuelAfter) << c.fuelAmount;
        EXPECT_FLOAT_EQ(ship->getHealth(), 50);
        EXPECT_FLOAT_EQ(ship->getShield(), 3);
        EXPECT_TRUE(ship->isInvincible());
        EXPECT_NEAR((ship->getPosition() - gate->getAbsPosition()).length(), 0, 1e-4f);
        EXPECT_NEAR(ship->getAngle(), 45 * degrees, 1e-4f);
        EXPECT_EQ(ship->getVelocity(), Vec2f(0.0f, 0.0f));
        EXPECT_FALSE(level->isOver());

        // Back in the tick: the shield runs down again.
        tick(10);
        EXPECT_NEAR(ship->getShield(), 2.9f, 1e-4f);
    }
}

// Scores never go below 0: 30 - 50 gives 0. The level's result follows the
// ship's score at every tick, or the race clock in a time-attack level.
TEST_F(PlayerTest, ScoreNeverFallsBelowZero)
{
    Obj_Player* ship = loadFixture("open.level");
    ASSERT_NE(ship, nullptr);
    const Vec2f at(1.0f, 1.0f);
    const struct
    {
        int start, points, score;
    } cases[] = {{30, -50, 0}, {30, 20, 50}, {0, -1, 0}, {5, INT_MIN, 0}, {INT_MAX - 1, 5, INT_MAX}};
    for (const auto& c : cases) {
        ship->setScore(c.start);
        level->addPlayerScore(c.points, at, true);
        EXPECT_EQ(ship->getScore(), c.score) << c.start << " " << c.points;
    }
    ship->setScore(-5);
    EXPECT_EQ(ship->getScore(), 0);
    ship->setScore(30);
    tick();
    EXPECT_EQ(level->getResult(), 30);

    // The finish: fuel x 20 + armour x 40, then both are gone.
    ship->setFuel(50.5f);
    ship->setHealth(25);
    ship->addFinishBonus();
    EXPECT_EQ(ship->getScore(), 30 + 1010 + 1000);
    EXPECT_EQ(ship->getFuel(), 0);
    EXPECT_EQ(ship->getHealth(), 0);

    Obj_Player* racer = loadFixture("timeattack.level");
    ASSERT_NE(racer, nullptr);
    racer->setScore(500);
    tick(3);
    tick(); // the result is taken before the clock runs on
    EXPECT_EQ(level->getRaceTime(), 40u);
    EXPECT_EQ(level->getResult(), static_cast<int>(~30u));
}

// Space fires blue bolts from the nose; the number keys pick a weapon only
// while it has ammunition, and an empty one gives way to the blaster.
TEST_F(PlayerTest, FiresFromTheNoseAndFallsBackToTheBlaster)
{
    Obj_Player* ship = loadFixture("open.level");
    ASSERT_NE(ship, nullptr);
    // One shot: the next waits 0.2 s for the reload.
    press(Key::Space);
    tick(ticksFor(0.25f));
    release(Key::Space);
    ASSERT_EQ(count<Obj_Projectile>(), 1);
    Obj_Projectile* bolt = nullptr;
    for (GameObject* object : level->getObjects())
        if (auto* projectile = dynamic_cast<Obj_Projectile*>(object)) bolt = projectile;
    EXPECT_EQ(bolt->getSubType(), ProjectileType::BlasterBlue);
    EXPECT_EQ(bolt->getOwner(), ship);
    EXPECT_GT(bolt->getVelocity().x(), 30); // the ship looks along +x
    EXPECT_LT(std::fabs(bolt->getVelocity().y()), 5);

    press(Key::Num2);
    tick();
    EXPECT_EQ(ship->getWeapon(), WeaponType::BlasterBlue);
    ship->setAmmo(WeaponType::Missile, 1);
    tick();
    EXPECT_EQ(ship->getWeapon(), WeaponType::Missile);
    release(Key::Num2);
    ship->setAmmo(WeaponType::Missile, 0);
    tick();
    EXPECT_EQ(ship->getWeapon(), WeaponType::BlasterBlue);
}

// The ship in a real window, 20 pixels to the unit, with the mouse.
class PlayerViewTest : public test::LevelRenderTest
{
protected:
    void loadShip()
    {
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/player/render.level",
                      "data/levels/render/ship.level", fs::copy_options::overwrite_existing);
        load("ship.level");
        if (HasFatalFailure()) return;
        ship = dynamic_cast<Obj_Player*>(level->getObject("ship"));
        ASSERT_NE(ship, nullptr);
    }

    const test::Frame& drawView() { return draw(16); }

    // The ship's frame seen on screen: its origin in pixels.
    static Vec2i pixelOf(const Vec2f& world)
    {
        return Vec2i(static_cast<int>(std::lround(160 + 20 * world.x())),
                     static_cast<int>(std::lround(120 + 20 * world.y())));
    }

    Obj_Player* ship = nullptr;
};

// Drawn at its position and turned by its angle: with the nose along +x the
// sprite lies on its side, red fins behind (left of) its centre; turned back
// to angle 0 it stands upright, fins below.
TEST_F(PlayerViewTest, ShipIsDrawnAtItsPositionAndAngle)
{
    loadShip();
    ASSERT_NE(ship, nullptr);
    const Vec3i bg = test::plainBackground;
    const auto isShip = [&](const Vec4i& p) {
        return std::abs(p[0] - bg.x()) + std::abs(p[1] - bg.y()) + std::abs(p[2] - bg.z()) > 30;
    };
    const auto isRed = [](const Vec4i& p) { return p[0] > 150 && p[1] < 110 && p[2] < 110; };

    struct Extent
    {
        int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
        double sumX = 0, sumY = 0;
        int n = 0;
    };
    const auto measure = [](const test::Frame& frame, auto predicate) {
        Extent e;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (predicate(frame.at(x, y))) {
                    e.minX = std::min(e.minX, x);
                    e.maxX = std::max(e.maxX, x);
                    e.minY = std::min(e.minY, y);
                    e.maxY = std::max(e.maxY, y);
                    e.sumX += x;
                    e.sumY += y;
                    ++e.n;
                }
        return e;
    };

    const struct
    {
        float angle;
        Vec2f position;
        Vec2i tail; // where the red fins lie from the centre
    } cases[] = {{90, Vec2f(2.0f, -1.0f), Vec2i(-1, 0)}, {0, Vec2f(-3.0f, 1.0f), Vec2i(0, 1)}};
    for (const auto& c : cases) {
        ship->setAngle(c.angle * degrees);
        ship->setPosition(c.position);
        ship->setVelocity(Vec2f(0.0f, 0.0f));
        const test::Frame& frame = drawView();
        const Vec2i centre = pixelOf(c.position);

        const Extent all = measure(frame, isShip);
        ASSERT_GT(all.n, 500) << c.angle;
        // Within the 80 x 80 pixels of its sprite, around its position.
        EXPECT_GE(all.minX, centre.x() - 41);
        EXPECT_LE(all.maxX, centre.x() + 41);
        EXPECT_GE(all.minY, centre.y() - 41);
        EXPECT_LE(all.maxY, centre.y() + 41);
        // Long along the nose, narrow across it.
        const int width = all.maxX - all.minX, height = all.maxY - all.minY;
        if (c.tail.x() != 0)
            EXPECT_GT(width, height + 10) << c.angle;
        else
            EXPECT_GT(height, width + 10) << c.angle;

        const Extent red = measure(frame, isRed);
        ASSERT_GT(red.n, 50) << c.angle;
        const Vec2f redCentre(static_cast<float>(red.sumX / red.n - centre.x()),
                              static_cast<float>(red.sumY / red.n - centre.y()));
        EXPECT_GT(redCentre.dot(Vec2f(c.tail.x(), c.tail.y())), 5) << c.angle;
        // The middle of the ship is the ship, far outside it the background.
        EXPECT_TRUE(isShip(frame.at(centre.x(), centre.y()))) << c.angle;
        EXPECT_TRUE(test::pixelIs(frame, centre.x() + 60, centre.y() + 60, bg, 3));
    }
}

// The pointer is read in world coordinates from the view of the last render,
// whatever projection is set when the tick runs.
TEST_F(PlayerViewTest, MouseTargetComesFromTheLastRender)
{
    loadShip();
    ASSERT_NE(ship, nullptr);
    ship->setMouseAiming(true);
    EXPECT_NEAR((ship->getMouseTarget() - Vec2f(2.0f, -1.0f)).length(), 0, 1e-5f);
    drawView();
    level->renderOverlay(); // another projection
    moveMouse(260, 100);
    tick(1);
    EXPECT_NEAR(ship->getMouseTarget().x(), 5, 0.05f);
    EXPECT_NEAR(ship->getMouseTarget().y(), -1, 0.05f);
    // Straight ahead of the nose: a shot would leave within the cone.
    EXPECT_TRUE(ship->isAimOk());
    EXPECT_NEAR(ship->getAimDirection().x(), 1, 0.01f);

    // Behind the ship: no.
    moveMouse(60, 100);
    tick(1);
    EXPECT_FALSE(ship->isAimOk());

    // The left button fires where the pointer is, here straight down.
    moveMouse(200, 200);
    ship->setAngle(180 * degrees);
    tick(20); // the reload
    ASSERT_TRUE(ship->isAimOk());
    mouseButton(SDL_BUTTON_LEFT, true);
    tick(1);
    mouseButton(SDL_BUTTON_LEFT, false);
    int bolts = 0;
    for (GameObject* object : level->getObjects())
        if (auto* bolt = dynamic_cast<Obj_Projectile*>(object)) {
            ++bolts;
            EXPECT_GT(bolt->getVelocity().y(), 30);
            EXPECT_LT(std::fabs(bolt->getVelocity().x()), 5);
        }
    EXPECT_EQ(bolts, 1);
}

// The right button steers toward the pointer: to its side it turns, ahead it
// thrusts. A pointer right on the ship gives no direction: nothing moves and
// nothing turns into NaN.
TEST_F(PlayerViewTest, RightButtonSteersTowardThePointer)
{
    loadShip();
    ASSERT_NE(ship, nullptr);
    ship->setMouseAiming(true);
    drawView();

    // Nose along +x; the ship's +x side is world +y, below on screen.
    moveMouse(200, 180);
    tick(1);
    mouseButton(SDL_BUTTON_RIGHT, true);
    tick(1);
    EXPECT_EQ(ship->getChannelValue("Steering"), 1);
    EXPECT_NEAR(ship->getChannelValue("Thrust"), 0, 1e-4f);
    EXPECT_GT(ship->getAngularVelocity(), 0);

    // Far ahead: full thrust, no turn. The tick that reads the pointer
    // still steers toward the old one.
    moveMouse(310, 100);
    tick(1);
    ship->setAngularVelocity(0);
    ship->setAngle(90 * degrees);
    tick(1);
    EXPECT_NEAR(ship->getChannelValue("Steering"), 0, 0.01f);
    EXPECT_EQ(ship->getChannelValue("Thrust"), 1);

    // Exactly on the ship, once it has come to rest.
    mouseButton(SDL_BUTTON_RIGHT, false);
    tick(21);
    ASSERT_EQ(ship->getThrust(), 0);
    ship->setAngularVelocity(0);
    ship->setVelocity(Vec2f(0.0f, 0.0f));
    Vec2f under;
    ASSERT_TRUE(level->screenToWorld(Vec2i(123, 77), under));
    ship->setPosition(under);
    moveMouse(123, 77);
    tick(1);
    ASSERT_LT((ship->getMouseTarget() - ship->getPosition()).length(), 1e-4f);
    mouseButton(SDL_BUTTON_RIGHT, true);
    tick(20);
    mouseButton(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(ship->getChannelValue("Steering"), 0);
    EXPECT_EQ(ship->getChannelValue("Thrust"), 0);
    EXPECT_EQ(ship->getAngularVelocity(), 0);
    EXPECT_TRUE(isFinite(ship->getPosition()));
    EXPECT_TRUE(isFinite(ship->getVelocity()));
    EXPECT_LT((ship->getPosition() - under).length(), 1e-3f);
}

} // namespace
