/*
 * Tests of projectiles, bullet holes and debris, run on a weapons::Range level that SetUp loads
 * afresh for each test. ProjectileTest adds make(), which spawns a projectile no weapon fired;
 * all<T>(), which gathers the level's objects of one type; and lifetime(), which ticks until an id
 * leaves the level. Some tests call onCollision straight away with a ContactInfo from contact()
 * and check the answer at once. Others let the level run through update() or run() and check what
 * is left afterwards. The last test loads its level with false as a second argument and checks the
 * emitters of the level's particle system.
 */
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "ContactInfo.h"
#include "Obj_BulletHole.h"
#include "Obj_Debris.h"
#include "Obj_Projectile.h"
#include "ObjectFactory.h"
#include "ParticleSystem.h"
#include "Video.h"
#include "WeaponsTesting.h"

#include <GL/gl.h>
#include <ode/ode.h>

namespace {

using weapons::Shooter;
using weapons::Target;

// True only when neither coordinate is infinite or NaN; the missile tests assert it every tick so
// that the first broken step stops the test.
bool isFinite(const Vec2f& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y());
}

// The joint flag is stored inverted, as noJoint, so contact(false, …) is a touch with no joint.
// The normal always points along -x, towards a projectile coming from the left as every caller's
// does.
ContactInfo contact(bool joint, bool impact, const Vec2f& position = Vec2f(0.0f, 0.0f))
{
    ContactInfo info;
    info.noJoint = !joint;
    info.impact = impact;
    info.position = position;
    info.normal = Vec2f(-1.0f, 0.0f);
    return info;
}

// Adds spawning and polling helpers to the range; each test starts on the level that SetUp loads.
class ProjectileTest : public weapons::Range
{
protected:
    void SetUp() override
    {
        weapons::Range::SetUp();
        // Stops when the base setup was skipped or failed, so load() never runs on a half-made
        // fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        load();
    }

    // A projectile that is not fired by a weapon, at rest unless moved.
    Obj_Projectile* make(int type, GameObject* owner = nullptr, const Vec2f& position = Vec2f(0.0f, 0.0f),
                         const Vec2f& velocity = Vec2f(0.0f, 0.0f))
    {
        // The owner may be null; with an owner the projectile starts out excluded from colliding
        // with it, as the kind test checks.
        auto* projectile = new Obj_Projectile(owner, level.get(), type);
        projectile->setPosition(position);
        projectile->setVelocity(velocity);
        // The direction is the negated velocity, because the tests read -getDirection() as the
        // heading. A projectile at rest keeps its default direction.
        if (!velocity.isZero()) projectile->setDirection(-velocity);
        // Returns what spawn gives back; tests that can't take a null assert on it.
        return spawn(projectile);
    }

    // Walks the whole object list in the level's own order and keeps what dynamic_cast accepts;
    // the vector is empty when nothing matches.
    template <class T> std::vector<T*> all() const
    {
        std::vector<T*> found;
        for (GameObject* object : level->getObjects())
            if (auto* t = dynamic_cast<T*>(object)) found.push_back(t);
        return found;
    }

    // Updates until the object has left the level; the seconds that took,
    // or -1 when it is still there after the limit.
    float lifetime(const std::string& id, float limit)
    {
        // The count starts at 1, so an id that is gone after the first update gives dt(). With a
        // dt() of 0.01, an id that leaves on the third update gives 0.03.
        for (int i = 1; i <= ticksFor(limit); ++i) {
            level->update();
            if (!level->getObject(id)) return i * dt();
        }
        return -1;
    }
};

// The values each projectile type is expected to start with.
struct KindCase
{
    int type;
    float mass, movementFriction, rotationFriction, damage, damageSpread;
    bool impactOnly;
    float radius; // sphere, or the missile's capsule
};

