// One tick of a level: update order, timers and sleeping threads, the camera,
// the rules that end a level, collisions with their material pairs, ray casts,
// avoidance shapes, and a world that plays the same way twice.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ContactInfo.h"
#include "GameObject.h"
#include "LevelTesting.h"
#include "Obj_Player.h"
#include "ScriptManager.h"

#include <lua.hpp>
#include <ode/ode.h>

namespace {

using test::LevelTest;
using test::luaTrue;
using test::runLua;

// A ball, dynamic or fixed in place, that remembers what it touched.
class Ball : public GameObject
{
public:
    Ball(Level* level, const Vec2f& position, float radius, const std::string& material, bool dynamic = true,
         const std::string& id = "")
        : GameObject(level, nullptr, dynamic, id)
    {
        setPosition(position);
        addSphere(Vec2f(0.0f, 0.0f), radius);
        setMass(1);
        setMaterial(material);
    }
    const char* getType() const override { return "Ball"; }
    void update() override
    {
        ++updates;
        if (counter) ++*counter;
    }
    void onCollision(GameObject* other, const ContactInfo& contact) override
    {
        GameObject::onCollision(other, contact);
        touches.push_back({other, contact});
    }

    struct Touch
    {
        GameObject* other;
        ContactInfo contact;
    };
    std::vector<Touch> touches;
    int updates = 0;
    // Counts on after the ball is gone.
    int* counter = nullptr;
};

const std::string plainLevel = "<Level name=\"Tick\"><Objects/></Level>";
const std::string shownLevel =
    "<Level name=\"Tick\"><Background>backgrounds\\cave.png</Background><Objects/></Level>";

TEST(SmoothApproach, MovesByTheFractionAndStopsAtTheTarget)
{
    Vec2f current(0.0f, 0.0f);
    smoothApproach(Vec2f(10.0f, 0.0f), current, 5, 0.01f);
    EXPECT_FLOAT_EQ(current.x(), 0.5f);
    smoothApproach(Vec2f(10.0f, 20.0f), current, 100, 0.01f);
    EXPECT_FLOAT_EQ(current.x(), 10);
    EXPECT_FLOAT_EQ(current.y(), 20);
}

TEST_F(LevelTest, TimersRepeatOnTrueAndEndOnAnythingElse)
{
    loadText(plainLevel);
    runLua(*level, "a, b, c, d = 0, 0, 0, 0\n"
                   "level:addTimerCallback(function(i) a = a + 1; return a < 3 end, 0.05)\n"
                   "level:addTimerCallback(function(i) b = b + 1 end, 0.05)\n"
                   "level:addTimerCallback(function(i) c = c + 1; error('boom') end, 0)\n"
                   "level:addTimerCallback(function(i) d = d + 1; interval = i; return true end, 0)\n");
    tick(4);
    EXPECT_TRUE(luaTrue(*level, "a == 0 and b == 0 and c == 1 and d == 4"));
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "a == 1 and b == 1"));
    tick(20);
    EXPECT_TRUE(luaTrue(*level, "a == 3 and b == 1 and c == 1 and d == 25 and interval == 0"));
    EXPECT_TRUE(luaTrue(*level, "level:removeTimerCallback(function() end) == 0"));
}

TEST_F(LevelTest, RemovedTimersStop)
{
    loadText(plainLevel);
    runLua(*level, "n = 0; f = function() n = n + 1; return true end\n"
                   "level:addTimerCallback(f, 0); level:addTimerCallback(f, 0)");
    tick(2);
    EXPECT_TRUE(luaTrue(*level, "n == 4 and level:removeTimerCallback(f) == 2"));
    tick(2);
    EXPECT_TRUE(luaTrue(*level, "n == 4"));
}

