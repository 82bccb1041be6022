// The level's script work within the budget of one tick: once a timer spends
// it, the timers after it that are due wait for the next tick, with the time
// they have waited kept. Work that one instruction starts (a long string
// built, a table moved, sorted or joined) counts too, and a single
// instruction that runs long is stopped by the time it takes, and so is a
// tick whose many calls take long together.
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "LevelTesting.h"
#include "ScriptManager.h"
#include "WatchdogClock.h"
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

using test::ConsoleLevelTest;
using test::luaTrue;
using test::runLua;

class ScriptTickBudgetTest : public ConsoleLevelTest
{
protected:
    int globalNumber(const char* name)
    {
        lua_State* const state = level->getScriptState();
        lua_getglobal(state, name);
        const int value = static_cast<int>(lua_tointeger(state, -1));
        lua_pop(state, 1);
        return value;
    }
};

TEST_F(ScriptTickBudgetTest, ATimerSkippedByTheBudgetFiresOnTheNextTick)
{
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    // The hog comes first in the list: when asked to, it spends the whole
    // budget of the tick, and the timer after it is skipped.
    runLua(*level,
           "hog = false  fired = 0  ticks = 0\n"
           "level:addTimerCallback(function() ticks = ticks + 1\n"
           "    if hog then hog = false  while true do end end\n"
           "    return true end, 0)\n"
           "level:addTimerCallback(function() fired = fired + 1  firedAt = ticks  return true end, 0.05)");
    const auto tickUntilFired = [this](int count) {
        for (int i = 0; i < 100 && globalNumber("fired") < count; ++i)
            tick();
        return globalNumber("firedAt");
    };
    const int first = tickUntilFired(1);
    const int period = tickUntilFired(2) - first;
    ASSERT_GE(period, 4);
    ASSERT_LE(period, 6);

    // The hog takes the tick in which the timer is due again.
    tick(period - 1);
    ASSERT_EQ(globalNumber("fired"), 2);
    runLua(*level, "hog = true");
    const std::size_t before = console->getOutput().size();
    tick();
    EXPECT_NE(console->getOutput().find("bis zum n\xE4"
                                        "chsten Takt angehalten",
                                        before),
              std::string::npos)
        << console->getOutput().substr(before);
    EXPECT_EQ(globalNumber("fired"), 2) << "skipped in the tick that ran out";

    // The hog failed and is gone; the skipped timer fires at once.
    runLua(*level, "ticks = -100");
    tick();
    EXPECT_EQ(globalNumber("fired"), 3);
    EXPECT_EQ(globalNumber("firedAt"), -100) << "on the tick right after the skipped one";

    // Fired, it waits a whole interval again.
    runLua(*level, "ticks = 0");
    int waited = 0;
    while (waited < 100 && globalNumber("fired") < 4) {
        tick();
        ++waited;
    }
    EXPECT_EQ(waited, period);
}

struct HostileCase
{
    const char* what;
    // Run as the level loads, on the budget of its own call: the longest
    // string that one call can build is some 20 MB.
    const char* setUp;
    const char* timer; // the body of a timer that fires every tick
};

