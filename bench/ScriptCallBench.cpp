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
// Last, the script-heavy tick: 500 timers of interval 0 and 200 threads
// resumed each tick in one level. Its processor time is set beside that of
// the build before the runtime's own bookkeeping of a callback was cut down,
// measured on the same machine; the goal: at most 0.75 of it. The figure
// stated below was measured by this bench on that build; machines differ,
// so the better measure is both builds side by side in one run: set
// BRIMWICK_BENCH_BASELINE to the other build's bench_script_call, and the
// two measure the heavy tick in turns. BRIMWICK_BENCH_HEAVY_ONLY runs only
// the heavy tick, once, and prints its figure.
//
// The level needs the engine's window: run it on a display or under Xvfb,
// from any folder (it works in a temporary one).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

const char* const heavyScript =
    "for i = 1, 500 do level:addTimerCallback(function() return true end, 0) end\n"
    "for i = 1, 200 do runThread(function() while true do sleep(0) end end) end";
// The processor time of one script-heavy tick, in microseconds, of the build
// before the cut: the median of five runs of its heavy tick, taken in turns
// with the build after it on a shared, busy machine (single runs 185 to
// 310 us; the build after it 128 to 166 us). Counted by callgrind instead,
// the 3,200 heavy ticks of a BRIMWICK_BENCH_HEAVY_ONLY run took 6,570
// million instructions in Level::update before, 3,708 million after (0.56).
constexpr double heavyBaseline = 291.3;
const char* const heavyBaselineDate = "2026-12-17";
constexpr double heavyGoal = 0.75;
constexpr int heavyRounds = 31;
// Turns of the side-by-side measure.
constexpr int heavyTurns = 5;
const char* const heavyLine = "script-heavy tick (500 timers of interval 0, 200 threads): ";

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

// The median of many short rounds: a round that the machine's other work
// slowed (caches, a shared core) stays an outlier.
double heavyTick(GameContext& context)
{
    Level level(&context, "bench.xml", true);
    run(level, heavyScript);
    tickMicroseconds(level, ticksPerRound); // warm up
    std::vector<double> ticks;
    for (int round = 0; round < heavyRounds; ++round)
        ticks.push_back(tickMicroseconds(level, ticksPerRound));
    return median(ticks);
}

// The heavy tick of the other build, as its bench prints it; 0 when it
// printed none.
double otherHeavyTick(const char* program)
{
    const std::string command = std::string("BRIMWICK_BENCH_HEAVY_ONLY=1 '") + program + "' 2>/dev/null";
    FILE* const output = popen(command.c_str(), "r");
    if (!output) return 0;
    double tick = 0;
    char line[256];
    const std::string prefix = heavyLine;
    while (std::fgets(line, sizeof line, output))
        if (std::string(line).compare(0, prefix.size(), prefix) == 0) tick = std::atof(line + prefix.size());
    pclose(output);
    return tick;
}

void printHeavyRatio(const char* what, double tick, double before)
{
    const double ratio = tick / before;
    std::printf("%s: %.1f us, this build %.1f us: ratio %.3f, goal at most %.2f: %s\n", what, before, tick,
                ratio, heavyGoal, ratio <= heavyGoal ? "holds" : "DOES NOT HOLD");
}

void runHeavy(GameContext& context)
{
    const double tick = heavyTick(context);
    std::printf("%s%.1f us\n", heavyLine, tick);
    printHeavyRatio((std::string("the build before the cut, as measured ") + heavyBaselineDate).c_str(), tick,
                    heavyBaseline);
    const char* const other = std::getenv("BRIMWICK_BENCH_BASELINE");
    if (!other) return;
    std::vector<double> ours, theirs;
    for (int turn = 0; turn < heavyTurns; ++turn) {
        theirs.push_back(otherHeavyTick(other));
        ours.push_back(heavyTick(context));
    }
    if (median(theirs) <= 0) {
        std::printf("%s printed no heavy tick\n", other);
        return;
    }
    printHeavyRatio("the other build side by side (medians of 5 turns)", median(ours), median(theirs));
}

} // namespace

int main()
{
    enterBenchFolder("bench_script_call");
    if (!writeBenchLevel("bench.xml", "<Level name=\"Bench\"><Objects/></Level>")) {
        std::fprintf(stderr, "bench_script_call: cannot write the bench level\n");
        return 1;
    }
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_script_call");
    if (!world) return 1;
    GameContext& context = world->context;
    if (std::getenv("BRIMWICK_BENCH_HEAVY_ONLY")) {
        std::printf("%s%.1f us\n", heavyLine, heavyTick(context));
        return 0;
    }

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

    runHeavy(context);
    return 0;
}