// Removing marks the entries, which leave the list at the next timer pass:
// a second removal before it marks them again and counts them again. One
// that fired for the last time is still there to count as well.
TEST_F(LevelTest, RemovingTwiceInATickCountsTheEntriesTwice)
{
    loadText(plainLevel);
    runLua(*level, "f = function() return true end; once = function() end\n"
                   "level:addTimerCallback(f, 1); level:addTimerCallback(once, 0)");
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "level:removeTimerCallback(f) == 1"));
    EXPECT_TRUE(luaTrue(*level, "level:removeTimerCallback(f) == 1"));
    EXPECT_TRUE(luaTrue(*level, "level:removeTimerCallback(once) == 1"));
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "level:removeTimerCallback(f) == 0 and level:removeTimerCallback(once) == 0"));
}

// A timer that adds a timer, which adds one in turn, and so on: the pass
// goes on to the timers added during it, so the whole chain of timers of
// interval 0 fires inside one tick; one of a longer interval waits for it.
TEST_F(LevelTest, TimersAddedDuringAPassFireInThatPassWhenDue)
{
    loadText(plainLevel);
    runLua(*level, "n = 0\n"
                   "function link() n = n + 1; if n < 100 then level:addTimerCallback(link, 0) end end\n"
                   "level:addTimerCallback(link, 0)");
    tick();
    EXPECT_TRUE(luaTrue(*level, "n == 100")) << "the chain stopped at the timers of the pass's start";
    runLua(*level,
           "later = 0\n"
           "level:addTimerCallback(function() level:addTimerCallback(function() later = later + 1 end, "
           "0.015) end, 0)");
    tick();
    EXPECT_TRUE(luaTrue(*level, "later == 0"));
    tick();
    EXPECT_TRUE(luaTrue(*level, "later == 1"));
}

// A chain without end runs on inside the tick until the tick's script
// budget is spent: then the tick ends.
TEST_F(LevelTest, AnEndlessChainOfTimersEndsWithTheTicksBudget)
{
    loadText(plainLevel);
    runLua(*level, "n = 0\n"
                   "function link() n = n + 1; level:addTimerCallback(link, 0) end\n"
                   "level:addTimerCallback(link, 0)");
    tick();
    EXPECT_TRUE(luaTrue(*level, "n > 1000")) << "the chain did not run on inside the tick";
}

// Finding the timers to remove asks no script: a __eq on the values is not
// run (only functions fire, and those compare raw anyway).
TEST_F(LevelTest, RemovingTimersRunsNoEqualityOfTheScript)
{
    loadText(plainLevel);
    runLua(*level, "eqCalls = 0\n"
                   "local same = {__eq = function() eqCalls = eqCalls + 1; return true end}\n"
                   "level:addTimerCallback(setmetatable({}, same), 1)\n"
                   "removed = level:removeTimerCallback(setmetatable({}, same))");
    EXPECT_TRUE(luaTrue(*level, "removed == 0 and eqCalls == 0"));
}

TEST_F(LevelTest, SleepingThreadsWakeOnceOnTheirTick)
{
    loadText(plainLevel);
    runLua(*level, "woke = {}\n"
                   "runThread(function() sleep(0.03); woke[#woke + 1] = level.time; sleep(0); "
                   "woke[#woke + 1] = level.time end)");
    tick(2);
    EXPECT_TRUE(luaTrue(*level, "#woke == 0"));
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "#woke == 1 and math.abs(woke[1] - 0.02) < 1e-4"));
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "#woke == 2 and math.abs(woke[2] - 0.03) < 1e-4"));
    tick(5);
    EXPECT_TRUE(luaTrue(*level, "#woke == 2"));
}

// Threads that sleep on keep their places; those woken that fall asleep
// again follow them, in the order they woke.
TEST_F(LevelTest, SleepingThreadsWakeInTheOrderTheyFellAsleep)
{
    loadText(plainLevel);
    runLua(*level, "log = ''\n"
                   "for _, t in ipairs({{'a', 0}, {'b', 0.015}, {'c', 0}}) do\n"
                   "  runThread(function() while true do log = log .. t[1]; sleep(t[2]) end end) end");
    const char* const expected[] = {"abc", "abcac", "abcacbac", "abcacbacac", "abcacbacacbac"};
    for (int ticks = 0; ticks < 5; ++ticks) {
        if (ticks > 0) tick();
        EXPECT_TRUE(luaTrue(*level, std::string("log == '") + expected[ticks] + "'")) << ticks;
    }
}