TEST_F(ProjectileTest, EachKindHasItsShapeMassFrictionAndDamage)
{
    Shooter* owner = spawn(new Shooter(level.get(), "owner", Vec2f(0.0f, 50.0f)));
    // Type 99 is no known kind; the row holds the blue bolt's values, and the subtype check
    // expects BlasterBlue in its place.
    const KindCase kinds[] = {
        {ProjectileType::BlasterBlue, 0.025f, 0.99f, 0, 2, 0.5f, true, 0.25f},
        {ProjectileType::BlasterGreen, 0.025f, 0.99f, 0, 2, 0.5f, true, 0.25f},
        {ProjectileType::AAShell, 0.2f, 0.99f, 0, 2, 0.5f, true, 0.4f},
        {ProjectileType::Missile, 0.2f, 0.5f, 0.001f, 7.5f, 1, false, 0.1f},
        {ProjectileType::CannonBall, 0.25f, 0.7f, 0, 9, 1, true, 0.3f},
        {99, 0.025f, 0.99f, 0, 2, 0.5f, true, 0.25f}, // an unknown type is a blue bolt
    };
    for (const KindCase& kind : kinds) {
        SCOPED_TRACE(kind.type);
        // Passing the owner lets the last checks in the loop see the exclusion that is in force
        // from the start.
        Obj_Projectile* p = make(kind.type, owner);
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->getType(), "Projectile");
        EXPECT_EQ(p->getSubType(), kind.type == 99 ? int(ProjectileType::BlasterBlue) : kind.type);
        EXPECT_NEAR(p->getMass(), kind.mass, 1e-6);
        EXPECT_EQ(p->getMovementFriction(), kind.movementFriction);
        EXPECT_EQ(p->getRotationFriction(), kind.rotationFriction);
        EXPECT_EQ(p->getDamage(), kind.damage);
        EXPECT_EQ(p->getDamageSpread(), kind.damageSpread);
        EXPECT_EQ(p->isImpactOnly(), kind.impactOnly);
        EXPECT_EQ(p->getTimeToLive(), 30);
        EXPECT_EQ(p->getMaterial(), "Projectile");
        EXPECT_EQ(p->getCategoryBits(), CollisionBits::Projectile);
        EXPECT_EQ(p->getCollideBits(), CollisionBits::All);
        // The bounding radius is 2 for every kind, whatever the size of its collision shape.
        EXPECT_EQ(p->getBoundingRadius(), 2);
        EXPECT_TRUE(p->getGravityInfluence());
        EXPECT_EQ(p->getOwner(), owner);
        EXPECT_FALSE(p->isCollisionEnabled(owner));

        // Exactly one geom each: a capsule of radius 0.1 and length 1.19 for the missile, a sphere
        // for every other kind.
        ASSERT_EQ(p->getGeoms().size(), 1u);
        dGeomID inner = p->getGeoms().back();
        if (kind.type == ProjectileType::Missile) {
            ASSERT_EQ(dGeomGetClass(inner), dCapsuleClass);
            dReal radius = 0, length = 0;
            dGeomCapsuleGetParams(inner, &radius, &length);
            EXPECT_NEAR(radius, kind.radius, 1e-6);
            EXPECT_NEAR(length, 1.19, 1e-5);
        } else {
            ASSERT_EQ(dGeomGetClass(inner), dSphereClass);
            EXPECT_NEAR(dGeomSphereGetRadius(inner), kind.radius, 1e-6);
        }
    }
}

TEST_F(ProjectileTest, TheOwnerIsSparedForOneSecond)
{
    Shooter* owner = spawn(new Shooter(level.get(), "owner", Vec2f(0.0f, 0.0f)));
    // The ball starts 10 units above its owner, with no velocity.
    Obj_Projectile* p = make(ProjectileType::CannonBall, owner, Vec2f(0.0f, 10.0f));
    ASSERT_TRUE(p);
    // At 0.95 s the exclusion still holds; 0.1 s later it has lapsed.
    run(0.95f);
    EXPECT_FALSE(p->isCollisionEnabled(owner));
    run(0.1f);
    EXPECT_TRUE(p->isCollisionEnabled(owner));
}

TEST_F(ProjectileTest, AnOwnerThatLeavesTheLevelIsNeverTouchedAgain)
{
    Shooter* owner = spawn(new Shooter(level.get(), "owner", Vec2f(0.0f, 0.0f)));
    owner->setupWeapon(WeaponType::AA, Vec2f(0.0f, 0.0f), nullptr);
    owner->setWeapon(WeaponType::AA);
    // One shell of ammunition, so only the one fire() call can give a shell.
    owner->setAmmo(WeaponType::AA, 1);
    run(1);
    Obj_Projectile* shell = owner->fire(Vec2f(1.0f, 0.0f), true);
    ASSERT_TRUE(shell);
    const std::string shellId = shell->getId();

    owner->kill();
    level->update(); // deletes the owner
    level->update(); // the shell notices
    ASSERT_EQ(level->getObject("owner"), nullptr);
    EXPECT_EQ(shell->getOwner(), nullptr);
    // With the owner deleted its exclusion entry is gone too, so the query reports collisions as
    // enabled.
    EXPECT_TRUE(shell->isCollisionEnabled(owner)) << "the exclusion went with the owner";

    // Past the first second, then the burst, whose flak has no owner either.
    run(1.1f);
    // A time to live of 0 makes the next update burst the shell; once the shell has gone, every
    // projectile left is flak.
    shell->setTimeToLive(0);
    level->update();
    EXPECT_EQ(level->getObject(shellId), nullptr);
    const auto flak = all<Obj_Projectile>();
    ASSERT_FALSE(flak.empty());
    for (Obj_Projectile* fragment : flak)
        EXPECT_EQ(fragment->getOwner(), nullptr);
    // A second after the burst no flak is left either.
    run(1);
    EXPECT_TRUE(all<Obj_Projectile>().empty());
}

