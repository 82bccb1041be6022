// How long a tick of a level's script work can take.
//
// Each hostile script does one thing that costs far more than its
// instructions (long strings built or joined, a million elements moved,
// sorted or joined, long formats) in a timer that fires every tick; each
// runs as the script of a headless level for a few ticks, and the longest
// tick is printed, timed by the thread's processor time. Beside them: a
// timer of ordinary script work, and one that only loops, which spends the
// tick's budget on instructions alone. The goal: no tick longer than 50 ms.
// The last few run single instructions that take long (long strings
// compared, many values unpacked, a large heap collected), which no charge
// sees: the watchdog ends those, once a tick has taken its time bound.
//
// The level needs the engine's window: run it on a display or under Xvfb,
// from any folder (it works in a temporary one).

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchEngine.h"
#include "BenchFolder.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Physics.h"
#include "ScriptManager.h"
#include "ThreadClock.h"

#include <lua.hpp>

namespace {

struct Fixture
{
    const char* what;
    const char* setUp;
    const char* timer;
    bool watched = false; // ended by the watchdog
};

const Fixture fixtures[] = {
    {"ordinary work", "",
     "local t = {}  for i = 1, 2000 do t[#t + 1] = string.format('%04d', (i * 37) % 2000) end"
     "  table.sort(t)  for i = 1, 100 do table.insert(t, 1, 'a') table.remove(t, 1) end"
     "  local line = string.rep('-', 1000, ' ') .. table.concat(t, ',')"},
    {"instructions only", "", "while true do end"},
    {"20 x string.rep('x', 5e7)", "", "for i = 1, 20 do local s = string.rep('x', 5e7) end"},
    {"big .. i, 20 MB", "big = string.rep('x', 2e7)", "for i = 1, 1e9 do local s = big .. i end"},
    {"big .. i in a coroutine", "big = string.rep('x', 2e7)",
     "coroutine.wrap(function() for i = 1, 1e9 do local s = big .. i end end)()"},
    {"table.concat of 1e6", "t = {}  for i = 1, 1e6 do t[i] = '' end", "while true do table.concat(t) end"},
    {"table.insert(t, 1, x), 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.insert(t, 1, 0) end"},
    {"table.remove(t, 1), 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.remove(t, 1) end"},
    {"table.sort of 1e6", "t = {}  for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "while true do table.sort(t) end"},
    {"table.sort of 1e6, order function", "t = {}  for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "while true do table.sort(t, function(a, b) return a > b end) end"},
    {"string.format of a 10 MB format", "f = string.rep('%%', 5e6)", "while true do string.format(f) end"},
    {"string.format('%q') of 10 MB", "big = string.rep('x', 1e7)",
     "while true do string.format('%q', big) end"},
    {"a == b, two equal 10 MB strings", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local same = a == b end", true},
    {"a < b, two equal 10 MB strings", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local less = a < b end", true},
    {"select('#', table.unpack(t)), 5e5", "t = {}  for i = 1, 5e5 do t[i] = i end",
     "while true do select('#', table.unpack(t)) end", true},
    {"math.max(table.unpack(t)), 5e5", "t = {}  for i = 1, 5e5 do t[i] = i end",
     "while true do math.max(table.unpack(t)) end", true},
    {"string.byte of 1e6", "big = string.rep('x', 1e6)", "while true do string.byte(big, 1, -1) end", true},
    {"collectgarbage() of 1e6 tables", "t = {}  for i = 1, 1e6 do t[i] = {} end",
     "while true do collectgarbage() end", true},
};

constexpr int ticks = 5;

bool prepareFolder()
{
    enterBenchFolder("bench_script_tick");
    return writeBenchLevel("bench.xml", "<Level name=\"Bench\"><Objects/></Level>");
}

} // namespace

int main()
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_script_tick: cannot write the bench level\n");
        return 1;
    }
    const std::unique_ptr<Engine> started = startBenchEngine("bench_script_tick");
    if (!started) return 1;
    Engine& engine = *started;
    engine.getLogger().setLogLevel(LogLevel::ERROR);
    GameContext context(&engine, &engine.getLogger(), nullptr, nullptr, nullptr);
    Physics::init();

    std::printf("tick budget %lld units, %lld bytes a unit\n", ScriptManager::tickBudget,
                ScriptBudget::bytesPerUnit);
    std::printf("%-36s %12s %12s\n", "script", "longest ms", "median ms");
    double longestHostile = 0;
    double longestWatched = 0;
    for (const Fixture& fixture : fixtures) {
        Level level(&context, "bench.xml", true);
        ScriptManager::inst().executeString(std::string(fixture.setUp) + "  ready = true",
                                            level.getScriptState());
        lua_State* const state = level.getScriptState();
        lua_getglobal(state, "ready");
        if (!lua_toboolean(state, -1)) std::printf("(%s: the set-up failed)\n", fixture.what);
        lua_pop(state, 1);
        ScriptManager::inst().executeString(std::string("level:addTimerCallback(function() ") +
                                                fixture.timer + " return true end, 0)",
                                            level.getScriptState());
        double times[ticks];
        for (double& time : times) {
            const double start = threadMilliseconds();
            level.update();
            time = threadMilliseconds() - start;
        }
        std::sort(times, times + ticks);
        std::printf("%-36s %12.1f %12.1f\n", fixture.what, times[ticks - 1], times[ticks / 2]);
        double& longest = fixture.watched ? longestWatched : longestHostile;
        if (&fixture != &fixtures[0]) longest = std::max(longest, times[ticks - 1]);
    }
    std::printf("goal: every tick within 50 ms, the longest %.1f ms: %s\n", longestHostile,
                longestHostile <= 50 ? "holds" : "DOES NOT HOLD");
    // Past its bound the watchdog still waits for its next look, and the
    // tick for the instruction that runs then.
    const double watchedGoal = 2.0 * ScriptBudget::tickTimeBound;
    std::printf("ended by the watchdog: within twice its %lld ms, the longest %.1f ms: %s\n",
                ScriptBudget::tickTimeBound, longestWatched,
                longestWatched <= watchedGoal ? "holds" : "DOES NOT HOLD");
    return 0;
}
