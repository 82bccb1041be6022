// The script classes of the level and its objects, driven by Lua test
// functions in fixture levels: each function asserts in Lua and stops at the
// first wrong value. What needs ticks in between (deaths, sleeps, hooks,
// counters) is driven from here.
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "GameObject.h"
#include "LevelTesting.h"
#include "Obj_Player.h"
#include "RandomGenerator.h"
#include "ScriptManager.h"

#include <lua.hpp>

namespace {

namespace fs = std::filesystem;

// Assertions for the Lua side. The runtime's "error" only prints, so a
// failure is raised with assert, which stops the test function.
const char* const luaHelpers = R"(
function expect(actual, expected, what)
    if actual ~= expected then
        assert(false, (what or "?") .. ": got " .. tostring(actual) .. ", expected " .. tostring(expected))
    end
end
function near(actual, expected, what)
    if type(actual) ~= "number" or math.abs(actual - expected) > 1e-4 then
        assert(false, (what or "?") .. ": got " .. tostring(actual) .. ", expected " .. tostring(expected))
    end
end
function fails(f, what)
    local ok, message = pcall(f)
    if ok then assert(false, (what or "?") .. ": no error") end
    return tostring(message)
end
)";

class ScriptApiClassesTest : public test::LevelTest
{
protected:
    void TearDown() override
    {
        ScriptManager::inst().setConsole(nullptr);
        level.reset();
        console.reset();
        LevelTest::TearDown();
    }

    void loadFixture(const std::string& fixture, bool headless = true)
    {
        RandomGenerator::inst().seed(11);
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/api/" + fixture, "data/levels/" + fixture,
                      fs::copy_options::overwrite_existing);
        load(fixture, headless);
        ASSERT_TRUE(level->isPlayable()) << fixture;
        test::runLua(*level, luaHelpers);
        ASSERT_TRUE(test::luaTrue(*level, "expect ~= nil")) << "the helpers did not load";
    }

    // Shows script errors (outside the test functions' own pcall).
    void attachConsole()
    {
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
    }

    // Runs one Lua test function; empty when it passed, else its message.
    std::string runCase(const std::string& function)
    {
        test::runLua(*level, "__failure = 'did not run'\n"
                             "local ok, message = pcall(" +
                                 function +
                                 ")\n"
                                 "__failure = ok and '' or tostring(message)");
        return global("__failure");
    }

    std::string global(const char* name)
    {
        lua_State* state = level->getScriptState();
        lua_getglobal(state, name);
        const char* text = lua_tostring(state, -1);
        std::string result = text ? text : "(not a string)";
        lua_pop(state, 1);
        return result;
    }

    std::unique_ptr<Console> console;
};

struct LuaCase
{
    const char* fixture;
    const char* function;
    int ticksBefore; // the weapons need their reload time first
};

// Without it the test's name would be printed from the struct's bytes,
// padding included.
void PrintTo(const LuaCase& luaCase, std::ostream* out)
{
    *out << luaCase.fixture << ": " << luaCase.function;
}

class ScriptApiClassesCase : public ScriptApiClassesTest, public testing::WithParamInterface<LuaCase>
{
};

std::string caseName(const testing::TestParamInfo<LuaCase>& info)
{
    return info.param.function;
}

} // namespace

TEST_P(ScriptApiClassesCase, LuaAssertionsHold)
{
    loadFixture(GetParam().fixture);
    if (HasFatalFailure()) return;
    tick(GetParam().ticksBefore);
    EXPECT_EQ(runCase(GetParam().function), "");
}

INSTANTIATE_TEST_SUITE_P(Classes, ScriptApiClassesCase,
                         testing::Values(LuaCase{"classes_objects.level", "objectProperties", 0},
                                         LuaCase{"classes_objects.level", "refusedValues", 0},
                                         LuaCase{"classes_objects.level", "objectMethods", 0},
                                         LuaCase{"classes_objects.level", "sight", 0},
                                         LuaCase{"classes_objects.level", "classes", 0},
                                         LuaCase{"classes_mixins.level", "damagable", 0},
                                         LuaCase{"classes_mixins.level", "armed", 30},
                                         LuaCase{"classes_mixins.level", "playerMembers", 0},
                                         LuaCase{"classes_lasers.level", "laserMembers", 2},
                                         LuaCase{"classes_targets.level", "checkpointMembers", 0},
                                         LuaCase{"classes_targets.level", "acceleratorMembers", 0},
                                         LuaCase{"classes_targets.level", "projectileMembers", 30},
                                         LuaCase{"classes_level.level", "levelProperties", 0},
                                         LuaCase{"classes_level.level", "iteration", 0},
                                         LuaCase{"classes_level.level", "counters", 0}),
                         caseName);