// How one contact is answered, per kind of projectile and of contact.
struct ContactCase
{
    // The projectile kind, then the kind of contact handed to onCollision.
    int type;
    bool joint, impact;
    // Whether the contact should do damage and end the flight.
    bool hits;
    int bulletHole; // the kind left, 0 for none
};

TEST_F(ProjectileTest, ContactsThatCountHurtOnceAndEndTheFlight)
{
    // Bolts, shells and balls need a joint and an impact together; the missile needs only a joint.
    // Only the two bolts leave a scorch.
    const ContactCase cases[] = {
        {ProjectileType::BlasterBlue, true, true, true, BulletHoleType::BlueScorch},
        {ProjectileType::BlasterBlue, true, false, false, 0}, // a graze passes on
        {ProjectileType::BlasterBlue, false, true, false, 0}, // no joint: nothing touched
        {ProjectileType::BlasterGreen, true, true, true, BulletHoleType::GreenScorch},
        {ProjectileType::AAShell, true, true, true, 0},
        {ProjectileType::AAShell, true, false, false, 0},
        {ProjectileType::Missile, true, false, true, 0}, // any touch will do
        {ProjectileType::Missile, false, false, false, 0},
        {ProjectileType::CannonBall, true, true, true, 0},
        {ProjectileType::CannonBall, true, false, false, 0},
    };
    int n = 0;
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " joint " << c.joint << " impact " << c.impact);
        // Each case gets its own place, 100 units further along, so targets and holes from earlier
        // cases stay clear. The projectile sits 1.2 units left of its target and moves right at 20
        // units/s.
        const Vec2f where(100.0f * ++n, 0.0f);
        Target* target = spawn(new Target(level.get(), "target" + std::to_string(n), where, 1));
        Obj_Projectile* p = make(c.type, nullptr, where - Vec2f(1.2f, 0.0f), Vec2f(20.0f, 0.0f));
        // Holes pile up over the cases, so only the rise in their number is checked.
        const auto holesBefore = all<Obj_BulletHole>().size();

        // Called directly, with no tick: damage and the end of the flight must show before this
        // returns.
        p->onCollision(target, contact(c.joint, c.impact, where));
        const float loss = 100 - target->getHealth();
        if (c.hits) {
            // The loss lies within damage ± spread; for a blue bolt that is 2 ± 0.5, from 1.5 to
            // 2.5, with a little slack for rounding.
            EXPECT_GE(loss, p->getDamage() - p->getDamageSpread() - 1e-4f);
            EXPECT_LE(loss, p->getDamage() + p->getDamageSpread() + 1e-4f);
            // A time to live of 0 ends the flight; a contact that doesn't count leaves the full
            // 30.
            EXPECT_EQ(p->getTimeToLive(), 0);
        } else {
            EXPECT_EQ(loss, 0);
            EXPECT_EQ(p->getTimeToLive(), 30);
        }
        const auto holes = all<Obj_BulletHole>();
        ASSERT_EQ(holes.size(), holesBefore + (c.bulletHole ? 1 : 0));
        for (Obj_BulletHole* hole : holes) {
            // Holes are matched by the projectile's own position, so holes left by earlier cases
            // are skipped.
            if ((hole->getPosition() - p->getPosition()).length() > 1e-4f) continue;
            EXPECT_EQ(hole->getKind(), c.bulletHole);
        }
    }
}

