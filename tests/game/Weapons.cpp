#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Armed.h"
#include "Audio.h"
#include "Damagable.h"
#include "Intercept.h"
#include "Obj_Enemy_AAStation.h"
#include "Obj_Player.h"
#include "Obj_Projectile.h"
#include "SoundGroup.h"
#include "Video.h"
#include "WeaponsTesting.h"

#include <tinyxml.h>

namespace {

using weapons::Shooter;
using weapons::Target;

// ---- health -------------------------------------------------------------

TEST(Damagable, HealthStaysWithinItsBounds)
{
    Damagable d;
    EXPECT_EQ(d.getHealth(), 100);
    EXPECT_EQ(d.getMaxHealth(), 100);

    d.setHealth(50);
    d.setInvincible(true);
    d.setHealth(10);
    EXPECT_EQ(d.getHealth(), 50) << "invincible: no loss";
    d.setHealth(80);
    EXPECT_EQ(d.getHealth(), 80) << "invincible: healing still works";
    d.addHealth(-1000);
    EXPECT_EQ(d.getHealth(), 80);
    d.setHealth(500);
    EXPECT_EQ(d.getHealth(), 100) << "never above the maximum";
    d.setMaxHealth(30);
    EXPECT_EQ(d.getHealth(), 30) << "a lower maximum lowers the health even while invincible";

    d.setInvincible(false);
    d.addHealth(-FLT_MAX);
    EXPECT_EQ(d.getHealth(), 0) << "minus the largest float kills exactly";
    d.setHealth(-5);
    EXPECT_EQ(d.getHealth(), 0);

    d.setHealth(20);
    d.setMaxHealth(-5);
    EXPECT_EQ(d.getMaxHealth(), 0);
    EXPECT_EQ(d.getHealth(), 0);

    d.setMaxHealth(100);
    d.setHealth(40);
    d.setHealth(std::numeric_limits<float>::quiet_NaN());
    d.addHealth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d.getHealth(), 40) << "no number, no change";
}

// ---- aim solvers ----------------------------------------------------------

TEST(Intercept, StandingTargetIsHitStraightOn)
{
    float t = 0;
    Vec2f u, aim;
    ASSERT_TRUE(solveLinearIntercept(Vec2f(0.0f, 0.0f), Vec2f(0.0f, 0.0f), Vec2f(40.0f, 0.0f),
                                     Vec2f(0.0f, 0.0f), 40, &aim, &t, &u));
    EXPECT_NEAR(t, 1, 1e-5);
    EXPECT_NEAR(u.x(), 40, 1e-4);
    EXPECT_NEAR(u.y(), 0, 1e-4);
    EXPECT_NEAR(aim.x(), 40, 1e-4);
}

// Where the projectile and the target are after the returned flight time,
// and the launch speed: the solution must actually meet the target.
struct InterceptCase
{
    Vec2f muzzle, shooterVelocity, target, targetVelocity;
    float speed;
    Vec2f gravity;
};

TEST(Intercept, SolutionsMeetTheTargetAtTheGivenSpeed)
{
    const InterceptCase cases[] = {
        {{0, 0}, {0, 0}, {30, 10}, {-5, 3}, 40, {0, 0}},   {{5, 5}, {3, -2}, {-20, 40}, {10, 0}, 25, {0, 0}},
        {{0, 0}, {0, 0}, {50, 0}, {0, 0}, 75, {0, 10}},    {{0, 0}, {2, 0}, {40, -10}, {-3, 1}, 30, {0, 10}},
        {{10, 0}, {0, 0}, {-30, 20}, {4, 4}, 40, {3, -8}},
    };
    for (const InterceptCase& c : cases) {
        float t = 0;
        Vec2f u;
        ASSERT_TRUE(solveIntercept(c.muzzle, c.shooterVelocity, c.target, c.targetVelocity, c.speed,
                                   c.gravity, &t, &u))
            << c.target.x();
        EXPECT_GT(t, 0);
        EXPECT_NEAR(u.length(), c.speed, 1e-2 * c.speed);
        const Vec2f shot = c.muzzle + (c.shooterVelocity + u) * t + c.gravity * (t * t / 2);
        const Vec2f goal = c.target + c.targetVelocity * t;
        EXPECT_NEAR((shot - goal).length(), 0, 1e-2) << c.target.x();

        if (c.gravity.isZero()) {
            float linearTime = 0;
            Vec2f linear;
            ASSERT_TRUE(solveLinearIntercept(c.muzzle, c.shooterVelocity, c.target, c.targetVelocity, c.speed,
                                             nullptr, &linearTime, &linear));
            EXPECT_EQ(linearTime, t);
            EXPECT_EQ(linear, u);
        }
    }
}