// Timers of interval 0 start their cohort anew every pass; one that joins
// it later still waits its whole interval, counted from when it was added.
TEST_F(LevelTest, ATimerWaitsItsIntervalAfterManyPassesOfOthers)
{
    loadText(plainLevel);
    runLua(*level, "for i = 1, 3 do level:addTimerCallback(function() return true end, 0) end\n"
                   "level:addTimerCallback(function() end, 0)");
    tick(10);
    runLua(*level, "level:addTimerCallback(function() fired = level.time end, 0.05)");
    tick(4);
    EXPECT_TRUE(luaTrue(*level, "fired == nil"));
    tick(1);
    EXPECT_TRUE(luaTrue(*level, "fired ~= nil"));
}

// Killed by a script between two ticks: the next tick still updates it,
// then it is gone.
TEST_F(LevelTest, ObjectKilledSinceItsUpdateGetsOneMore)
{
    loadText(plainLevel);
    int updates = 0;
    Ball* ball = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 1, "Metal", true, "ball"));
    ASSERT_NE(ball, nullptr);
    ball->counter = &updates;
    tick();
    EXPECT_EQ(updates, 1);
    runLua(*level, "ball:kill()");
    tick();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(level->getObject("ball"), nullptr);
    tick();
    EXPECT_EQ(updates, 2);
}

// What a kind does in its update when its health is gone happens also when a
// script took the health and killed it at once: the explosion with its debris
// and crater. A ship killed with its armour left does not explode.
TEST_F(LevelTest, KilledObjectsStillExplodeInTheirNextUpdate)
{
    struct Case
    {
        const char* id;
        const char* script;
        bool explodes;
        int points;
    };
    const Case cases[] = {
        {"player", "player.health = 0; player:kill()", true, 0},
        {"node", "node.health = 0; node:kill()", true, 100},
        {"target", "target.health = 0; target:kill()", true, 5000},
        {"player", "player:kill()", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        loadText("<Level><Objects>"
                 "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\" gravity=\"0\"/>"
                 "<Object type=\"EnergyNode\" id=\"node\" x=\"40\" y=\"0\"/>"
                 "<Object type=\"LevelTarget\" id=\"target\" x=\"80\" y=\"0\"/>"
                 "</Objects></Level>");
        ASSERT_TRUE(level->isPlayable());
        tick();
        auto count = [this](const char* type) {
            int n = 0;
            for (GameObject* object : level->getObjects())
                if (std::strcmp(object->getType(), type) == 0) ++n;
            return n;
        };
        const int debrisBefore = count("Debris");
        const int cratersBefore = count("BulletHole");
        runLua(*level, c.script);
        const int score = level->getPlayerShip() ? level->getPlayerShip()->getScore() : 0;
        tick();
        EXPECT_EQ(level->getObject(c.id), nullptr) << "gone after its update";
        EXPECT_EQ(count("Debris") > debrisBefore, c.explodes);
        EXPECT_EQ(count("BulletHole") > cratersBefore, c.explodes) << "its crater";
        if (Obj_Player* alive = level->getPlayerShip()) {
            EXPECT_EQ(alive->getScore() - score, c.points);
        }
    }
}

TEST_F(LevelTest, RefusedRunTimeObjectIsDeleted)
{
    loadText(plainLevel);
    ASSERT_NE(level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 1, "Metal", true, "twin")), nullptr);
    EXPECT_EQ(level->spawn(new Ball(level.get(), Vec2f(5.0f, 0.0f), 1, "Metal", true, "twin")), nullptr);
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "Objekt mit der ID twin existiert bereits"));
    EXPECT_EQ(level->getObjects().size(), 1u);
}

