// What a level's timers and counters cost a tick while they wait.
//
// A level's script makes as many timers as its load allows, none of which is
// due for a long while, and then as many as one ordinary tick's script may
// make; next, counters that make two counters each as they run out, until the
// level's bound of counters holds them, and the ticks after that, when every
// counter has run out and only waits to be killed. Each tick is timed by the
// thread's processor time; the median and the longest of a few ticks are
// printed. The goal: a waiting timer or counter costs a tick nearly nothing,
// no tick of waiting ones longer than 5 ms, the doubling included.
//
// The level needs the engine's window: run it on a display or under Xvfb,
// from any folder (it works in a temporary one).

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

struct Times
{
    double median;
    double longest;
};

Times timeTicks(Level& level, int ticks)
{
    std::vector<double> times;
    for (int i = 0; i < ticks; ++i) {
        const double start = threadMilliseconds();
        level.update();
        times.push_back(threadMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

long long global(Level& level, const char* name)
{
    lua_State* const state = level.getScriptState();
    lua_getglobal(state, name);
    const long long value = static_cast<long long>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return value;
}

const char* verdict(bool holds)
{
    return holds ? "holds" : "DOES NOT HOLD";
}

} // namespace

int main()
{
    enterBenchFolder("bench_timers");
    const std::string idleTimers = "<Level name=\"Idle\"><Objects/><Script>"
                                   "made = 0  local function later() return true end\n"
                                   "for i = 1, 1e8 do level:addTimerCallback(later, 1e6)  made = i end"
                                   "</Script></Level>";
    const std::string doubling = "<Level name=\"Doubling\"><Objects/><Script>"
                                 "function split() level:createCounter(0, -1, 0.015, split)"
                                 "  level:createCounter(0, -1, 0.015, split) end\n"
                                 "level:createCounter(0, -1, 0.015, split)</Script></Level>";
    if (!writeBenchLevel("idle.xml", idleTimers) || !writeBenchLevel("doubling.xml", doubling)) {
        std::fprintf(stderr, "bench_timers: cannot write the bench levels\n");
        return 1;
    }
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_timers");
    if (!world) return 1;
    GameContext& context = world->context;
    const double goal = 5;
    bool holds = true;

    std::printf("%-44s %12s %12s\n", "case", "median ms", "longest ms");
    {
        Level level(&context, "idle.xml", true);
        const long long made = global(level, "made");
        const Times idle = timeTicks(level, 20);
        std::printf("%-44s %12.3f %12.3f\n", ("idle timers made at load: " + std::to_string(made)).c_str(),
                    idle.median, idle.longest);
        std::printf("  per waiting timer: %.4f ns\n", made > 0 ? idle.median * 1e6 / made : 0.0);
        holds = holds && idle.longest <= goal;
    }
    {
        Level level(&context, "doubling.xml", true);
        const Times growing = timeTicks(level, 100);
        std::printf("%-44s %12.3f %12.3f\n",
                    ("counters doubling, then " + std::to_string(level.getScriptObjects().size()) + " held")
                        .c_str(),
                    growing.median, growing.longest);
        const Times waiting = timeTicks(level, 40);
        std::printf("%-44s %12.3f %12.3f\n", "the run-out counters waiting", waiting.median, waiting.longest);
        holds = holds && growing.longest <= goal && waiting.longest <= goal;
    }
    std::printf("goal: every tick of waiting timers and counters within %.0f ms: %s\n", goal, verdict(holds));
    return 0;
}