// Each case does little but the one thing for many instructions' worth of
// work; without that work charged, each would make ticks of seconds or never
// end at all.
const HostileCase hostileCases[] = {
    {"long strings repeated", "", "for i = 1, 20 do local s = string.rep('x', 5e7) end"},
    {"a long string joined with a short one", "big = string.rep('x', 2e7)",
     "for i = 1, 1e9 do local s = big .. i end"},
    {"the same in a coroutine", "big = string.rep('x', 2e7)",
     "coroutine.wrap(function() for i = 1, 1e9 do local s = big .. i end end)()"},
    {"a million values joined", "t = {}  for i = 1, 1e6 do t[i] = '' end",
     "while true do table.concat(t) end"},
    {"inserting at the front of a million", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.insert(t, 1, 0) end"},
    {"removing from the front of a million", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.remove(t, 1) end"},
    {"sorting a million numbers", "t = {}  for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "while true do table.sort(t) end"},
    {"a long format", "f = string.rep('%%', 5e6)", "while true do string.format(f) end"},
    {"formatting a long string", "big = string.rep('x', 1e7)", "while true do string.format('%q', big) end"},
    {"caught by pcall", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do pcall(table.insert, t, 1, 0) end"},
    // Single instructions that run long: the time they take stops them.
    {"two equal long strings compared", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local same = a == b end"},
    {"two equal long strings ordered", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local less = a < b end"},
    {"half a million values counted", "t = {}  for i = 1, 5e5 do t[i] = i end",
     "while true do select('#', table.unpack(t)) end"},
    {"a large heap collected", "t = {}  for i = 1, 3e5 do t[i] = {} end", "while true do collectgarbage() end"},
};

TEST_F(ScriptTickBudgetTest, WorkThatOneInstructionStartsEndsWithinTheTick)
{
    for (const HostileCase& c : hostileCases) {
        SCOPED_TRACE(c.what);
        loadText("<Level name=\"Budget\"><Objects/></Level>");
        runLua(*level, std::string(c.setUp) + "  ready = true");
        runLua(*level, std::string("level:addTimerCallback(function() ") + c.timer + " return true end, 0)");
        ASSERT_TRUE(luaTrue(*level, "ready")) << console->getOutput();
        // The console keeps its last lines only: a new one for the tick.
        ScriptManager::inst().setConsole(nullptr);
        console.reset();
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
        tick();
        const std::string output = console->getOutput();
        EXPECT_NE(output.find("bis zum n\xE4"
                              "chsten Takt angehalten"),
                  std::string::npos)
            << output;
        level.reset();
    }
}

TEST_F(ScriptTickBudgetTest, OrdinaryWorkWithTheSameFunctionsFitsInATick)
{
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    runLua(*level, "result = ''\n"
                   "level:addTimerCallback(function()\n"
                   "  local t = {}\n"
                   "  for i = 1, 2000 do t[#t + 1] = string.format('%04d', (i * 37) % 2000) end\n"
                   "  table.sort(t)\n"
                   "  for i = 1, 100 do table.insert(t, 1, 'a') table.remove(t, 1) end\n"
                   "  local line = string.rep('-', 1000, ' ') .. table.concat(t, ',', 1, 3)\n"
                   "  result = #line .. ' ' .. t[1] .. ' ' .. t[2000]\n"
                   "  return true end, 0)");
    const std::size_t before = console->getOutput().size();
    tick(5);
    EXPECT_EQ(console->getOutput().find("SCRIPT ERROR", before), std::string::npos) << console->getOutput();
    EXPECT_TRUE(luaTrue(*level, "result == '2013 0000 1999'")) << console->getOutput();
}

TEST_F(ScriptTickBudgetTest, AStepOfTheCollectorOverALargeHeapFitsInATick)
{
    const test::WatchdogClock clock; // the charges decide, not the time
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    // Sixty megabytes, ten in each call, each call on a budget of its own.
    for (int i = 1; i <= 6; ++i)
        runLua(*level,
               "heap = heap or {}  heap[#heap + 1] = string.rep('" + std::to_string(i) + "', 10 * 2^20)");
    ASSERT_TRUE(luaTrue(*level, "#heap == 6 and collectgarbage('count') > 60 * 1024"))
        << console->getOutput();
    runLua(
        *level,
        "steps = 0\n"
        "level:addTimerCallback(function() collectgarbage('step')  steps = steps + 1  return true end, 0)");
    const std::size_t before = console->getOutput().size();
    tick(3);
    EXPECT_EQ(console->getOutput().find("SCRIPT ERROR", before), std::string::npos) << console->getOutput();
    EXPECT_EQ(globalNumber("steps"), 3);
    // A whole collection of it is still far more than a tick may spend.
    runLua(*level,
           "collected = false\n"
           "level:addTimerCallback(function() collectgarbage()  collected = true  return true end, 0)");
    tick();
    EXPECT_FALSE(luaTrue(*level, "collected"));
}

TEST_F(ScriptTickBudgetTest, TheScriptWorkOfATickIsBoundedInTimeAsAWhole)
{
    // Forty timers, each far under the time bound, far over it together.
    const test::WatchdogClock clock;
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    lua_State* const state = level->getScriptState();
    test::WatchdogClock::registerIn(state);
    const long long share = ScriptBudget::tickTimeBound * ScriptBudget::slowdown() * 3 / 5;
    runLua(*level, "ran = 0  for i = 1, 40 do level:addTimerCallback(function() ran = ran + 1  spendTime(" +
                       std::to_string(share) + ") return true end, 0) end");
    for (int ticks = 1; ticks <= 2; ++ticks) {
        const std::size_t before = console->getOutput().size();
        tick();
        const std::string output = console->getOutput().substr(before);
        EXPECT_EQ(output.find("did not look"), std::string::npos) << output;
        EXPECT_NE(output.find("bis zum n\xE4"
                              "chsten Takt angehalten"),
                  std::string::npos)
            << output;
        // The second spends the tick's time; the rest wait for the next.
        EXPECT_EQ(globalNumber("ran"), 2 * ticks);
    }
}

TEST_F(ScriptTickBudgetTest, LongComparisonsInManyTimersEndTheirTick)
{
    // Each timer compares long strings until it is stopped, a few
    // instructions for each comparison: the count would take minutes, only
    // the watchdog ends it in time. Its clock moves on by a fifth of the
    // tick's time bound at each look, however fast the machine compares.
    const test::WatchdogClock clock(ScriptBudget::tickTimeBound * ScriptBudget::slowdown() / 5);
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    runLua(*level, "a = string.rep('x', 2e6)  b = string.rep('x', 2e6)  ran = 0\n"
                   "for i = 1, 40 do level:addTimerCallback(function() ran = ran + 1\n"
                   "    while true do local same = a == b end  return true end, 0) end");
    const std::size_t before = console->getOutput().size();
    tick();
    const std::string output = console->getOutput().substr(before);
    EXPECT_NE(output.find("bis zum n\xE4"
                          "chsten Takt angehalten"),
              std::string::npos)
        << output;
    // The first one spends the tick's time; the rest wait for the next.
    EXPECT_EQ(globalNumber("ran"), 1);
}

TEST_F(ScriptTickBudgetTest, EveryCallbackIsChargedWhatItCostsTheProgram)
{
    const test::WatchdogClock clock; // the charges decide, not the time
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    // Each timer adds the next, which runs in the same pass: a few
    // instructions for each callback.
    runLua(*level, "function chain() n = n + 1  level:addTimerCallback(chain, 0)  return false end");
    // Started afresh every tick: the chain may end where the budget stops it.
    for (int ticks = 1; ticks <= 2; ++ticks) {
        runLua(*level, "n = 0  level:addTimerCallback(chain, 0)");
        const std::size_t before = console->getOutput().size();
        tick();
        const std::string output = console->getOutput().substr(before);
        EXPECT_NE(output.find("bis zum n\xE4"
                              "chsten Takt angehalten"),
                  std::string::npos)
            << output;
        EXPECT_LE(globalNumber("n"), ScriptManager::tickBudget / WorkPrices::call) << ticks;
        EXPECT_GT(globalNumber("n"), 0) << ticks;
    }

    // A thousand ordinary timers are far inside the tick's budget.
    loadText("<Level name=\"Budget\"><Objects/></Level>");
    runLua(*level, "fired = 0  for i = 1, 1000 do level:addTimerCallback(function(dt)\n"
                   "    local x = i * dt  fired = fired + 1  return true end, 0) end");
    const std::size_t before = console->getOutput().size();
    tick(3);
    EXPECT_EQ(console->getOutput().find("SCRIPT ERROR", before), std::string::npos) << console->getOutput();
    EXPECT_EQ(globalNumber("fired"), 3000);
}

} // namespace