TEST_F(LevelTest, CameraGoalMovesOnlyForDistantTargets)
{
    loadText(shownLevel, false);
    ASSERT_EQ(level->getError(), 0);
    Ball* near = level->spawn(new Ball(level.get(), Vec2f(0.0f, -2.5f), 1, "Metal", false));
    level->setCameraTarget(near);
    tick();
    EXPECT_FLOAT_EQ(level->getCameraGoal().x(), 0);
    EXPECT_FLOAT_EQ(level->getCameraGoal().y(), 0);

    Ball* far = level->spawn(new Ball(level.get(), Vec2f(6.0f, -3.0f), 1, "Metal", false));
    level->setCameraTarget(far);
    const float zoom = level->getCameraZoom();
    tick();
    ASSERT_LT(6 * zoom, 6.0f);
    if (6 * zoom > 5) {
        EXPECT_NEAR(level->getCameraGoal().x(), 0.3f, 1e-5f);
    }
}

TEST_F(LevelTest, LevelEndsThreeSecondsAfterThePlayerWent)
{
    loadText("<Level><Background>backgrounds\\cave.png</Background><Objects>"
             "<Object type=\"Dummy\" id=\"player\"/><Object type=\"Dummy\" id=\"target\"/></Objects></Level>",
             false);
    tick(10);
    EXPECT_FALSE(level->isOver());
    runLua(*level, "player:kill()");
    tick(301);
    EXPECT_FALSE(level->isOver());
    tick(2);
    EXPECT_TRUE(level->isOver());
}

TEST_F(LevelTest, LevelEndsFourSecondsAfterTheTargetWent)
{
    loadText("<Level><Background>backgrounds\\cave.png</Background><Objects>"
             "<Object type=\"Dummy\" id=\"player\"/><Object type=\"Dummy\" id=\"target\"/></Objects></Level>",
             false);
    tick(10);
    runLua(*level, "target:kill()");
    tick(2);
    EXPECT_FLOAT_EQ(level->getPlayerGoneClock(), -1 + 0.01f);
    tick(395);
    EXPECT_FALSE(level->isOver());
    tick(10);
    EXPECT_TRUE(level->isOver());
}

TEST_F(LevelTest, PairsWithoutJointsStillReachBothHooks)
{
    loadText(plainLevel);
    Ball* pickup = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 1, "PowerUp"));
    Ball* ship = level->spawn(new Ball(level.get(), Vec2f(0.5f, 0.0f), 1, "Player"));
    tick();
    ASSERT_FALSE(pickup->touches.empty());
    ASSERT_FALSE(ship->touches.empty());
    EXPECT_TRUE(pickup->touches[0].contact.noJoint);
    EXPECT_TRUE(ship->touches[0].contact.noJoint);
    EXPECT_EQ(pickup->touches[0].other, ship);
    ASSERT_NE(pickup->touches[0].contact.materialPair, nullptr);
    EXPECT_TRUE(pickup->touches[0].contact.materialPair->noJoint);
    // No joint pushed them apart.
    EXPECT_NEAR(ship->getPosition().x() - pickup->getPosition().x(), 0.5f, 1e-3f);
}

// A hook that kills the object it touched: the killed one is still
// registered until its next update, so its own side of the pair still runs
// and both hooks get the other object, whichever of the two lies first in
// memory (the pair's first side is the lower address).
TEST_F(LevelTest, AKillInOneSideOfAPairLeavesTheOtherSideItsHook)
{
    for (const bool killerFirst : {true, false}) {
        SCOPED_TRACE(killerFirst ? "the killer's side runs first" : "the killed one's side runs first");
        loadText(plainLevel);
        Ball* a = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 1, "Metal", true, "a"));
        Ball* b = level->spawn(new Ball(level.get(), Vec2f(1.5f, 0.0f), 1, "Metal", true, "b"));
        ASSERT_TRUE(a && b);
        a->setGravityInfluence(false);
        b->setGravityInfluence(false);
        const bool aFirst = std::less<GameObject*>()(a, b);
        const char* killer = aFirst == killerFirst ? "a" : "b";
        const char* killed = aFirst == killerFirst ? "b" : "a";
        runLua(*level, std::string("seen = {}\n") + killer +
                           ".onCollision = function(self, other) seen[self.id] = other and other.id; "
                           "if other then other:kill() end end\n" +
                           killed +
                           ".onCollision = function(self, other) seen[self.id] = other and other.id end");
        tick();
        EXPECT_TRUE(luaTrue(*level, std::string("seen.") + killer + " == '" + killed + "'"));
        EXPECT_TRUE(luaTrue(*level, std::string("seen.") + killed + " == '" + killer + "'"))
            << "the killed object's hook ran and got the object it touched";
        Ball* dead = std::string(killed) == "a" ? a : b;
        Ball* alive = dead == a ? b : a;
        ASSERT_EQ(dead->touches.size(), 1u);
        EXPECT_EQ(dead->touches[0].other, alive);
        ASSERT_EQ(alive->touches.size(), 1u);
        EXPECT_EQ(alive->touches[0].other, dead);
        EXPECT_TRUE(dead->isDead());
        tick();
        EXPECT_EQ(level->getObject(killed), nullptr);
    }
}