// A ball that strikes two targets in the same tick hurts both, and ends at
// the next update all the same.
TEST_F(ProjectileTest, EverythingTouchedInTheTickOfTheHitIsHit)
{
    // The gap between the targets is narrower than the ball: it reaches
    // both at once, and head-on enough for an impact.
    Target* upper = spawn(new Target(level.get(), "upper", Vec2f(10.0f, 1.0f), 1));
    // The ball flies along y = 0 between the two targets; the third target stands just behind
    // them, to show whether the ball goes on.
    Target* lower = spawn(new Target(level.get(), "lower", Vec2f(10.0f, -1.0f), 1));
    Target* beyond = spawn(new Target(level.get(), "beyond", Vec2f(13.0f, 0.0f), 1));
    Obj_Projectile* ball = make(ProjectileType::CannonBall, nullptr, Vec2f(0.0f, 0.0f), Vec2f(20.0f, 0.0f));
    // Without gravity the ball keeps a straight line along the gap.
    ball->setGravityInfluence(false);
    const std::string id = ball->getId();

    int ticks = 0;
    // Stops once the ball is gone or either target is hurt, with 100 ticks as the limit.
    while (level->getObject(id) && upper->getHealth() == 100 && lower->getHealth() == 100 && ticks < 100) {
        level->update();
        ++ticks;
    }
    ASSERT_LT(ticks, 100) << "the ball never arrived";
    EXPECT_LT(upper->getHealth(), 100);
    EXPECT_LT(lower->getHealth(), 100);
    for (Target* target : {upper, lower}) {
        const float loss = 100 - target->getHealth();
        // A cannon ball does 9 ± 1, so each loss must lie from 8 to 10.
        EXPECT_GE(loss, 9 - 1 - 1e-4f);
        EXPECT_LE(loss, 9 + 1 + 1e-4f);
    }
    // One more update takes the ball out. The untouched target behind shows it went no further.
    level->update();
    EXPECT_EQ(level->getObject(id), nullptr);
    EXPECT_FLOAT_EQ(beyond->getHealth(), 100);
}

TEST_F(ProjectileTest, ABoltFiredAtATargetHitsItOnceAndTheTargetDiesOnce)
{
    Shooter* shooter = spawn(new Shooter(level.get(), "shooter", Vec2f(0.0f, 0.0f)));
    Target* target = spawn(new Target(level.get(), "target", Vec2f(20.0f, 0.0f), 2));
    target->setTurnToZombie(true);
    // With one point of health left, the single bolt is enough to kill the target.
    target->setHealth(1);
    shooter->setupWeapon(WeaponType::BlasterBlue, Vec2f(2.0f, 0.0f), nullptr);
    shooter->setWeapon(WeaponType::BlasterBlue);
    shooter->setAmmo(WeaponType::BlasterBlue, 1);
    run(0.25f);
    Obj_Projectile* bolt = shooter->fire(Vec2f(1.0f, 0.0f), true);
    ASSERT_TRUE(bolt);
    const std::string boltId = bolt->getId();

    // Two seconds is the limit; -1 would mean the bolt outlived it.
    const float flight = lifetime(boltId, 2);
    ASSERT_GT(flight, 0) << "the bolt ends after its hit";
    EXPECT_LT(flight, 1);
    EXPECT_TRUE(target->isDead());
    // kills counts the target's deaths; one after the hit, and still one half a second later,
    // means the bolt hit once and the zombie target didn't die again.
    EXPECT_EQ(target->kills, 1);
    const auto holes = all<Obj_BulletHole>();
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0]->getKind(), BulletHoleType::BlueScorch);
    // The scorch must lie within 1 unit of (17.75, 0).
    EXPECT_LT((holes[0]->getPosition() - Vec2f(17.75f, 0.0f)).length(), 1.0f) << "where the bolt struck";

    run(0.5f);
    EXPECT_EQ(target->kills, 1);
}