TEST(Intercept, DegenerateCasesGiveNoNumbersThatAreNot)
{
    const Vec2f zero(0.0f, 0.0f);
    const Vec2f untouched(123.0f, 456.0f);
    float t = -7;
    Vec2f u = untouched, aim = untouched;

    // The target sits on the muzzle: the root t = 0 has no launch direction
    // and is passed over.
    EXPECT_FALSE(solveLinearIntercept(zero, zero, zero, zero, 40, &aim, &t, &u));
    EXPECT_FALSE(solveLinearIntercept(zero, zero, zero, Vec2f(3.0f, 0.0f), 40, &aim, &t, &u));
    EXPECT_EQ(u, untouched);
    // Under gravity the next root is the shot straight up that falls back
    // onto the muzzle.
    ASSERT_TRUE(solveIntercept(zero, zero, zero, zero, 40, Vec2f(0.0f, 10.0f), &t, &u));
    EXPECT_NEAR(t, 8, 1e-4);
    EXPECT_NEAR(u.x(), 0, 1e-4);
    EXPECT_NEAR(u.y(), -40, 1e-3);
    t = -7;
    u = untouched;

    // Running away faster than the projectile flies.
    EXPECT_FALSE(solveLinearIntercept(zero, zero, Vec2f(10.0f, 0.0f), Vec2f(50.0f, 0.0f), 40, &aim, &t, &u));
    EXPECT_EQ(t, -7);
    EXPECT_EQ(u, untouched);
    EXPECT_EQ(aim, untouched);

    // Exactly as fast as the projectile: coming closer it is met, moving
    // off it is not. The quadratic term vanishes here.
    ASSERT_TRUE(solveLinearIntercept(zero, zero, Vec2f(40.0f, 0.0f), Vec2f(-40.0f, 0.0f), 40, &aim, &t, &u));
    EXPECT_NEAR(t, 0.5, 1e-6);
    EXPECT_NEAR(u.x(), 40, 1e-4);
    EXPECT_NEAR(aim.x(), 20, 1e-4);
    EXPECT_FALSE(solveLinearIntercept(zero, zero, Vec2f(40.0f, 0.0f), Vec2f(40.0f, 0.0f), 40, &aim, &t, &u));

    // Gravity does not always help: too slow to get there at all.
    u = untouched;
    EXPECT_FALSE(solveIntercept(Vec2f(10.0f, 0.0f), zero, Vec2f(-30.0f, 20.0f), Vec2f(4.0f, 4.0f), 25,
                                Vec2f(3.0f, -8.0f), &t, &u));
    EXPECT_EQ(u, untouched);

    // No projectile speed at all: only a target that comes by itself.
    EXPECT_FALSE(solveLinearIntercept(zero, zero, Vec2f(40.0f, 0.0f), zero, 0, &aim, &t, &u));
}

// ---- the weapon table -------------------------------------------------------

class WeaponTest : public weapons::Range
{
protected:
    void SetUp() override
    {
        weapons::Range::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The game makes this group at start-up; the weapons' sounds join it.
        Audio& audio = engine->getAudio();
        if (!audio.getSoundGroupByName("SFX")) audio.createSoundGroup("SFX", audio.getMasterSoundGroup());
        load();
        shooter = spawn(new Shooter(level.get(), "shooter", Vec2f(0.0f, 0.0f)));
        ASSERT_TRUE(shooter);
    }

    // The reload clock past the current slot's reload time.
    void reload()
    {
        const WeaponSlot* slot = shooter->getWeaponSlot(shooter->getWeapon());
        const float until = slot ? slot->reloadTime : 0;
        while (shooter->getReloadClock() <= until)
            shooter->advanceReloadClock();
    }

    Shooter* shooter = nullptr;
};

struct WeaponRowCase
{
    int weapon;
    int projectile;
    float speed, aimSpeed, speedSpread, angleSpread, reloadTime;
    bool ballistic;
    float friction;
    float volume, volumeSpread, pitch, pitchSpread;
};

