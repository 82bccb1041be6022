// Enemies: the steering state machine (paths, chase, avoidance, getting
// unstuck, the inputs it feeds a net), the eraser's flight and the AA
// station's aim and fire cycle, and how both die.
#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "CollisionBits.h"
#include "Obj_Debris.h"
#include "Obj_Enemy.h"
#include "Obj_Enemy_AAStation.h"
#include "Obj_Enemy_Eraser.h"
#include "Obj_Player.h"
#include "Obj_Projectile.h"
#include "RandomGenerator.h"

#include <tinyxml.h>

namespace {

bool isFinite(const Vec2f& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y());
}

// Something to chase or shoot at: a small sphere without gravity. A bait
// that is not solid collides with nothing (rays of the line-of-sight test
// pass it all the same), so that shots cannot push it off its course.
class Bait : public GameObject
{
public:
    Bait(Level* level, const std::string& id, const Vec2f& position, const Vec2f& velocity, bool solid)
        : GameObject(level, nullptr, true, id)
    {
        setPosition(position);
        if (solid)
            setCollisionBits(CollisionBits::Object, CollisionBits::All);
        else
            setCollisionBits(CollisionBits::None, CollisionBits::None);
        setMaterial("Metal");
        addSphere(Vec2f(0.0f, 0.0f), 0.5f);
        setMass(1);
        setGravityInfluence(false);
        setVelocity(velocity);
    }
    const char* getType() const override { return "TestBait"; }
};

// A static sphere of the given collision category: Static for something in
// the way of the ahead ray, BlockView for something that hides a target.
class Block : public GameObject
{
public:
    Block(Level* level, const Vec2f& position, float radius, int category) : GameObject(level, nullptr, false)
    {
        setPosition(position);
        setCollisionBits(category, CollisionBits::None);
        addSphere(Vec2f(0.0f, 0.0f), radius);
    }
    const char* getType() const override { return "TestBlock"; }
};

// An avoidance circle centred exactly on another object, every tick: the
// push out of it has no direction and no length.
class Shadow : public GameObject
{
public:
    Shadow(Level* level, GameObject* host) : GameObject(level, nullptr, false), host(host) {}
    const char* getType() const override { return "TestShadow"; }
    void addLevelShapes() override
    {
        const Vec2f p = host->getPosition();
        getLevel()->addCircleShape(Mat33f(1, 0, p.x(), 0, 1, p.y(), 0, 0, 1), 1, this, Vec2f(0.0f, 0.0f), 3);
    }

private:
    GameObject* host;
};

// The steering state machine alone, on an enemy that moves in a way the
// test chooses: not at all, straight onto its goal, or round a small circle
// (far enough per two seconds not to count as stuck).
class Walker : public Obj_Enemy
{
public:
    enum Motion
    {
        Still,
        Teleport,
        Circle
    };

    Walker(Level* level, const TiXmlElement* element, Motion motion)
        : Obj_Enemy(level, element, false), motion(motion), centre(getPosition())
    {
        addChannel("Fire", ChannelKind::Other, 0, 1);
    }
    const char* getType() const override { return "TestWalker"; }
    void update() override
    {
        Obj_Enemy::update();
        if (motion == Teleport) {
            setPosition(goal);
        } else if (motion == Circle) {
            phase += 0.05f;
            setPosition(centre + Vec2f(std::sin(phase), std::cos(phase)));
        }
    }

private:
    Motion motion;
    Vec2f centre;
    float phase = 0;
};

// An enemy that thinks nothing of its own: its goal is where the test puts
// it, so that its inputs can be read against their formulas.
class Probe : public Obj_Enemy
{
public:
    explicit Probe(Level* level) : Obj_Enemy(level, nullptr, true)
    {
        addSphere(Vec2f(0.0f, 0.0f), 0.5f);
        setMass(1);
        setGravityInfluence(false);
    }
    const char* getType() const override { return "TestProbe"; }
    void think() override {}
    void steerTo(const Vec2f& to, const Vec2f& velocity)
    {
        goal = to;
        goalVelocity = velocity;
    }
};