TEST_F(ProjectileTest, AShellBurstsIntoFlakBackFromWhereItHit)
{
    Shooter* owner = spawn(new Shooter(level.get(), "owner", Vec2f(0.0f, 50.0f)));
    Obj_Projectile* shell = make(ProjectileType::AAShell, owner, Vec2f(10.0f, 0.0f), Vec2f(20.0f, 0.0f));
    ASSERT_TRUE(shell);
    const std::string shellId = shell->getId();
    const Vec2f where = shell->getPosition();
    // The first contact lies 0.4 units ahead and sets the impact velocity; the second one, at the
    // shell itself, must not change it.
    shell->onCollision(nullptr, contact(true, true, where + Vec2f(0.4f, 0.0f)));
    EXPECT_EQ(shell->getImpactVelocity(), Vec2f(20.0f, 0.0f));
    shell->onCollision(nullptr, contact(true, true, where));
    EXPECT_EQ(shell->getImpactVelocity(), Vec2f(20.0f, 0.0f)) << "only the first contact counts";
    // Nothing is reached in the flak's first tick but the friction and one
    // step of flight, so their origin is known to within a tick.
    level->update();
    EXPECT_EQ(level->getObject(shellId), nullptr);

    const auto flak = all<Obj_Projectile>();
    // A burst gives from 8 to 12 fragments.
    ASSERT_GE(flak.size(), 8u);
    ASSERT_LE(flak.size(), 12u);
    // The flak is expected to start 1.5 units back along -x from the shell's position. The next
    // checks allow one tick's flight at the top speed of 40.
    const Vec2f origin = where - Vec2f(1.5f, 0.0f);
    std::set<float> headings;
    for (Obj_Projectile* fragment : flak) {
        // Fragments are green bolts that carry the shell's owner and its exclusion on.
        EXPECT_EQ(fragment->getSubType(), ProjectileType::BlasterGreen);
        EXPECT_EQ(fragment->getOwner(), owner);
        EXPECT_FALSE(fragment->isCollisionEnabled(owner));
        const float speed = fragment->getVelocity().length();
        EXPECT_GE(speed, 29.5f);
        EXPECT_LE(speed, 40);
        EXPECT_LE((fragment->getPosition() - origin).length(), 40 * dt() + 1e-3f);
        // Each fragment's time to live starts between 0.5 and 0.75 s; two ticks of ageing are
        // allowed on the lower bound.
        EXPECT_GE(fragment->getTimeToLive(), 0.5f - 2 * dt());
        EXPECT_LE(fragment->getTimeToLive(), 0.75f);
        headings.insert(std::atan2(fragment->getVelocity().y(), fragment->getVelocity().x()));
        // In each pair at least one side excludes the other, so the flak never collides with
        // itself.
        for (Obj_Projectile* other : flak) {
            if (other == fragment) continue;
            EXPECT_FALSE(fragment->isCollisionEnabled(other) && other->isCollisionEnabled(fragment));
        }
    }
    // A set of headings as big as the flak means no two fragments share a direction.
    EXPECT_EQ(headings.size(), flak.size()) << "thrown every way";

    run(0.75f);
    EXPECT_TRUE(all<Obj_Projectile>().empty()) << "flak fades out within 0.75 s";
}

TEST_F(ProjectileTest, AShellThatRunsOutBurstsWhereItIs)
{
    Obj_Projectile* shell = make(ProjectileType::AAShell, nullptr, Vec2f(5.0f, 5.0f));
    // Half a tick of life, so the single update that follows runs it out.
    shell->setTimeToLive(dt() / 2);
    level->update();
    const auto flak = all<Obj_Projectile>();
    ASSERT_GE(flak.size(), 8u);
    // Only a burst where the shell is, plus one tick's flight at 40, fits this bound.
    for (Obj_Projectile* fragment : flak)
        EXPECT_LE((fragment->getPosition() - Vec2f(5.0f, 5.0f)).length(), 40 * dt() + 1e-3f);
}

// A missile whose steering is all that can bring it to the target: the
// target runs across its path.
TEST_F(ProjectileTest, AMissileHomesOnAMovingTarget)
{
    // Each pass reloads the level, so the unsteered run leaves nothing behind for the homing run.
    for (bool homing : {false, true}) {
        SCOPED_TRACE(homing);
        load();
        Target* target = spawn(new Target(level.get(), "runner", Vec2f(18.0f, 0.0f), 1, true));
        // The target moves across the missile's line at 6 units per second.
        target->setVelocity(Vec2f(0.0f, 6.0f));
        target->setMovementFriction(1);
        Obj_Projectile* missile =
            make(ProjectileType::Missile, nullptr, Vec2f(0.0f, 0.0f), Vec2f(10.0f, 0.0f));
        if (homing) missile->setTargetId("runner");

        float closest = 1e9f;
        float worstHeading = 0;
        // Runs for up to three seconds of ticks, stopping early once the target is hurt.
        for (int i = 0; i < ticksFor(3) && target->getHealth() == 100; ++i) {
            level->update();
            // Once the target is hit or the missile is gone there is nothing left to measure.
            if (target->getHealth() < 100 || !level->getObject(missile->getId())) break;
            closest = std::min(closest, (missile->getPosition() - target->getPosition()).length());
            ASSERT_TRUE(isFinite(missile->getPosition()));
            // The heading is only judged after the first second of age and further than 3 units
            // away, since close in the line of sight swings too fast to follow.
            if (homing && missile->getAge() > 1 &&
                (missile->getPosition() - target->getPosition()).length() > 3) {
                const Vec2f toTarget = (target->getPosition() - missile->getPosition()).normalized();
                // The angle between the line to the target and the heading; the clamp to 1 keeps
                // acos from giving NaN when rounding pushes the dot product just above 1.
                worstHeading =
                    std::max(worstHeading, std::acos(std::min(1.0f, toTarget.dot(-missile->getDirection()))));
            }
        }
        if (homing) {
            EXPECT_LT(target->getHealth(), 100) << "caught, closest " << closest;
            // 0.8 radians is the widest the heading may stray.
            EXPECT_LT(worstHeading, 0.8f) << "keeps pointing at it";
        } else {
            EXPECT_EQ(target->getHealth(), 100) << "flies straight past";
        }
    }
}

