// The level's script work within the budget of one tick: once a timer spends
// it, the timers after it that are due wait for the next tick, with the time
// they have waited kept.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "LevelTesting.h"
#include "ScriptManager.h"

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
    runLua(*level, "hog = false  fired = 0  ticks = 0\n"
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

} // namespace