// The pair of both materials, else the second one's "All" pair, else the
// first one's: a projectile's contact with a trigger has the trigger's pair
// (no joints), a trigger's contact with a projectile the projectile's.
TEST_F(LevelTest, MaterialPairsAreLookedUpBothNamesThenTheSecondsAllThenTheFirsts)
{
    loadText(plainLevel);
    // The built-in pairs told apart by what they set.
    auto kind = [](const MaterialPair* pair) -> std::string {
        if (!pair) return "none";
        if (pair->noJoint) return "Trigger";
        if (pair->impactThreshold == 0.15f) return "Projectile";
        if (pair->impactEffect.particles) return "Metal";
        return "other";
    };
    const struct
    {
        const char *a, *b, *expected;
    } cases[] = {
        {"Projectile", "Trigger", "Trigger"},
        {"Trigger", "Projectile", "Projectile"},
        {"Metal", "Projectile", "Projectile"},
        {"Projectile", "Metal", "Projectile"},
        {"Trigger", "Metal", "Trigger"},
        {"Unknown", "Trigger", "Trigger"},
        {"Metal", "Player", "Metal"},
        {"Player", "Metal", "Metal"},
        {"Metal", "Wood", "none"},
        {"Unknown", "Unknown", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind(level->lookupMaterialPair(c.a, c.b)), c.expected) << c.a << " & " << c.b;
}

// An object's material and the level's pairs may change while it lives (a
// script sets "material", a pair is registered later): each contact has the
// pair that the names have at that tick, seen from either side.
TEST_F(LevelTest, ContactsFollowMaterialsAndPairsThatChange)
{
    loadText(plainLevel);
    Ball* mover = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 1, "Wood", true, "mover"));
    Ball* fixed = level->spawn(new Ball(level.get(), Vec2f(0.0f, 1.5f), 1, "Metal", false, "fixed"));
    ASSERT_TRUE(mover && fixed);
    mover->setGravityInfluence(false);
    MaterialPair woodOnMetal;
    woodOnMetal.friction = 3;
    const struct
    {
        const char* step;
        std::function<void()> change;
        float friction; // of the pair both sides see; -1: none
    } steps[] = {
        {"no pair names wood", [] {}, -1},
        {"a pair registered later", [&] { level->registerMaterialPair("Wood", "Metal", woodOnMetal); }, 3},
        {"the material set", [&] { mover->setMaterial("Rubber"); }, 5},
        {"the material set by the script", [&] { runLua(*level, "mover.material = 'Garage'"); }, 50},
        {"a pair replaced", [&] { level->registerMaterialPair("Metal", "Garage", woodOnMetal); }, 3},
        {"a name no pair has", [&] { runLua(*level, "mover.material = 'Glass'"); }, -1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        mover->touches.clear();
        fixed->touches.clear();
        mover->setPosition(Vec2f(0.0f, 0.0f));
        mover->setVelocity(Vec2f(0.0f, 0.0f));
        tick();
        ASSERT_FALSE(mover->touches.empty());
        ASSERT_FALSE(fixed->touches.empty());
        for (Ball* side : {mover, fixed}) {
            const MaterialPair* pair = side->touches.back().contact.materialPair;
            const Ball* other = side == mover ? fixed : mover;
            EXPECT_EQ(pair, level->lookupMaterialPair(side->getMaterial(), other->getMaterial()));
            EXPECT_EQ(pair ? pair->friction : -1, step.friction);
        }
    }
}