TEST_F(ProjectileTest, AMissileThrustsOnlyBetweenItsFirstAndItsLastSeconds)
{
    // Fired straight down at 10 units/s.
    Obj_Projectile* missile = make(ProjectileType::Missile, nullptr, Vec2f(0.0f, 0.0f), Vec2f(0.0f, -10.0f));
    // Friction alone: a factor of 0.5 per second.
    run(0.3f);
    // Pure coasting from 10; at an age of 0.3 s that is 10 · 0.5^0.3 ≈ 8.12.
    const float coasting = 10 * std::pow(0.5f, missile->getAge());
    EXPECT_NEAR(missile->getVelocity().length(), coasting, 1e-2);
    run(0.5f);
    // By 0.8 s of age, thrust must have added more than 1 above coasting.
    EXPECT_GT(missile->getVelocity().length(), 10 * std::pow(0.5f, missile->getAge()) + 1);
    run(2.7f);
    // Past 3.4 s of age, the speed must again fall off by friction alone.
    ASSERT_GT(missile->getAge(), 3.4f);
    const float before = missile->getVelocity().length();
    const float since = missile->getAge();
    run(0.5f);
    EXPECT_NEAR(missile->getVelocity().length(), before * std::pow(0.5f, missile->getAge() - since), 1e-2);
}

TEST_F(ProjectileTest, AMissileDropsALostTargetButNeverThePlayer)
{
    // The decoy lies 100 units ahead of the missiles and the "player" 100 units behind them.
    spawn(new Target(level.get(), "decoy", Vec2f(100.0f, 0.0f), 1));
    spawn(new Target(level.get(), "player", Vec2f(-100.0f, 0.0f), 1));
    Obj_Projectile* hunter = make(ProjectileType::Missile, nullptr, Vec2f(0.0f, 0.0f), Vec2f(10.0f, 0.0f));
    Obj_Projectile* loyal = make(ProjectileType::Missile, nullptr, Vec2f(0.0f, 20.0f), Vec2f(10.0f, 0.0f));
    hunter->setTargetId("decoy");
    loyal->setTargetId("player");
    run(0.3f);
    EXPECT_EQ(hunter->getTargetId(), "decoy") << "no steering yet";
    run(0.2f);
    // Half a second in, the hunter has cleared its target id. The missile aimed at "player" keeps
    // its id even though that target is behind it.
    EXPECT_EQ(hunter->getTargetId(), "") << "out of sight";
    EXPECT_EQ(loyal->getTargetId(), "player");
}

TEST_F(ProjectileTest, HomingAtPointBlankRangeStaysFinite)
{
    Target* target = spawn(new Target(level.get(), "player", Vec2f(0.0f, 0.0f), 1));
    Obj_Projectile* missile = make(ProjectileType::Missile);
    missile->setTargetId("player");
    // With collisions off the missile can't hit the target, so it stays on top of it for the whole
    // two seconds.
    missile->setCollisionEnabled(target, false);
    for (int i = 0; i < ticksFor(2); ++i) {
        level->update();
        ASSERT_TRUE(isFinite(missile->getPosition())) << i;
        ASSERT_TRUE(isFinite(missile->getVelocity())) << i;
        // The tick index goes into each message, to show at which step a value broke.
        ASSERT_TRUE(std::isfinite(missile->getAngularVelocity())) << i;
        // Back onto the target every tick.
        missile->setPosition(target->getPosition());
    }
}

TEST_F(ProjectileTest, AMissileThatRunsOutExplodesAndEnds)
{
    Obj_Projectile* missile = make(ProjectileType::Missile);
    const std::string id = missile->getId();
    // Half a tick of life: the single update runs it out.
    missile->setTimeToLive(dt() / 2);
    level->update();
    EXPECT_EQ(level->getObject(id), nullptr);
    EXPECT_TRUE(all<Obj_Projectile>().empty());
    // No projectile is left either, so the missile ran out without a burst of flak.
    EXPECT_TRUE(all<Obj_Debris>().empty()) << "a missile's explosion throws no debris";
}