class EnemyTest : public test::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RandomGenerator::inst().seed(26);
    }

    // An open level without gravity holding the given objects.
    void open(const std::string& objects = "")
    {
        loadText("<Level name=\"Enemies\"><Objects>" + objects + "</Objects></Level>");
        ASSERT_TRUE(level->isPlayable());
    }

    template <class T> T* object(const std::string& id) const
    {
        return dynamic_cast<T*>(level->getObject(id));
    }

    // A walker built from an <Object> element, as the level file would give it.
    Walker* walker(const std::string& xml, Walker::Motion motion)
    {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        const TiXmlElement* element = document.RootElement();
        if (!element) return nullptr;
        return level->spawn(new Walker(level.get(), element, motion));
    }

    Bait* bait(const Vec2f& position, const Vec2f& velocity = Vec2f(0.0f, 0.0f), bool solid = false,
               const std::string& id = "bait")
    {
        return level->spawn(new Bait(level.get(), id, position, velocity, solid));
    }

    // The projectiles of an owner, of one kind (0: any).
    std::vector<Obj_Projectile*> shots(const GameObject* owner, int type = 0) const
    {
        std::vector<Obj_Projectile*> found;
        for (GameObject* o : level->getObjects()) {
            auto* p = dynamic_cast<Obj_Projectile*>(o);
            if (p && p->getOwner() == owner && (type == 0 || p->getSubType() == type)) found.push_back(p);
        }
        return found;
    }

    template <class T> int count() const
    {
        int n = 0;
        for (GameObject* o : level->getObjects())
            if (dynamic_cast<T*>(o)) ++n;
        return n;
    }

    int ticksFor(float seconds) const
    {
        return static_cast<int>(std::lround(seconds / context->tickDuration));
    }
};

const char* const threeWaypoints = "<Object type=\"Dummy\" id=\"w0\" x=\"0\" y=\"0\"/>"
                                   "<Object type=\"Dummy\" id=\"w1\" x=\"20\" y=\"0\"/>"
                                   "<Object type=\"Dummy\" id=\"w2\" x=\"20\" y=\"20\"/>";

// ---- construction -----------------------------------------------------------