TEST_F(WeaponTest, EachWeaponFiresItsProjectileAtItsRateAndSpendsItsAmmunition)
{
    const WeaponRowCase rows[] = {
        {WeaponType::BlasterBlue, ProjectileType::BlasterBlue, 40, 40, 2.5f, 0.05f, 0.2f, false, 1, 0.75f,
         0.05f, 1, 0.25f},
        {WeaponType::Missile, ProjectileType::Missile, 10, 30, 1, 0.05f, 1, false, 1, 0.75f, 0.05f, 1, 0.3f},
        {WeaponType::Cannon, ProjectileType::CannonBall, 75, 75, 0, 0, 1.5f, true, 0.7f, 0.9f, 0.05f, 1,
         0.2f},
        {WeaponType::BlasterGreen, ProjectileType::BlasterGreen, 25, 25, 5, 0.25f, 0.6f, false, 1, 0.75f,
         0.05f, 1, 0.25f},
        {WeaponType::AA, ProjectileType::AAShell, 25, 25, 5, 0.15f, 0.75f, false, 1, 0.95f, 0.05f, 0.8f,
         0.1f},
    };
    for (const WeaponRowCase& row : rows) {
        SCOPED_TRACE(row.weapon);
        ASSERT_TRUE(shooter->setupWeapon(row.weapon, Vec2f(0.0f, -2.0f), nullptr));
        const WeaponSlot& slot = *shooter->getWeaponSlot(row.weapon);
        EXPECT_TRUE(slot.configured);
        EXPECT_EQ(slot.projectileType, row.projectile);
        EXPECT_EQ(slot.speed, row.speed);
        EXPECT_EQ(slot.aimSpeed, row.aimSpeed);
        EXPECT_EQ(slot.speedSpread, row.speedSpread);
        EXPECT_EQ(slot.angleSpread, row.angleSpread);
        EXPECT_EQ(slot.reloadTime, row.reloadTime);
        EXPECT_EQ(slot.ballistic, row.ballistic);
        EXPECT_EQ(slot.projectileFriction, row.friction);
        EXPECT_EQ(slot.volume, row.volume);
        EXPECT_EQ(slot.volumeSpread, row.volumeSpread);
        EXPECT_EQ(slot.pitch, row.pitch);
        EXPECT_EQ(slot.pitchSpread, row.pitchSpread);
        ASSERT_TRUE(slot.sound) << "the firing sound loads";
        ASSERT_TRUE(slot.sound->getDefaultSoundGroup());
        EXPECT_EQ(slot.sound->getDefaultSoundGroup()->getName(), "SFX");
        EXPECT_EQ(slot.ammo, 0u) << "setting up gives no ammunition";

        shooter->setWeapon(row.weapon);
        reload();
        EXPECT_EQ(shooter->fire(Vec2f(1.0f, 0.0f), true), nullptr) << "no ammunition";
        shooter->setAmmo(row.weapon, 2);

        Obj_Projectile* shot = shooter->fire(Vec2f(1.0f, 0.0f), true);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->getSubType(), row.projectile);
        EXPECT_EQ(shot->getOwner(), shooter);
        EXPECT_EQ(level->getObject(shot->getId()), shot) << "registered with the level";
        const float speed = shot->getVelocity().length();
        EXPECT_GE(speed, row.speed - row.speedSpread - 1e-3f);
        EXPECT_LE(speed, row.speed + row.speedSpread + 1e-3f);
        // Forward is the projectile's local -y axis.
        const Vec2f forward = -shot->getDirection();
        EXPECT_LE(std::acos(std::min(1.0f, forward.dot(Vec2f(1.0f, 0.0f)))), row.angleSpread + 1e-3f);
        EXPECT_NEAR(shot->getVelocity().normalized().dot(forward), 1, 1e-4);
        EXPECT_EQ(shooter->getAmmo(row.weapon), 1u);
        EXPECT_EQ(shooter->getReloadClock(), 0);

        // Reloading: nothing until the clock has reached the reload time.
        const int ticks = static_cast<int>(std::lround(row.reloadTime / dt()));
        for (int i = 0; i < ticks - 1; ++i) {
            EXPECT_EQ(shooter->fire(Vec2f(1.0f, 0.0f), true), nullptr) << "tick " << i;
            shooter->advanceReloadClock();
        }
        EXPECT_EQ(shooter->getAmmo(row.weapon), 1u) << "a refused shot spends nothing";
        shooter->advanceReloadClock();
        shooter->advanceReloadClock();
        ASSERT_TRUE(shooter->fire(Vec2f(1.0f, 0.0f), true));
        EXPECT_EQ(shooter->getAmmo(row.weapon), 0u);
        reload();
        EXPECT_EQ(shooter->fire(Vec2f(1.0f, 0.0f), true), nullptr) << "out of ammunition";
    }
}