// ---- bullet holes -----------------------------------------------------------

// A crater lies at 3.141, or at 0 only when its draw from (-0.05, 0.05) and
// its draw of 0 or 1 add up to exactly 0, which all but never happens: forty
// craters, none of them askew and none upright.
TEST_F(ProjectileTest, BulletHolesLiveTheirTimeAndCratersLieUpsideDown)
{
    // Kinds 0 and 4 produce no hole.
    EXPECT_EQ(ObjectFactory::spawnBulletHole(level.get(), 0, Vec2f(0.0f, 0.0f)), nullptr);
    EXPECT_EQ(ObjectFactory::spawnBulletHole(level.get(), 4, Vec2f(0.0f, 0.0f)), nullptr);

    std::set<float> scorchAngles;
    for (int i = 0; i < 40; ++i) {
        auto* crater = dynamic_cast<Obj_BulletHole*>(
            ObjectFactory::spawnBulletHole(level.get(), BulletHoleType::Crater, Vec2f(float(i), 3.0f)));
        ASSERT_TRUE(crater);
        EXPECT_STREQ(crater->getType(), "BulletHole");
        EXPECT_EQ(crater->getPosition(), Vec2f(float(i), 3.0f));
        // A crater lives 600 to 1200 s and is scaled 2.5 to 3.5.
        EXPECT_GE(crater->getLifeLeft(), 600);
        EXPECT_LE(crater->getLifeLeft(), 1200);
        EXPECT_GE(crater->getScale(), 2.5f);
        EXPECT_LE(crater->getScale(), 3.5f);
        EXPECT_EQ(crater->getAngle(), 3.141f);

        // Blue and green scorches take turns with the parity of i.
        auto* scorch = dynamic_cast<Obj_BulletHole*>(ObjectFactory::spawnBulletHole(
            level.get(), i % 2 ? BulletHoleType::BlueScorch : BulletHoleType::GreenScorch,
            Vec2f(0.0f, 0.0f)));
        ASSERT_TRUE(scorch);
        EXPECT_GE(scorch->getLifeLeft(), 5);
        EXPECT_LE(scorch->getLifeLeft(), 6);
        EXPECT_GE(scorch->getScale(), 1.5f);
        EXPECT_LE(scorch->getScale(), 2.5f);
        scorchAngles.insert(scorch->getAngle());
    }
    // More than 30 distinct angles out of 40 scorches.
    EXPECT_GT(scorchAngles.size(), 30u) << "scorches lie at any angle";

    // Just past a scorch's longest life of 6 s. All forty craters remain, since the shortest-lived
    // lasts 600 s.
    run(6.01f);
    for (Obj_BulletHole* hole : all<Obj_BulletHole>())
        EXPECT_EQ(hole->getKind(), BulletHoleType::Crater) << "scorches last 5 to 6 s";
    EXPECT_EQ(all<Obj_BulletHole>().size(), 40u);
}

// ---- debris -------------------------------------------------------------

