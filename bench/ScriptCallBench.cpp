// What the script budget's watchdog costs the calls into Lua, and what a call
// costs the program.
//
// Three levels that make many small calls each tick: 200 timers of interval
// 0, 1,000 timers, 200 script threads that sleep and are resumed every tick.
// Each runs headless, its ticks timed by the thread's processor time, with
// the watchdog watching and without it, alternated twelve times in one run;
// the goal: with the watchdog at most 1.05 times the time without.
//
// Beside them: the time of one timer's callback in instructions' time (the
// charge that a call from the program into Lua pays, WorkPrices::call, is
// set from it), and the longest tick of a chain of timers
// that each add the next one, which the charge ends within about the tick's
// time bound.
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
#include "WorkPrices.h"

namespace {

struct Workload
{
    const char* what;
    const char* script;
};

const Workload workloads[] = {
    {"200 timers of interval 0", "for i = 1, 200 do level:addTimerCallback(function() return true end, 0) end"},
    {"1,000 timers", "for i = 1, 1000 do level:addTimerCallback(function() return true end, 0) end"},
    {"200 threads resumed each tick",
     "for i = 1, 200 do runThread(function() while true do sleep(0) end end) end"},
};

constexpr int rounds = 12;
constexpr int ticksPerRound = 100;
constexpr double goal = 1.05;

ScriptBudget& budget()
{
    return ScriptManager::inst().getBudget();
}

// The processor time of one tick, in microseconds, averaged over a round.
double tickMicroseconds(Level& level, int ticks)
{
    const double start = threadMicroseconds();
    for (int i = 0; i < ticks; ++i)
        level.update();
    return (threadMicroseconds() - start) / ticks;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(Level& level, const std::string& script)
{
    ScriptManager::inst().executeString(script, level.getScriptState());
}

} // namespace

int main()
{
    enterBenchFolder("bench_script_call");
    if (!writeBenchLevel("bench.xml", "<Level name=\"Bench\"><Objects/></Level>")) {
        std::fprintf(stderr, "bench_script_call: cannot write the bench level\n");
        return 1;
    }
    const std::unique_ptr<Engine> started = startBenchEngine("bench_script_call");
    if (!started) return 1;
    Engine& engine = *started;
    engine.getLogger().setLogLevel(LogLevel::ERROR);
    GameContext context(&engine, &engine.getLogger(), nullptr, nullptr, nullptr);
    Physics::init();

    std::printf("%-32s %14s %14s %8s\n", "workload", "watched us", "unwatched us", "ratio");
    bool holds = true;
    for (const Workload& workload : workloads) {
        Level level(&context, "bench.xml", true);
        run(level, workload.script);
        tickMicroseconds(level, ticksPerRound); // warm up
        std::vector<double> watched, unwatched;
        for (int round = 0; round < rounds; ++round) {
            budget().setWatched(true);
            watched.push_back(tickMicroseconds(level, ticksPerRound));
            budget().setWatched(false);
            unwatched.push_back(tickMicroseconds(level, ticksPerRound));
        }
        budget().setWatched(true);
        const double ratio = median(watched) / median(unwatched);
        holds = holds && ratio <= goal;
        std::printf("%-32s %14.1f %14.1f %7.3fx\n", workload.what, median(watched), median(unwatched), ratio);
    }
    std::printf("goal: each within %.2fx of the same build without the watchdog: %s\n", goal,
                holds ? "holds" : "DOES NOT HOLD");

    // A callback's cost beside an instruction's.
    {
        Level level(&context, "bench.xml", true);
        run(level, "for i = 1, 1000 do level:addTimerCallback(function() return true end, 0) end");
        tickMicroseconds(level, ticksPerRound);
        const double perCallback = tickMicroseconds(level, ticksPerRound) / 1000;
        Level loop(&context, "bench.xml", true);
        const int instructions = 1'000'000; // a numeric for runs one a turn
        run(loop, "level:addTimerCallback(function() for i = 1, " + std::to_string(instructions) +
                      " do end  return true end, 0)");
        tickMicroseconds(loop, 10);
        const double perInstruction = tickMicroseconds(loop, 50) / instructions;
        std::printf("a timer's callback %.2f us, an instruction %.4f us: a callback costs %.0f instructions' "
                    "time; charged %lld units\n",
                    perCallback, perInstruction, perCallback / perInstruction, WorkPrices::call);
    }

    // The chain: each timer adds the next, run in the same pass.
    {
        Level level(&context, "bench.xml", true);
        run(level, "function chain() level:addTimerCallback(chain, 0)  return false end\n"
                   "level:addTimerCallback(chain, 0)");
        std::vector<double> ticks;
        for (int i = 0; i < 10; ++i)
            ticks.push_back(tickMicroseconds(level, 1) / 1000);
        const double longest = *std::max_element(ticks.begin(), ticks.end());
        const double chainGoal = 1.2 * ScriptBudget::tickTimeBound;
        std::printf("a chain of timers: the longest tick %.1f ms, the goal about the tick's %lld ms (at most "
                    "%.0f): %s\n",
                    longest, ScriptBudget::tickTimeBound, chainGoal, longest <= chainGoal ? "holds" : "DOES NOT HOLD");
    }
    return 0;
}