TEST_F(WeaponTest, UnlimitedAmmunitionNeverRunsOut)
{
    shooter->setupWeapon(WeaponType::BlasterBlue, Vec2f(0.0f, 0.0f), nullptr);
    shooter->setWeapon(WeaponType::BlasterBlue);
    shooter->setAmmo(WeaponType::BlasterBlue, WeaponSlot::unlimitedAmmo);
    for (int i = 0; i < 5; ++i) {
        reload();
        ASSERT_TRUE(shooter->fire(Vec2f(0.0f, 1.0f), true));
    }
    EXPECT_EQ(shooter->getAmmo(WeaponType::BlasterBlue), WeaponSlot::unlimitedAmmo);
    shooter->addAmmo(WeaponType::Missile, 3);
    shooter->addAmmo(WeaponType::Missile, 4);
    EXPECT_EQ(shooter->getAmmo(WeaponType::Missile), 7u);
}

// Being set up is no condition for a shot: a slot never set up, and the
// auto gun and the unnamed 4 (set up, but without a row in the weapon table),
// fire with the numbers they have once they have ammunition and the reload
// clock allows: a blue bolt at the shooter's own speed, without a sound.
TEST_F(WeaponTest, SlotsFireWhetherOrNotTheyWereSetUp)
{
    struct Case
    {
        int weapon;
        bool setUp;
    };
    const Case cases[] = {
        {WeaponType::Missile, false},
        {WeaponType::BlasterGreen, false},
        {WeaponType::AutoGun, true},
        {4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        if (c.setUp) {
            ASSERT_TRUE(shooter->setupWeapon(c.weapon, Vec2f(0.0f, 0.0f), nullptr));
        }
        const WeaponSlot& slot = *shooter->getWeaponSlot(c.weapon);
        EXPECT_EQ(slot.configured, c.setUp);
        EXPECT_EQ(slot.projectileType, 0);
        EXPECT_FALSE(slot.sound);
        shooter->setWeapon(c.weapon);
        reload();
        EXPECT_EQ(shooter->fire(Vec2f(0.0f, 1.0f), true), nullptr) << "no ammunition yet";
        shooter->setAmmo(c.weapon, 5);
        Obj_Projectile* shot = shooter->fire(Vec2f(0.0f, 1.0f), true);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->getSubType(), ProjectileType::BlasterBlue);
        EXPECT_EQ(shot->getOwner(), shooter);
        EXPECT_EQ(shooter->getAmmo(c.weapon), 4u);
        EXPECT_EQ(shooter->getReloadClock(), 0);
        shot->kill();
    }
}

// Numbers that select no slot fire nothing and keep no ammunition.
TEST_F(WeaponTest, NoSlotFiresNothing)
{
    for (int type : {-1, 7, 8, 1000}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(shooter->setupWeapon(type, Vec2f(0.0f, 0.0f), nullptr));
        shooter->setWeapon(type);
        shooter->setAmmo(type, 9);
        EXPECT_EQ(shooter->getAmmo(type), 0u);
        reload();
        EXPECT_EQ(shooter->fire(Vec2f(0.0f, 1.0f), true), nullptr);
        EXPECT_EQ(shooter->fireAt(shooter), nullptr);
    }
}

// A shooter killed from outside still shoots (its last update may); the
// shots fly on after it has left the level, and forget it.
TEST_F(WeaponTest, ADeadShooterStillFiresAndItsShotsOutliveIt)
{
    ASSERT_TRUE(shooter->setupWeapon(WeaponType::BlasterBlue, Vec2f(0.0f, 0.0f), nullptr));
    shooter->setWeapon(WeaponType::BlasterBlue);
    shooter->setAmmo(WeaponType::BlasterBlue, 3);
    reload();
    auto* target = spawn(new weapons::Target(level.get(), "aim", Vec2f(10.0f, 0.0f), 1));
    ASSERT_NE(target, nullptr);
    shooter->kill();
    Obj_Projectile* shot = shooter->fire(Vec2f(0.0f, 1.0f), true);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->getOwner(), shooter);
    reload();
    Obj_Projectile* aimed = shooter->fireAt(target);
    ASSERT_NE(aimed, nullptr);
    EXPECT_EQ(shooter->getAmmo(WeaponType::BlasterBlue), 1u);
    EXPECT_EQ(count<Obj_Projectile>(), 2);

    const ObjectRef<GameObject> first(shot);
    level->update(); // the shooter leaves the level
    ASSERT_EQ(level->getObject("shooter"), nullptr);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(shot->getOwner(), nullptr);
    run(1.5f);
}