TEST_F(EnemyTest, EraserIsBuiltFromItsElement)
{
    open("<Object type=\"Enemy_Eraser\" id=\"e\" x=\"7\" y=\"3\" movementFriction=\"0.9\">"
         "<Path mode=\"2\"><Waypoint>w0</Waypoint><Waypoint></Waypoint><Waypoint>w2</Waypoint></Path>"
         "</Object>"
         "<Object type=\"Enemy_Eraser\" id=\"plain\"/>");
    auto* eraser = object<Obj_Enemy_Eraser>("e");
    ASSERT_NE(eraser, nullptr);
    EXPECT_STREQ(eraser->getType(), "Enemy_Eraser");

    // The goal starts where the eraser stands, still: no state has set it yet.
    EXPECT_EQ(eraser->getGoal(), Vec2f(7.0f, 3.0f));
    EXPECT_EQ(eraser->getGoalVelocity(), Vec2f(0.0f, 0.0f));
    EXPECT_EQ(eraser->getState(), EnemyState::Ready);

    EXPECT_EQ(eraser->getPath(), (std::vector<std::string>{"w0", "w2"})) << "empty waypoints are skipped";
    EXPECT_EQ(eraser->getPathMode(), static_cast<int>(PathMode::PingPong));
    EXPECT_EQ(eraser->getTargetId(), "player");
    EXPECT_EQ(eraser->getCategoryBits(), CollisionBits::Enemy);
    EXPECT_EQ(eraser->getCollideBits(), CollisionBits::All);
    EXPECT_EQ(eraser->getMaterial(), "Rubber");
    EXPECT_EQ(eraser->getHealth(), 5);
    EXPECT_EQ(eraser->getMaxHealth(), 5);
    EXPECT_FLOAT_EQ(eraser->getMass(), 1);
    EXPECT_FLOAT_EQ(eraser->getMovementFriction(), 0.5f) << "the eraser's own, not the file's";
    EXPECT_FALSE(eraser->getGravityInfluence());
    EXPECT_EQ(eraser->getControlMode(), ControlMode::Think);
    EXPECT_EQ(eraser->getWeapon(), WeaponType::BlasterGreen);
    EXPECT_EQ(eraser->getAmmo(WeaponType::BlasterGreen), WeaponSlot::unlimitedAmmo);

    // Twelve inputs, then the two outputs.
    const std::string text = eraser->getChannelText();
    for (const char* name :
         {"Speed", "AngularVelocity", "Dir-Gravity", "Dir-FlightDir", "Dir-DirToTarget", "Velocity-Gravity",
          "Velocity-TargetVelocity", "Velocity-DirToTarget", "TargetSpeed", "TargetDist", "DistFlightDir",
          "RelSpeed", "SteeringX", "SteeringY", "Fire"})
        EXPECT_NE(text.find(std::string(name) + " = "), std::string::npos) << name;

    auto* plain = object<Obj_Enemy_Eraser>("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->getPath().empty());
    EXPECT_EQ(plain->getGoal(), Vec2f(0.0f, 0.0f));
}

// ---- waypoint paths -----------------------------------------------------------

struct PathCase
{
    const char* name;
    int mode;
    std::vector<int> taken; // the waypoint indices in the order they are steered to
    bool endsReady;
};

class EnemyPaths : public EnemyTest, public testing::WithParamInterface<PathCase>
{
};

TEST_P(EnemyPaths, WaypointsAreTakenInPathOrder)
{
    const PathCase& c = GetParam();
    open(threeWaypoints);
    Walker* w = walker("<Object id=\"walker\" x=\"-10\" y=\"10\" target=\"nobody\"><Path mode=\"" +
                           std::to_string(c.mode) +
                           "\"><Waypoint>w0</Waypoint><Waypoint>w1</Waypoint><Waypoint>w2</Waypoint></Path>"
                           "</Object>",
                       Walker::Teleport);
    ASSERT_NE(w, nullptr);

    // Index and direction, each time either changes: the index of every
    // entry is the waypoint steered to next.
    std::vector<int> taken{w->getWaypointIndex()};
    std::pair<int, int> last(w->getWaypointIndex(), w->getWaypointStep());
    for (int i = 0; i < 200 && taken.size() < c.taken.size() + 1; ++i) {
        tick();
        const std::pair<int, int> now(w->getWaypointIndex(), w->getWaypointStep());
        if (now != last && now.first >= 0 && now.first < 3) taken.push_back(now.first);
        last = now;
    }
    taken.resize(std::min(taken.size(), c.taken.size()));
    EXPECT_EQ(taken, c.taken);

    if (c.endsReady) {
        tick(100);
        EXPECT_EQ(w->getState(), EnemyState::Ready) << "past the end, the path is not taken up again";
        EXPECT_EQ(w->getWaypointIndex(), 3);
    } else {
        EXPECT_EQ(w->getState(), EnemyState::FollowPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EnemyPaths,
                         testing::Values(PathCase{"Loop", 1, {0, 1, 2, 0, 1, 2, 0}, false},
                                         PathCase{"PingPong", 2, {0, 1, 2, 2, 1, 0, 0, 1}, false},
                                         PathCase{"None", 0, {0, 1, 2}, true},
                                         PathCase{"UnknownModeStops", 7, {0, 1, 2}, true}),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST_F(EnemyTest, WaypointThatNamesNoObjectKeepsThePreviousGoal)
{
    open(threeWaypoints);
    Walker* w =
        walker("<Object id=\"walker\" x=\"-10\" y=\"10\" target=\"nobody\"><Path mode=\"1\">"
               "<Waypoint>w0</Waypoint><Waypoint>gone</Waypoint><Waypoint>w2</Waypoint></Path></Object>",
               Walker::Teleport);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 20 && w->getWaypointIndex() == 0; ++i)
        tick();
    ASSERT_EQ(w->getWaypointIndex(), 1);
    tick(50);
    EXPECT_EQ(w->getWaypointIndex(), 1);
    EXPECT_EQ(w->getGoal(), Vec2f(0.0f, 0.0f)) << "still the first waypoint";
}

// ---- chase, sight and getting unstuck ------------------------------------------

TEST_F(EnemyTest, ChaseGivesUpFiveSecondsAfterTheTargetHid)
{
    open();
    Walker* w = walker("<Object id=\"walker\" target=\"bait\"/>", Walker::Circle);
    ASSERT_NE(w, nullptr);
    bait(Vec2f(15.0f, 0.0f));

    tick();
    EXPECT_EQ(w->getState(), EnemyState::ChaseTarget);
    EXPECT_EQ(w->getChannelValue("Fire"), 1) << "seen in Ready: fire at once";
    tick(10);
    EXPECT_EQ(w->getState(), EnemyState::ChaseTarget);
    EXPECT_EQ(w->getGoal(), Vec2f(15.0f, 0.0f));
    EXPECT_EQ(w->getChannelValue("Fire"), 1);

    ASSERT_NE(level->spawn(new Block(level.get(), Vec2f(7.5f, 0.0f), 2, CollisionBits::BlockView)), nullptr);
    tick(ticksFor(4.9f));
    EXPECT_EQ(w->getState(), EnemyState::ChaseTarget);
    EXPECT_EQ(w->getChannelValue("Fire"), 0) << "nothing to shoot at behind the block";
    EXPECT_EQ(w->getGoal(), Vec2f(15.0f, 0.0f)) << "the last place it was seen";
    tick(ticksFor(0.2f));
    EXPECT_EQ(w->getState(), EnemyState::Ready);
}

TEST_F(EnemyTest, TargetOutOfViewRangeIsNotChased)
{
    open();
    Walker* w = walker("<Object id=\"walker\" target=\"bait\"/>", Walker::Circle);
    ASSERT_NE(w, nullptr);
    bait(Vec2f(27.0f, 0.0f));
    for (int i = 0; i < 50; ++i) {
        tick();
        ASSERT_NE(w->getState(), EnemyState::ChaseTarget);
        ASSERT_EQ(w->getChannelValue("Fire"), 0);
    }
}

TEST_F(EnemyTest, EnemyThatCannotMoveBreaksFreeEveryTwoSeconds)
{
    open();
    const Vec2f start(3.0f, 4.0f);
    Walker* w = walker("<Object id=\"walker\" x=\"3\" y=\"4\" target=\"nobody\"/>", Walker::Still);
    ASSERT_NE(w, nullptr);
    tick(ticksFor(1.9f));
    EXPECT_EQ(w->getState(), EnemyState::Ready);
    for (int i = 0; i < ticksFor(0.2f) && w->getState() != EnemyState::Free; ++i)
        tick();
    ASSERT_EQ(w->getState(), EnemyState::Free);

    std::vector<Vec2f> goals{w->getGoal()};
    for (int window = 1; window < 3; ++window) {
        int waited = 0;
        while (w->getGoal() == goals.back() && waited < ticksFor(2.5f)) {
            tick();
            ++waited;
            ASSERT_EQ(w->getState(), EnemyState::Free) << "it has not moved 6 units";
        }
        EXPECT_NEAR(waited, ticksFor(2.0f), 1) << "a new goal every two seconds";
        goals.push_back(w->getGoal());
    }
    for (const Vec2f& goal : goals) {
        const float distance = (goal - start).length();
        EXPECT_GE(distance, 5 - 1e-4f);
        EXPECT_LE(distance, 10 + 1e-4f);
    }
    EXPECT_NE(goals[0], goals[1]);
    EXPECT_NE(goals[1], goals[2]);
}

TEST_F(EnemyTest, SeenTargetRaisesFireWhileAvoiding)
{
    open();
    Walker* w = walker("<Object id=\"walker\" target=\"bait\"/>", Walker::Circle);
    ASSERT_NE(w, nullptr);
    bait(Vec2f(10.0f, 0.0f));
    ASSERT_NE(level->spawn(new Shadow(level.get(), w)), nullptr);
    tick(3);
    EXPECT_EQ(w->getState(), EnemyState::Avoid);
    EXPECT_EQ(w->getChannelValue("Fire"), 1);
}

// ---- inputs -------------------------------------------------------------------

TEST_F(EnemyTest, AheadRayOfAStandingEnemyRunsAlongItsNose)
{
    open();
    // Angle 0: the nose (local -y) points to -y in the world.
    Walker* w = walker("<Object id=\"walker\" target=\"nobody\"/>", Walker::Still);
    ASSERT_NE(w, nullptr);
    tick();
    EXPECT_EQ(w->getChannelValue("DistFlightDir"), 25) << "nothing ahead";
    EXPECT_EQ(w->getChannelValue("Speed"), 0);

    ASSERT_NE(level->spawn(new Block(level.get(), Vec2f(0.0f, -10.0f), 1, CollisionBits::Static)), nullptr);
    tick();
    EXPECT_NEAR(w->getChannelValue("DistFlightDir"), 9, 1e-3);
    for (const char* name : {"TargetDist", "RelSpeed", "Dir-DirToTarget", "TargetSpeed"})
        EXPECT_TRUE(std::isfinite(w->getChannelValue(name))) << name;

    // The eraser thinks without gathering: its inputs stay at rest.
    auto* eraser = level->spawn(new Obj_Enemy_Eraser(level.get(), nullptr));
    ASSERT_NE(eraser, nullptr);
    tick();
    EXPECT_EQ(eraser->getChannelValue("DistFlightDir"), 0);
}

// One scene, every input: the enemy at (2, 3) with its nose along -y, so that
// perp(forward) is (1, 0); flying (6, -8) and turning at 1.5; gravity (3, 4);
// its goal 13 away at (-5, 12) from it, behind it, moving at (1, 2); a wall 9
// away along its flight. perp(v) is (8, 6).
TEST_F(EnemyTest, EachInputFollowsItsFormula)
{
    open();
    level->setGravity(Vec2f(3.0f, 4.0f));
    Probe* probe = level->spawn(new Probe(level.get()));
    ASSERT_NE(probe, nullptr);
    probe->setPosition(Vec2f(2.0f, 3.0f));
    probe->setAngle(0);
    probe->setVelocity(Vec2f(6.0f, -8.0f));
    probe->setAngularVelocity(1.5f);
    probe->steerTo(Vec2f(-3.0f, 15.0f), Vec2f(1.0f, 2.0f));
    ASSERT_NE(level->spawn(new Block(level.get(), Vec2f(8.0f, -5.0f), 1, CollisionBits::Static)), nullptr);
    probe->gatherInputs();

    struct Row
    {
        const char* channel;
        float value;
        const char* formula;
    };
    const Row rows[] = {
        {"Speed", 10, "|v|"},
        {"AngularVelocity", 1.5f, "the body's"},
        {"Dir-Gravity", 3, "perp(f) . g"},
        {"Dir-FlightDir", 0.6f, "perp(f) . v / |v|"},
        {"Dir-DirToTarget", -5.0f / 13, "d / |d| . perp(f)"},
        {"Velocity-Gravity", 48, "perp(v) . g"},
        {"Velocity-TargetVelocity", 20, "perp(v) . gv"},
        {"Velocity-DirToTarget", 32.0f / 13, "perp(v) . d / |d|"},
        {"TargetSpeed", std::sqrt(5.0f), "|gv|"},
        {"TargetDist", -13, "|d|, negative for a goal behind"},
        {"DistFlightDir", 9, "free way along the flight"},
        // (|p + v / 1000 - goal + gv / 1000| - |d|) x 999.99994; with the goal's
        // velocity subtracted it would be 11.15.
        {"RelSpeed", 8.2314f, "rate of change of the distance"},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(probe->getChannelValue(row.channel), row.value, 0.01f)
            << row.channel << ": " << row.formula;
}

// ---- the eraser ---------------------------------------------------------------

TEST_F(EnemyTest, EraserChasesAndReachesItsBait)
{
    open("<Object type=\"Enemy_Eraser\" id=\"eraser\" target=\"bait\"/>");
    auto* eraser = object<Obj_Enemy_Eraser>("eraser");
    ASSERT_NE(eraser, nullptr);
    Bait* prey = bait(Vec2f(18.0f, 8.0f), Vec2f(1.0f, 0.0f), true);
    ASSERT_NE(prey, nullptr);

    float closest = FLT_MAX;
    float reachedAt = -1;
    int fired = 0;
    for (int i = 0; i < ticksFor(5.0f) && reachedAt < 0; ++i) {
        tick();
        ASSERT_TRUE(isFinite(eraser->getPosition()));
        fired += static_cast<int>(shots(eraser, ProjectileType::BlasterGreen).size());
        closest = std::min(closest, (eraser->getPosition() - prey->getPosition()).length());
        if (closest < 3.5f) reachedAt = level->getTime();
    }
    EXPECT_GT(reachedAt, 0) << "closest " << closest;
    EXPECT_GT(fired, 0) << "it shoots at what it sees";
}

TEST_F(EnemyTest, EraserSteersStraightAtAGoalToItsRight)
{
    open("<Object type=\"Enemy_Eraser\" id=\"eraser\" target=\"bait\"/>");
    auto* eraser = object<Obj_Enemy_Eraser>("eraser");
    ASSERT_NE(eraser, nullptr);
    bait(Vec2f(15.0f, 0.0f));
    tick();
    ASSERT_EQ(eraser->getState(), EnemyState::ChaseTarget);
    for (int i = 0; i < 20; ++i) {
        tick();
        ASSERT_EQ(eraser->getGoal(), Vec2f(15.0f, 0.0f));
        EXPECT_GE(eraser->getChannelValue("SteeringX"), 0.9f - 1e-3f) << i;
        EXPECT_LE(std::fabs(eraser->getChannelValue("SteeringY")), 0.1f + 1e-3f) << i;
    }
}

TEST_F(EnemyTest, EraserWithItsGoalOnItselfDoesNotSteer)
{
    open("<Object type=\"Enemy_Eraser\" id=\"eraser\" x=\"4\" y=\"-2\" target=\"nobody\"/>");
    auto* eraser = object<Obj_Enemy_Eraser>("eraser");
    ASSERT_NE(eraser, nullptr);
    // Centred on the eraser: the push out of it is the zero vector, and so
    // is the way from the eraser to its goal.
    ASSERT_NE(level->spawn(new Shadow(level.get(), eraser)), nullptr);
    tick();
    ASSERT_EQ(eraser->getState(), EnemyState::Avoid);
    for (int i = 0; i < 100; ++i) {
        const Vec2f before = eraser->getPosition();
        tick();
        ASSERT_EQ(eraser->getState(), EnemyState::Avoid);
        ASSERT_EQ(eraser->getGoal(), before);
        EXPECT_EQ(eraser->getChannelValue("SteeringX"), 0) << i;
        EXPECT_EQ(eraser->getChannelValue("SteeringY"), 0) << i;
        ASSERT_TRUE(isFinite(eraser->getPosition()));
        ASSERT_TRUE(isFinite(eraser->getVelocity()));
        ASSERT_TRUE(std::isfinite(eraser->getAngle()));
    }
    EXPECT_LT((eraser->getPosition() - Vec2f(4.0f, -2.0f)).length(), 0.5f);
}

TEST_F(EnemyTest, FrozenEraserNeitherMovesNorFiresButStillDiesAndScores)
{
    open("<Object type=\"Player\" id=\"player\" x=\"200\" y=\"200\"/>"
         "<Object type=\"Enemy_Eraser\" id=\"eraser\" x=\"2\" y=\"1\" frozen=\"1\" target=\"bait\"/>");
    auto* eraser = object<Obj_Enemy_Eraser>("eraser");
    ASSERT_NE(eraser, nullptr);
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    bait(Vec2f(12.0f, 1.0f));

    tick(ticksFor(2.0f));
    EXPECT_EQ(eraser->getPosition(), Vec2f(2.0f, 1.0f));
    EXPECT_EQ(eraser->getState(), EnemyState::Ready) << "no think while frozen";
    EXPECT_TRUE(shots(eraser).empty());
    EXPECT_EQ(ship->getScore(), 0);

    eraser->addHealth(-FLT_MAX);
    tick();
    EXPECT_EQ(level->getObject("eraser"), nullptr) << "dead and gone";
    EXPECT_EQ(ship->getScore(), 1000);
    const int debris = count<Obj_Debris>();
    EXPECT_GE(debris, 15);
    EXPECT_LE(debris, 20);
}

// ---- the AA station -----------------------------------------------------------

struct WeaponCase
{
    const char* attribute; // null: none
    int weapon;
};

TEST_F(EnemyTest, StationWeaponComesFromItsAttribute)
{
    const WeaponCase cases[] = {{nullptr, WeaponType::AA}, {"1", WeaponType::AA},  {"2", WeaponType::Missile},
                                {"0", WeaponType::AA},     {"3", WeaponType::AA},  {"6", WeaponType::AA},
                                {"7", WeaponType::AA},     {"-1", WeaponType::AA}, {"many", WeaponType::AA}};
    std::string objects;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        objects += "<Object type=\"Enemy_AAStation\" id=\"s" + std::to_string(i) + "\" x=\"" +
                   std::to_string(10 * i) + "\"";
        if (cases[i].attribute) objects += std::string(" weapon=\"") + cases[i].attribute + "\"";
        objects += "/>";
    }
    open(objects);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto* station = object<Obj_Enemy_AAStation>("s" + std::to_string(i));
        ASSERT_NE(station, nullptr) << i;
        const char* label = cases[i].attribute ? cases[i].attribute : "(none)";
        EXPECT_EQ(station->getWeaponType(), cases[i].weapon) << label;
        EXPECT_EQ(station->getWeapon(), cases[i].weapon) << label;
        const WeaponSlot* slot = station->getWeaponSlot(station->getWeapon());
        ASSERT_NE(slot, nullptr) << label;
        EXPECT_TRUE(slot->configured) << label;
        EXPECT_EQ(slot->ammo, WeaponSlot::unlimitedAmmo) << label;
        EXPECT_EQ(slot->mount, &station->getBarrel()) << label;
    }
    auto* station = object<Obj_Enemy_AAStation>("s0");
    EXPECT_STREQ(station->getType(), "Enemy_AAStation");
    EXPECT_EQ(station->getCategoryBits(), CollisionBits::Static | CollisionBits::Enemy);
    EXPECT_EQ(station->getCollideBits(), -2);
    EXPECT_EQ(station->getBody(), nullptr);
    EXPECT_EQ(station->getHealth(), 10);
    EXPECT_EQ(station->getControlMode(), ControlMode::GatherAndThink);
}

struct SightCase
{
    const char* name;
    Vec2f target;
    bool blocked;
    bool engages;
};

class StationSight : public EnemyTest, public testing::WithParamInterface<SightCase>
{
};

TEST_P(StationSight, TurnsAndFiresOnlyAtWhatItCanSee)
{
    const SightCase& c = GetParam();
    open("<Object type=\"Enemy_AAStation\" id=\"station\" target=\"bait\"/>");
    auto* station = object<Obj_Enemy_AAStation>("station");
    ASSERT_NE(station, nullptr);
    bait(c.target);
    if (c.blocked) {
        // Halfway along the line of sight from the station's lookout point.
        const Vec2f middle = (Vec2f(0.0f, -2.5f) + c.target) * 0.5f;
        ASSERT_NE(level->spawn(new Block(level.get(), middle, 2, CollisionBits::BlockView)), nullptr);
    }

    bool turned = false;
    for (int i = 0; i < ticksFor(2.0f); ++i) {
        tick();
        turned = turned || station->getChannelValue("Turning") != 0;
    }
    const bool fired = !shots(station).empty();
    EXPECT_EQ(turned, c.engages);
    EXPECT_EQ(station->getTurret().getAngle() != 0, c.engages);
    EXPECT_EQ(fired, c.engages);
}

INSTANTIATE_TEST_SUITE_P(Targets, StationSight,
                         testing::Values(SightCase{"InSight", Vec2f(10.0f, -15.0f), false, true},
                                         SightCase{"OutOfRange", Vec2f(20.0f, -26.0f), false, false},
                                         SightCase{"BehindBlockView", Vec2f(10.0f, -15.0f), true, false}),
                         [](const testing::TestParamInfo<SightCase>& info) { return info.param.name; });

TEST_F(EnemyTest, TurretStopsAtOneRadianEitherSide)
{
    for (const float side : {1.0f, -1.0f}) {
        open("<Object type=\"Enemy_AAStation\" id=\"station\" target=\"bait\"/>");
        auto* station = object<Obj_Enemy_AAStation>("station");
        ASSERT_NE(station, nullptr);
        // Level with the station and to the side: a quarter turn away.
        bait(Vec2f(20.0f * side, 0.0f));
        for (int i = 0; i < ticksFor(3.0f); ++i) {
            tick();
            ASSERT_LE(std::fabs(station->getTurret().getAngle()), 1.0f + 1e-6f) << i;
        }
        EXPECT_NEAR(station->getTurret().getAngle(), side, 1e-6f);
        EXPECT_EQ(station->getChannelValue("Turning"), side) << "it still wants to turn further";
    }
}

struct BurstCase
{
    const char* name;
    float start;    // on the barrel's line at rest
    float speed;    // moving straight away along it
    float expected; // burst time of the first shell
};

class StationBurst : public EnemyTest, public testing::WithParamInterface<BurstCase>
{
};

TEST_P(StationBurst, ShellBurstsAtTheInterceptTime)
{
    const BurstCase& c = GetParam();
    open("<Object type=\"Enemy_AAStation\" id=\"station\" target=\"bait\"/>");
    auto* station = object<Obj_Enemy_AAStation>("station");
    ASSERT_NE(station, nullptr);
    // Along the barrel at rest, so that the station is aimed from the start
    // and fires as soon as it has reloaded.
    bait(Vec2f(0.0f, c.start), Vec2f(0.0f, -c.speed));

    std::vector<Obj_Projectile*> fired;
    for (int i = 0; i < ticksFor(1.0f) && fired.empty(); ++i) {
        tick();
        fired = shots(station, ProjectileType::AAShell);
    }
    ASSERT_EQ(fired.size(), 1u);
    // The shell may have had its own first update already.
    EXPECT_NEAR(fired[0]->getTimeToLive(), c.expected, 0.03f);
    EXPECT_EQ(fired[0]->getTargetId(), "bait");
    EXPECT_FLOAT_EQ(station->getRecoil(), 1);
    EXPECT_EQ(station->getTurret().getAngle(), 0) << "aimed already";
}

// The first shell leaves after 0.75 s of reloading, aimed on what the
// station saw a tick earlier: the bait is then 25 units away. A shell of 25
// units per second gains on a bait of 12.5 at 12.5 per second: 2 s. On one
// of 22.5 it would need 10 s and bursts at the channel's maximum; close by
// it bursts at the minimum.
INSTANTIATE_TEST_SUITE_P(Times, StationBurst,
                         testing::Values(BurstCase{"TwoSeconds", -(25 - 12.5f * 0.74f), 12.5f, 2},
                                         BurstCase{"CappedAtFive", -(25 - 22.5f * 0.74f), 22.5f, 5},
                                         BurstCase{"NoLessThanHalf", -5, 0, 0.5f}),
                         [](const testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

TEST_F(EnemyTest, StationHoldsFireWhileReloading)
{
    open("<Object type=\"Enemy_AAStation\" id=\"station\" target=\"bait\"/>");
    auto* station = object<Obj_Enemy_AAStation>("station");
    ASSERT_NE(station, nullptr);
    bait(Vec2f(0.0f, -15.0f));

    // By id: a new shell may live where a burst one did.
    std::set<std::string> known;
    std::vector<int> shotTicks;
    float pulledBack = -2;
    for (int i = 1; i <= ticksFor(4.0f); ++i) {
        tick();
        ASSERT_EQ(station->getChannelValue("Fire"), 1) << i;
        for (Obj_Projectile* p : shots(station, ProjectileType::AAShell))
            if (known.insert(p->getId()).second) shotTicks.push_back(i);
        pulledBack = std::max(pulledBack, station->getBarrel().getPosition().y());
    }
    ASSERT_EQ(shotTicks.size(), 5u);
    for (std::size_t i = 1; i < shotTicks.size(); ++i) {
        EXPECT_GE(shotTicks[i] - shotTicks[i - 1], 75);
        EXPECT_LE(shotTicks[i] - shotTicks[i - 1], 76);
    }
    // The barrel kicks back by at most a quarter unit and comes to rest.
    EXPECT_FLOAT_EQ(pulledBack, -1.5f);
    tick(ticksFor(0.3f));
    EXPECT_EQ(station->getRecoil(), 0);
}

TEST_F(EnemyTest, MissileStationHandsItsTargetToTheMissile)
{
    open("<Object type=\"Enemy_AAStation\" id=\"station\" weapon=\"2\" target=\"bait\"/>");
    auto* station = object<Obj_Enemy_AAStation>("station");
    ASSERT_NE(station, nullptr);
    bait(Vec2f(0.0f, -20.0f));
    std::vector<Obj_Projectile*> fired;
    for (int i = 0; i < ticksFor(1.5f) && fired.empty(); ++i) {
        tick();
        fired = shots(station, ProjectileType::Missile);
    }
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0]->getTargetId(), "bait");
    EXPECT_GT(fired[0]->getTimeToLive(), 5) << "a missile keeps its own lifetime";
}

TEST_F(EnemyTest, StationDiesAndScores)
{
    open("<Object type=\"Player\" id=\"player\" x=\"200\" y=\"200\"/>"
         "<Object type=\"Enemy_AAStation\" id=\"station\" x=\"5\" target=\"nobody\"/>");
    auto* station = object<Obj_Enemy_AAStation>("station");
    ASSERT_NE(station, nullptr);
    tick();
    station->addHealth(-FLT_MAX);
    tick();
    EXPECT_EQ(level->getObject("station"), nullptr);
    ASSERT_NE(level->getPlayerShip(), nullptr);
    EXPECT_EQ(level->getPlayerShip()->getScore(), 2500);
    const int debris = count<Obj_Debris>();
    EXPECT_GE(debris, 15);
    EXPECT_LE(debris, 20);
}

} // namespace