TEST_F(ProjectileTest, DebrisHitsOnlyStaticGeometryAndExpires)
{
    // A kind past the sprite sheet's six is made too, as a blast asks.
    for (int kind : {0, 7}) {
        // Kinds 0 and 7 must still give a debris object of that kind.
        auto* debris = dynamic_cast<Obj_Debris*>(ObjectFactory::spawnDebris(level.get(), kind));
        ASSERT_TRUE(debris);
        EXPECT_EQ(debris->getKind(), kind);
    }

    for (int kind = 1; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        auto* debris = dynamic_cast<Obj_Debris*>(ObjectFactory::spawnDebris(level.get(), kind));
        ASSERT_TRUE(debris);
        EXPECT_STREQ(debris->getType(), "Debris");
        EXPECT_EQ(debris->getKind(), kind);
        // No category bits and only Static to collide with: debris hits level geometry and nothing
        // that moves.
        EXPECT_EQ(debris->getCategoryBits(), CollisionBits::None);
        EXPECT_EQ(debris->getCollideBits(), CollisionBits::Static);
        EXPECT_GE(debris->getLifeLeft(), 1);
        EXPECT_LE(debris->getLifeLeft(), 5);
        EXPECT_GE(debris->getScale(), 0.25f);
        EXPECT_LE(debris->getScale(), 2);
        // Mass follows scale; a scale of 2 gives 0.1.
        EXPECT_NEAR(debris->getMass(), debris->getScale() * 0.05f, 1e-6);
        EXPECT_EQ(debris->getMovementFriction(), 0.75f);
        EXPECT_EQ(debris->getRotationFriction(), 0.5f);
        EXPECT_GE(debris->getSmokeRate(), 80);
        EXPECT_LE(debris->getSmokeRate(), 100);
        ASSERT_EQ(debris->getGeoms().size(), 1u);
        // The sphere's radius is a quarter of the scale, so a scale of 2 gives 0.5.
        EXPECT_NEAR(dGeomSphereGetRadius(debris->getGeoms().back()), debris->getScale() * 0.25f, 1e-6);
    }

    // An explosion's debris, of the kinds 3 to 6 when none is asked for,
    // within its radius, and its crater.
    load();
    Target* bomb = spawn(new Target(level.get(), "bomb", Vec2f(0.0f, 0.0f), 1));
    // From the checks below, the first argument is the number of pieces (20) and the third their
    // radius (2).
    bomb->explode(20, 0, 2, 1, true, 0, 1, 1);
    const auto debris = all<Obj_Debris>();
    ASSERT_EQ(debris.size(), 20u);
    float longest = 0;
    std::set<int> kinds;
    for (Obj_Debris* piece : debris) {
        longest = std::max(longest, piece->getLifeLeft());
        kinds.insert(piece->getKind());
        EXPECT_LE(piece->getPosition().length(), 2 + 1e-4f);
    }
    // With no kind asked for, the twenty pieces between them show all four kinds from 3 to 6.
    EXPECT_EQ(kinds, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(all<Obj_BulletHole>().size(), 1u);

    // The smoke thins out, and each fragment goes when its life is over.
    const float smoke = debris.back()->getSmokeRate();
    level->update();
    // One update lowers the smoke rate by more than 40 per second's worth of the tick.
    EXPECT_LT(debris.back()->getSmokeRate(), smoke - 40 * dt() + 1e-4f);
    // Waiting past the longest life left, plus two ticks, must clear every piece.
    run(longest + 2 * dt());
    EXPECT_TRUE(all<Obj_Debris>().empty());
}

// ---- with presentation ------------------------------------------------------

// A level that draws: the missile's trail, the debris' smoke and the impact
// sparks are emitters of the level's particle system, given back when their
// objects go.
TEST_F(ProjectileTest, EffectsComeAndGoWithTheirObjects)
{
    load("open.level", false);
    ParticleSystem& particles = *level->getParticleSystem();
    // The emitters that exist before any object is made, the baseline for every count below.
    const std::size_t idle = particles.getNumEmitters();

    Obj_Projectile* missile = make(ProjectileType::Missile, nullptr, Vec2f(0.0f, 0.0f), Vec2f(0.0f, -10.0f));
    ASSERT_TRUE(missile);
    EXPECT_EQ(particles.getNumEmitters(), idle + 2) << "trail and flame";
    auto* debris = ObjectFactory::spawnDebris(level.get(), 2);
    ASSERT_TRUE(debris);
    EXPECT_EQ(particles.getNumEmitters(), idle + 3) << "smoke";
    Target* target = spawn(new Target(level.get(), "target", Vec2f(5.0f, 0.0f), 1));
    Obj_Projectile* bolt = make(ProjectileType::BlasterGreen, nullptr, Vec2f(3.0f, 0.0f), Vec2f(20.0f, 0.0f));
    // Calling onCollision directly, with no tick, must add the sparks emitter at once.
    bolt->onCollision(target, contact(true, true, Vec2f(4.0f, 0.0f)));
    EXPECT_EQ(particles.getNumEmitters(), idle + 4) << "sparks";

    Video& v = video();
    for (int frame = 0; frame < 30; ++frame) {
        level->update();
        v.resetCamera();
        // The projection spans (-20, -15) to (20, 15), which takes in every object placed here.
        v.setupProjection(Vec2f(-20.0f, -15.0f), Vec2f(20.0f, 15.0f));
        level->render();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(particles.getNumParticles(), 0u);

    // The missile ends at the next update. Six seconds outlast the debris' longest life of 5 s, so
    // every emitter must have been handed back by then.
    missile->setTimeToLive(0);
    run(6);
    EXPECT_TRUE(all<Obj_Projectile>().empty());
    EXPECT_TRUE(all<Obj_Debris>().empty());
    EXPECT_EQ(particles.getNumEmitters(), idle);
}

} // namespace