TEST_F(WeaponTest, ShotsLeaveTheMountAndTurnWithIt)
{
    // A mount below the shooter, turned a quarter: its local +x is the
    // world's +y.
    Placeable turret;
    turret.setPosition(Vec2f(10.0f, 0.0f));
    turret.setAngle(1.5707964f);
    shooter->setupWeapon(WeaponType::Cannon, Vec2f(2.0f, 0.0f), &turret);
    shooter->setWeapon(WeaponType::Cannon);
    shooter->setAmmo(WeaponType::Cannon, 10);
    reload();

    Obj_Projectile* relative = shooter->fire(Vec2f(1.0f, 0.0f), false);
    ASSERT_TRUE(relative);
    EXPECT_NEAR(relative->getPosition().x(), 10, 1e-4);
    EXPECT_NEAR(relative->getPosition().y(), 2, 1e-4);
    EXPECT_NEAR(relative->getVelocity().x(), 0, 1e-3);
    EXPECT_NEAR(relative->getVelocity().y(), 75, 1e-3);

    reload();
    shooter->setVelocity(Vec2f(3.0f, 0.0f));
    Obj_Projectile* absolute = shooter->fire(Vec2f(1.0f, 0.0f), true);
    ASSERT_TRUE(absolute);
    EXPECT_NEAR(absolute->getVelocity().x(), 78, 1e-3) << "the shooter's velocity is added";
    EXPECT_NEAR(absolute->getVelocity().y(), 0, 1e-3);

    // Without a mount the shooter itself carries the muzzle.
    shooter->setupWeapon(WeaponType::Cannon, Vec2f(0.0f, -3.0f), nullptr);
    reload();
    Obj_Projectile* own = shooter->fire(Vec2f(0.0f, -1.0f), false);
    ASSERT_TRUE(own);
    EXPECT_NEAR((own->getPosition() - shooter->getPosition()).y(), -3, 1e-4);
}

TEST_F(WeaponTest, ADirectionThatPointsNowhereFiresNothing)
{
    shooter->setupWeapon(WeaponType::BlasterBlue, Vec2f(0.0f, 0.0f), nullptr);
    shooter->setWeapon(WeaponType::BlasterBlue);
    shooter->setAmmo(WeaponType::BlasterBlue, 3);
    reload();
    const float clock = shooter->getReloadClock();
    EXPECT_EQ(shooter->fire(Vec2f(0.0f, 0.0f), true), nullptr);
    EXPECT_EQ(shooter->fire(Vec2f(std::numeric_limits<float>::quiet_NaN(), 1.0f), true), nullptr);
    EXPECT_EQ(shooter->getAmmo(WeaponType::BlasterBlue), 3u);
    EXPECT_EQ(shooter->getReloadClock(), clock);
}

TEST_F(WeaponTest, FireAtLeadsAMovingTargetAtTheAimSpeed)
{
    // A missile flies off at 10 but is aimed as if it flew at 30.
    Target* target = spawn(new Target(level.get(), "target", Vec2f(0.0f, -30.0f), 1, true));
    ASSERT_TRUE(target);
    target->setVelocity(Vec2f(15.0f, 0.0f));
    shooter->setupWeapon(WeaponType::Missile, Vec2f(0.0f, 0.0f), nullptr);
    shooter->setWeapon(WeaponType::Missile);
    shooter->setAmmo(WeaponType::Missile, 1);
    reload();

    Vec2f at30;
    ASSERT_TRUE(solveLinearIntercept(shooter->getPosition(), Vec2f(0.0f, 0.0f), target->getPosition(),
                                     target->getVelocity(), 30, nullptr, nullptr, &at30));
    Obj_Projectile* missile = shooter->fireAt(target);
    ASSERT_TRUE(missile);
    const Vec2f forward = -missile->getDirection();
    EXPECT_LE(std::acos(std::min(1.0f, forward.dot(at30.normalized()))), 0.05f + 1e-3f);
    EXPECT_NEAR(missile->getVelocity().length(), 10, 1 + 1e-3f);

    // A target that cannot be reached gives no shot and spends nothing.
    shooter->setAmmo(WeaponType::Missile, 1);
    reload();
    target->setVelocity(Vec2f(0.0f, -100.0f));
    EXPECT_EQ(shooter->fireAt(target), nullptr);
    EXPECT_EQ(shooter->fireAt(nullptr), nullptr);
    EXPECT_EQ(shooter->getAmmo(WeaponType::Missile), 1u);
}