// A ball that writes each of its collision hooks into a shared log.
class LoggingBall : public Ball
{
public:
    LoggingBall(Level* level, const Vec2f& position, const std::string& id,
                std::vector<std::pair<std::string, std::string>>& log)
        : Ball(level, position, 1, "Metal", true, id), log(log)
    {
        setGravityInfluence(false);
    }
    void onCollision(GameObject* other, const ContactInfo& contact) override
    {
        Ball::onCollision(other, contact);
        log.emplace_back(getId(), other ? other->getId() : "");
    }
    std::vector<std::pair<std::string, std::string>>& log;
};

// The pairs of a tick are handled in the order of their objects' ids, the
// first (lower address) side's id first, however the ids came into the
// level: ids that each sort between the last two, far more often than
// halving the room between two ranks allows, and generated ones.
TEST_F(LevelTest, ContactHooksRunInIdOrderWhateverOrderTheIdsCame)
{
    loadText(plainLevel);
    std::vector<std::pair<std::string, std::string>> log;
    std::vector<std::string> ids = {"m", "n"};
    for (int length = 40; length >= 1; --length)
        ids.push_back("m" + std::string(static_cast<std::size_t>(length), 'z'));
    for (int i = 0; i < 6; ++i)
        ids.push_back(i % 2 ? "" : "a" + std::to_string(i));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const float angle = static_cast<float>(i) * 0.7f;
        ASSERT_NE(level->spawn(new LoggingBall(level.get(), Vec2f(std::cos(angle), std::sin(angle)) * 0.3f,
                                               ids[i], log)),
                  nullptr);
    }
    tick();
    // Every pair touched; each pair's two hooks come one after the other.
    ASSERT_EQ(log.size(), ids.size() * (ids.size() - 1));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < log.size(); i += 2) {
        ASSERT_EQ(log[i].first, log[i + 1].second);
        ASSERT_EQ(log[i].second, log[i + 1].first);
        const GameObject* first = level->getObject(log[i].first);
        const GameObject* second = level->getObject(log[i].second);
        EXPECT_TRUE(std::less<const GameObject*>()(first, second)) << "the first side is the lower address";
        pairs.push_back(log[i]);
    }
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i)
        EXPECT_LT(pairs[i], pairs[i + 1]) << "pair " << i;
}

TEST_F(LevelTest, EachSideSeesTheNormalPointingAtItself)
{
    loadText("<Level><Gravity x=\"0\" y=\"-10\"/><Objects/></Level>");
    Ball* ground = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f), 5, "Metal", false));
    Ball* ball = level->spawn(new Ball(level.get(), Vec2f(0.0f, 5.9f), 1, "Metal"));
    tick(30);
    ASSERT_FALSE(ball->touches.empty());
    ASSERT_FALSE(ground->touches.empty());
    const ContactInfo& onBall = ball->touches.back().contact;
    const ContactInfo& onGround = ground->touches.back().contact;
    EXPECT_GT(onBall.normal.y(), 0.99f);
    EXPECT_LT(onGround.normal.y(), -0.99f);
    EXPECT_TRUE(std::isfinite(onBall.position.x()) && std::isfinite(onBall.position.y()));
    EXPECT_NEAR(onBall.position.y(), 5, 0.1f);
    // The ball rests on the ground.
    EXPECT_NEAR(ball->getPosition().y(), 6, 0.1f);
}