// A script that keeps an object or a counter past its deletion, across a
// sleep or in a global across a tick, gets a Lua error for every use.
TEST_F(ScriptApiClassesTest, DeletedObjectsAreLuaErrorsAcrossSleepsAndTicks)
{
    loadFixture("classes_lifetime.level");
    if (HasFatalFailure()) return;
    EXPECT_EQ(runCase("holdAcrossSleep"), "");
    EXPECT_EQ(runCase("killAndKeep"), "");
    tick(10);
    EXPECT_EQ(global("afterSleep"), "checked");
    EXPECT_EQ(level->getObject("victim"), nullptr);
    EXPECT_EQ(runCase("useKept"), "");
}

// The loop walks the objects as they were when it started, by id; one
// deleted while the loop sleeps is skipped, debris made meanwhile is not met.
TEST_F(ScriptApiClassesTest, IterationAcrossASleepWalksItsOwnCopy)
{
    loadFixture("classes_lifetime.level");
    if (HasFatalFailure()) return;
    const std::size_t before = level->getObjects().size();
    EXPECT_EQ(runCase("iterateAcrossSleep"), "");
    tick(30);
    EXPECT_EQ(global("iterated"), "a c player victim");
    EXPECT_EQ(level->getObjects().size(), before - 1 + 3) << "b gone, three pieces of debris";
}

TEST_F(ScriptApiClassesTest, PickupMembersAndADetonatedMine)
{
    loadFixture("classes_pickups.level");
    if (HasFatalFailure()) return;
    EXPECT_EQ(runCase("pickupMembers"), "");
    tick(2);
    EXPECT_EQ(runCase("mineGone"), "");
}

TEST_F(ScriptApiClassesTest, HooksSetFromLuaAreCalledWithTheirObjects)
{
    loadFixture("classes_hooks.level");
    if (HasFatalFailure()) return;
    EXPECT_EQ(runCase("setHooks"), "");
    tick(5);
    EXPECT_EQ(runCase("collided"), "");
    EXPECT_EQ(runCase("killZombie"), "");
    tick(2);
    EXPECT_EQ(runCase("reanimateZombie"), "");
}

TEST_F(ScriptApiClassesTest, CountersCallTheirHookWithThemselves)
{
    loadFixture("classes_hooks.level");
    if (HasFatalFailure()) return;
    EXPECT_EQ(runCase("startCounters"), "");
    tick(10);
    EXPECT_EQ(runCase("countersRan"), "");
}

// Points alone change the score without a text; points at a position show
// one there. Only a level with its presentation shows texts.
TEST_F(ScriptApiClassesTest, PlayerScoreWithAndWithoutItsText)
{
    loadFixture("classes_hooks.level", false);
    if (HasFatalFailure()) return;
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    test::runLua(*level, "level:addPlayerScore(100)");
    EXPECT_EQ(ship->getScore(), 100);
    EXPECT_TRUE(level->getFloatingTexts().empty());
    test::runLua(*level, "level:addPlayerScore(100, marker.position)");
    EXPECT_EQ(ship->getScore(), 200);
    ASSERT_EQ(level->getFloatingTexts().size(), 1u);
    // The text starts a random step of up to 3 away from the position.
    const FloatingText& text = level->getFloatingTexts().front();
    EXPECT_EQ(text.text, "+100");
    EXPECT_LE((text.position - Vec2f(30.0f, 30.0f)).length(), 3.0f);
}

TEST_F(ScriptApiClassesTest, VisibleObjectsInTheLevelsOrder)
{
    loadFixture("classes_level.level", false);
    if (HasFatalFailure()) return;
    level->render();
    std::string expected;
    for (GameObject* object : level->getVisibleObjects())
        expected += (expected.empty() ? "" : " ") + object->getId();
    EXPECT_FALSE(expected.empty());
    test::runLua(*level, "__visible = visibleIds()");
    EXPECT_EQ(global("__visible"), expected);
}