TEST_F(WeaponTest, FireAtAimsTheCannonOverGravity)
{
    load("gravity.level");
    shooter = spawn(new Shooter(level.get(), "shooter", Vec2f(0.0f, 0.0f)));
    Target* target = spawn(new Target(level.get(), "target", Vec2f(60.0f, 0.0f), 1));
    shooter->setupWeapon(WeaponType::Cannon, Vec2f(0.0f, 0.0f), nullptr);
    shooter->setWeapon(WeaponType::Cannon);
    shooter->setAmmo(WeaponType::Cannon, 1);
    reload();
    Obj_Projectile* ball = shooter->fireAt(target);
    ASSERT_TRUE(ball);
    EXPECT_LT(ball->getVelocity().y(), -1) << "aimed above the target, since it falls on the way";
    EXPECT_NEAR(ball->getVelocity().length(), 75, 1e-2);
}

// ---- the player's missile and the ship's drawing -----------------------------

struct PickCase
{
    const char* what;
    std::vector<std::pair<const char*, Vec2f>> enemies;
    const char* picked;
};

// A missile fired without a target takes the enemy most nearly ahead of it,
// within 75 degrees of its nose; how near an enemy is does not count.
TEST_F(WeaponTest, AMissileWithoutATargetPicksTheEnemyAhead)
{
    const PickCase cases[] = {
        {"ahead and far, not beside and near",
         {{"beside", Vec2f(8.0f, -3.0f)}, {"ahead", Vec2f(0.0f, -20.0f)}},
         "ahead"},
        {"beside alone, 69 degrees off", {{"beside", Vec2f(8.0f, -3.0f)}}, "beside"},
        {"too wide, 79 degrees off", {{"wide", Vec2f(10.0f, -2.0f)}}, ""},
        {"behind", {{"behind", Vec2f(0.0f, 10.0f)}}, ""},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        shooter = spawn(new Shooter(level.get(), "player", Vec2f(0.0f, 0.0f)));
        for (const auto& [id, at] : c.enemies) {
            TiXmlElement element("Object");
            element.SetAttribute("id", id);
            element.SetDoubleAttribute("x", at.x());
            element.SetDoubleAttribute("y", at.y());
            element.SetAttribute("target", "nobody");
            ASSERT_NE(spawn(new Obj_Enemy_AAStation(level.get(), &element)), nullptr);
        }
        shooter->setupWeapon(WeaponType::Missile, Vec2f(0.0f, 0.0f), nullptr);
        shooter->setWeapon(WeaponType::Missile);
        shooter->setAmmo(WeaponType::Missile, 1);
        reload();
        Obj_Projectile* missile = shooter->fire(Vec2f(0.0f, -1.0f), true);
        ASSERT_NE(missile, nullptr);
        EXPECT_EQ(missile->getTargetId(), "");
        level->update();
        EXPECT_EQ(missile->getTargetId(), c.picked);
    }
}

// The ship in a window on a dark grey background: 80 x 60 units at 4
// pixels to the unit round (0, -20), so that the ship sits low in the
// 320 x 240 pixels, y growing downward.
class ShipView : public weapons::Range
{
protected:
    void SetUp() override
    {
        weapons::Range::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::vector<std::uint8_t> pixels(16 * 16 * 3, 40);
        ASSERT_TRUE(test::writePng("data/levels/plain.png", 16, 16, pixels.data(), 3));
        load("ship.level", false);
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        ship->setGravityInfluence(false);
        level->setCameraTracking(false);
    }