TEST_F(LevelTest, RayCastsTestTheBitsBothWays)
{
    loadText(plainLevel);
    Ball* plain = level->spawn(new Ball(level.get(), Vec2f(5.0f, 0.0f), 1, "Metal", false));
    plain->setCollisionBits(1, -1);
    EXPECT_EQ(level->castRay(Vec2f(0.0f, 0.0f), Vec2f(1.0f, 0.0f), 20, 0, 64), nullptr);
    plain->setCollisionBits(64, 0);
    Vec2f at, normal;
    float distance = 0;
    EXPECT_EQ(level->castRay(Vec2f(0.0f, 0.0f), Vec2f(1.0f, 0.0f), 20, 0, 64, &at, &distance, &normal),
              plain);
    EXPECT_NEAR(distance, 4, 1e-4f);
    EXPECT_NEAR(at.x(), 4, 1e-4f);
    EXPECT_NEAR(normal.x(), -1, 1e-4f);
    EXPECT_EQ(level->castRay(Vec2f(0.0f, 0.0f), Vec2f(1.0f, 0.0f), 3.5f, 0, 64), nullptr);
    // A zero direction finds what lies under the point.
    EXPECT_EQ(level->castRay(Vec2f(5.2f, 0.3f), Vec2f(0.0f, 0.0f), 0, -1, -1), plain);
}

// Of an owner's shapes of one priority only the first added counts; another
// priority of the same owner is a shape of its own.
TEST_F(LevelTest, OnlyTheFirstShapeOfAPriorityAndOwnerCounts)
{
    loadText(plainLevel);
    Ball* owner = level->spawn(new Ball(level.get(), Vec2f(50.0f, 50.0f), 1, "Metal", false));
    Ball* probe = level->spawn(new Ball(level.get(), Vec2f(20.0f, 1.0f), 1, "Metal", false));
    level->addBoxShape(Vec2f(-10.0f, 0.0f), Vec2f(0.0f, 0.0f), owner);
    level->addBoxShape(Vec2f(10.0f, 0.0f), Vec2f(30.0f, 0.0f), owner);
    Vec2f push;
    EXPECT_FALSE(level->getAvoidanceVector(*probe, 1, push)) << "the second box of the owner counted";
    EXPECT_EQ(level->getShapes().size(), 1u);
    // Added after the set was read: the first one still wins.
    level->addBoxShape(Vec2f(15.0f, 5.0f), Vec2f(25.0f, 5.0f), owner);
    EXPECT_FALSE(level->getAvoidanceVector(*probe, 1, push));
    // Another priority of the same owner: the circle, 2 deep inside it,
    // pushes the probe out along +y by 5 + 1 - 2.
    level->addCircleShape(Mat33f::identity(), 1, owner, Vec2f(20.0f, -1.0f), 5);
    EXPECT_TRUE(level->getAvoidanceVector(*probe, 1, push));
    EXPECT_NEAR(push.y(), 4, 1e-4f);
    EXPECT_NEAR(push.x(), 0, 1e-4f);
    EXPECT_EQ(level->getShapes().size(), 2u);
    // Its own shapes do not push the owner.
    level->addCircleShape(Mat33f::identity(), 2, probe, Vec2f(20.0f, 1.0f), 5);
    Vec2f again;
    level->getAvoidanceVector(*probe, 1, again);
    EXPECT_NEAR(again.y(), push.y(), 1e-5f);
}

std::vector<float> simulate(LevelTest& test, std::unique_ptr<Level>& level)
{
    std::vector<Ball*> balls;
    balls.push_back(level->spawn(new Ball(level.get(), Vec2f(0.0f, -20.0f), 15, "Rubber", false)));
    for (int i = 0; i < 12; ++i)
        balls.push_back(level->spawn(new Ball(level.get(), Vec2f(-6.0f + i * 1.1f, 2.0f + (i % 3) * 2.3f),
                                              0.5f + (i % 4) * 0.1f, i % 2 ? "Metal" : "Rubber")));
    for (int t = 0; t < 300; ++t)
        level->update();
    std::vector<float> state;
    for (Ball* ball : balls) {
        state.push_back(ball->getPosition().x());
        state.push_back(ball->getPosition().y());
        state.push_back(ball->getAngle());
    }
    return state;
}

class DeterminismTest : public LevelTest
{
public:
    std::vector<float> once()
    {
        loadText("<Level><Gravity x=\"0\" y=\"-10\"/><Objects/></Level>");
        return simulate(*this, level);
    }
};

TEST_F(DeterminismTest, SameLevelSameWorldBitForBit)
{
    const std::vector<float> first = once();
    const std::vector<float> second = once();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    // Something happened: the balls fell.
    EXPECT_LT(first[4], 2.0f);
}

} // namespace