    test::Frame draw()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        video().setupProjection(Vec2f(-40.0f, -30.0f), Vec2f(40.0f, 30.0f));
        level->setCameraPosition(Vec2f(0.0f, -20.0f));
        level->setCameraAngle(0);
        level->setCameraZoom(1);
        level->render();
        return grab();
    }

    static int px(float x) { return static_cast<int>(std::lround(160 + 4 * x)); }
    static int py(float y) { return static_cast<int>(std::lround(120 + 4 * (y + 20))); }

    static int difference(const test::Frame& a, const test::Frame& b, int x, int y)
    {
        const Vec4i p = a.at(x, y), q = b.at(x, y);
        return std::abs(p.x() - q.x()) + std::abs(p.y() - q.y()) + std::abs(p.z() - q.z());
    }

    // Whether some pixel within `reach` of (x, y) differs between the frames.
    static bool changedNear(const test::Frame& a, const test::Frame& b, int x, int y, int reach)
    {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (difference(a, b, x + dx, y + dy) > 30) return true;
        return false;
    }

    Obj_Player* ship = nullptr;
};

// One frame of a ship with a shield of half a second and armour 5: the bubble at half alpha at most and smoke
// round the ship.
TEST_F(ShipView, ShieldAndSmokeInOneFrame)
{
    run(1.5f); // past the level's fade-in
    const test::Frame plain = draw();

    ship->setHealth(5);
    run(1.0f);
    ship->setShield(0.5f);
    const test::Frame frame = draw();
    // The same instant with the bubble at full and at no alpha.
    ship->setShield(2.0f);
    const test::Frame full = draw();
    ship->setShield(0);
    const test::Frame bare = draw();

    // The bubble, 4 x 5 units over the ship.
    long half = 0, whole = 0;
    for (int y = py(-2.5f); y < py(2.5f); ++y)
        for (int x = px(-2); x < px(2); ++x) {
            half += difference(frame, bare, x, y);
            whole += difference(full, bare, x, y);
        }
    EXPECT_GT(whole, 1000) << "the bubble shows";
    EXPECT_NEAR(static_cast<double>(half) / whole, 0.5, 0.1) << "half a second of shield: half the alpha";

    // Smoke round the ship, where the ship and its bubble do not reach.
    int smoke = 0;
    for (int y = py(-8); y < py(8); ++y)
        for (int x = px(-8); x < px(8); ++x) {
            const bool bubble = x >= px(-2.5f) && x < px(2.5f) && y >= py(-3) && y < py(3);
            smoke += !bubble && difference(frame, plain, x, y) > 15;
        }
    EXPECT_GT(smoke, 20) << "armour below 10 smokes";
}

// The cannon's predicted path, drawn closer: 40 x 30 units at 8 pixels to
// the unit round (0, -14). From the muzzle at the cannon's speed along the
// nose (-y), in steps of 0.05 s under gravity and the ball's friction; with
// gravity across the nose it bends to the side gravity pulls to.
TEST_F(ShipView, TheCannonsPathBendsWithGravity)
{
    run(1.5f); // past the level's fade-in
    const Vec2f centre(0.0f, -14.0f);
    auto drawClose = [&] {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        video().setupProjection(Vec2f(-20.0f, -15.0f), Vec2f(20.0f, 15.0f));
        level->setCameraPosition(centre);
        level->setCameraAngle(0);
        level->setCameraZoom(1);
        level->render();
        return test::Frame(grab());
    };
    const Vec2f gravity(60.0f, 0.0f);
    level->setGravity(gravity);
    const test::Frame plain = drawClose();
    ship->setWeapon(WeaponType::Cannon);
    ship->setAmmo(WeaponType::Cannon, 5);
    const test::Frame aimed = drawClose();

    auto at = [&](const Vec2f& p) {
        return std::make_pair(static_cast<int>(std::lround(160 + 8 * (p.x() - centre.x()))),
                              static_cast<int>(std::lround(120 + 8 * (p.y() - centre.y()))));
    };
    Vec2f p = ship->getMuzzle().getAbsPosition();
    Vec2f v(0.0f, -75.0f);
    const float decay = std::pow(0.7f, 0.05f);
    for (int i = 0; i < 8; ++i) {
        const auto [x, y] = at(p);
        const auto [mirrorX, mirrorY] = at(Vec2f(-p.x(), p.y()));
        if (i >= 1) {
            EXPECT_TRUE(changedNear(aimed, plain, x, y, 3)) << "point " << i;
        }
        // Mirrored across the nose: a path bent the wrong way would be here.
        if (i >= 4) {
            EXPECT_FALSE(changedNear(aimed, plain, mirrorX, mirrorY, 2)) << "mirror of " << i;
        }
        v = v * decay;
        v += gravity * 0.05f;
        p += v * 0.05f;
    }
}

} // namespace
