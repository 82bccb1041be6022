// How long a tick of a level's script work can take, and what the metered
// library costs ordinary scripts.
//
// Hostile ticks. Each hostile script does one thing that costs far more than
// its instructions (long strings built or joined, a million elements moved,
// sorts, long formats, a collector asked to collect at every allocation) in
// a timer that fires every tick; each runs as the script of a headless level
// once in each of a few ticks, and the median and the longest tick are
// printed, timed by the thread's processor time. Beside them, the bare
// budget tick: a timer that only loops, which spends the tick's budget on
// plain instructions. Goals:
// - a tick ended by the budget's charges takes at most 1.25 times the bare
//   budget tick (medians): the charges count what the work really costs;
// - every hostile tick ends within about 100 ms of processor time (at most
//   125 ms: the watchdog's bound, and a quarter of it until its next look).
// The last few cases run single instructions that take long (long strings
// compared, many values unpacked, a large heap collected), which no charge
// sees: the watchdog ends those, so only the second goal applies to them.
//
// Ordinary sorts. Sorts of 100 and of 10,000 numbers and of 10,000 records
// by a field, each in a state of the stock Lua library (luaL_openlibs) and
// in a level's state, alternately, the fastest of several rounds of each.
// Goal: the level's sort takes at most the stock sort's time (1.0 times).
// The calls of the order function that a sort of 100 numbers makes are
// printed beside it for both.
//
// An ordinary tick of script work is printed for comparison.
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
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

enum class Stop
{
    // Ends as any script does, within its budget.
    none,
    // Ended by the budget, by its count or by a charge.
    charged,
    // Ended by the watchdog.
    watched,
};

struct Fixture
{
    const char* what;
    const char* setUp;
    const char* timer;
    Stop stop;
};

const char* const bareTimer = "while true do end";

const Fixture fixtures[] = {
    {"ordinary work", "",
     "local t = {}  for i = 1, 2000 do t[#t + 1] = string.format('%04d', (i * 37) % 2000) end"
     "  table.sort(t)  for i = 1, 100 do table.insert(t, 1, 'a') table.remove(t, 1) end"
     "  local line = string.rep('-', 1000, ' ') .. table.concat(t, ',')",
     Stop::none},
    {"20 x string.rep('x', 5e7)", "", "for i = 1, 20 do local s = string.rep('x', 5e7) end", Stop::charged},
    {"big .. i, 20 MB", "big = string.rep('x', 2e7)", "for i = 1, 1e9 do local s = big .. i end", Stop::charged},
    {"big .. i in a coroutine", "big = string.rep('x', 2e7)",
     "coroutine.wrap(function() for i = 1, 1e9 do local s = big .. i end end)()", Stop::charged},
    {"table.concat of 1e6", "t = {}  for i = 1, 1e6 do t[i] = '' end", "while true do table.concat(t) end",
     Stop::charged},
    {"table.insert(t, 1, x), 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.insert(t, 1, 0) end", Stop::charged},
    {"table.remove(t, 1), 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end", "while true do table.remove(t, 1) end",
     Stop::charged},
    {"table.sort of 1e5", "t = {}  for i = 1, 1e5 do t[i] = (i * 7919) % 100003 end",
     "while true do table.sort(t) for i = 1, 100 do t[i * 997] = i end end", Stop::charged},
    {"table.sort of 1e5, order function", "t = {}  for i = 1, 1e5 do t[i] = (i * 7919) % 100003 end",
     "while true do table.sort(t, function(a, b) return a > b end) end", Stop::charged},
    {"table.sort of 1e5, C order function", "t = {}  for i = 1, 1e5 do t[i] = (i * 7919) % 100003 end",
     "while true do table.sort(t, rawequal) end", Stop::charged},
    {"table.sort of 1e6", "t = {}  for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "while true do table.sort(t) end", Stop::charged},
    {"table.sort of 1e6, order function", "t = {}  for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "while true do table.sort(t, function(a, b) return a > b end) end", Stop::charged},
    {"string.format of a 10 MB format", "f = string.rep('%%', 5e6)", "while true do string.format(f) end",
     Stop::charged},
    {"string.format('%q') of 10 MB", "big = string.rep('x', 1e7)", "while true do string.format('%q', big) end",
     Stop::charged},
    {"string.format('%99.99f', 1e308)", "", "while true do string.format('%99.99f', 1e308) end",
     Stop::charged},
    {"format of 1e5 x '%99.99f'", "f = string.rep('%99.99f', 1e5)  args = {}  for i = 1, 1e5 do args[i] = 1e308 end",
     "while true do string.format(f, table.unpack(args)) end", Stop::charged},
    {"collector at every allocation, 60 MB", "t = {}  for i = 1, 1e6 do t[i] = {} end"
     "  collectgarbage('setpause', 0)  collectgarbage('setstepmul', 2^30)",
     "while true do local x = {} end", Stop::charged},
    {"allocation, 60 MB heap, collector as it starts", "t = {}  for i = 1, 1e6 do t[i] = {} end",
     "while true do local x = {} end", Stop::charged},
    {"collectgarbage() of 1e6 tables", "t = {}  for i = 1, 1e6 do t[i] = {} end",
     "while true do collectgarbage() end", Stop::charged},
    {"table.foreachi of 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end",
     "while true do table.foreachi(t, function() end) end", Stop::charged},
    {"table.maxn of 1e6", "t = {}  for i = 1, 1e6 do t[i] = i end", "while true do table.maxn(t) end",
     Stop::charged},
    {"a == b, two equal 10 MB strings", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local same = a == b end", Stop::watched},
    {"a < b, two equal 10 MB strings", "a = string.rep('x', 1e7)  b = string.rep('x', 1e7)",
     "while true do local less = a < b end", Stop::watched},
    {"select('#', table.unpack(t)), 5e5", "t = {}  for i = 1, 5e5 do t[i] = i end",
     "while true do select('#', table.unpack(t)) end", Stop::watched},
    {"math.max(table.unpack(t)), 5e5", "t = {}  for i = 1, 5e5 do t[i] = i end",
     "while true do math.max(table.unpack(t)) end", Stop::watched},
    {"string.byte of 1e6", "big = string.rep('x', 1e6)", "while true do string.byte(big, 1, -1) end",
     Stop::watched},
};

constexpr int ticks = 7;
constexpr double chargedGoal = 1.25;
constexpr double tickGoalMs = 125;

bool prepareFolder()
{
    enterBenchFolder("bench_script_tick");
    return writeBenchLevel("bench.xml", "<Level name=\"Bench\"><Objects/></Level>");
}

struct TickTimes
{
    double longest;
    double median;
};

// Runs the timer once in each of a few ticks of a fresh level: a timer that
// fails is dropped, so it is added again before every tick.
TickTimes timeTicks(GameContext& context, const char* what, const std::string& setUp, const std::string& timer)
{
    Level level(&context, "bench.xml", true);
    lua_State* const state = level.getScriptState();
    ScriptManager::inst().executeString(setUp + "  ready = true", state);
    lua_getglobal(state, "ready");
    if (!lua_toboolean(state, -1)) std::printf("(%s: the set-up failed)\n", what);
    lua_pop(state, 1);
    const std::string addTimer = "level:addTimerCallback(function() " + timer + " return false end, 0)";
    double times[ticks];
    for (double& time : times) {
        ScriptManager::inst().executeString(addTimer, state);
        const double start = threadMilliseconds();
        level.update();
        time = threadMilliseconds() - start;
    }
    std::sort(times, times + ticks);
    return {times[ticks - 1], times[ticks / 2]};
}

const char* verdict(bool holds)
{
    return holds ? "holds" : "DOES NOT HOLD";
}

// The ordinary sorts: a set-up that makes `copies` fresh tables to sort, and
// the chunk that sorts the next `batch` of them.
struct SortCase
{
    const char* what;
    const char* setUp;
    int batches;
};

const char* const sortPrelude = R"LUA(
function make(n, records)
  local t = {}
  for i = 1, n do
    local v = (i * 7919) % 100003
    t[i] = records and {key = v, name = 'r' .. i} or v
  end
  return t
end
function byKey(a, b) return a.key < b.key end
copies = {}
function prepare(count, n, records)
  for c = 1, count do copies[c] = make(n, records) end
  nextCopy = 1
end
function sortNext(batch, order)
  for c = nextCopy, nextCopy + batch - 1 do table.sort(copies[c], order) end
  nextCopy = nextCopy + batch
end
)LUA";

struct SortRun
{
    const char* what;
    const char* prepare;
    const char* sortBatch;
    int batches;
};

const SortRun sortRuns[] = {
    {"100 numbers", "prepare(4000, 100, false)", "sortNext(200)", 20},
    {"10,000 numbers", "prepare(40, 10000, false)", "sortNext(2)", 20},
    {"10,000 records by a field", "prepare(20, 10000, true)", "sortNext(1, byKey)", 20},
};

// Runs Lua text in a state, by the runtime (ours) or plainly (stock).
class Runner
{
public:
    explicit Runner(lua_State* state, bool ours) : state(state), ours(ours) {}

    void run(const std::string& code) const
    {
        if (ours) return ScriptManager::inst().executeString(code, state);
        if (luaL_dostring(state, code.c_str()) != LUA_OK) {
            std::printf("(stock: %s)\n", lua_tostring(state, -1));
            lua_pop(state, 1);
        }
        lua_settop(state, 0);
    }

    // Processor time of the run's sorts, in ms.
    double timeSorts(const SortRun& sorts) const
    {
        run(sorts.prepare);
        const double start = threadMilliseconds();
        for (int batch = 0; batch < sorts.batches; ++batch)
            run(sorts.sortBatch);
        return threadMilliseconds() - start;
    }

    double number(const char* global) const
    {
        lua_getglobal(state, global);
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

private:
    lua_State* const state;
    const bool ours;
};

bool benchOrdinarySorts()
{
    lua_State* const stockState = luaL_newstate();
    luaL_openlibs(stockState);
    lua_State* const ourState = ScriptManager::inst().createState();
    const Runner stock(stockState, false);
    const Runner ours(ourState, true);
    stock.run(sortPrelude);
    ours.run(sortPrelude);

    const char* const countCalls = "calls = 0  local t = make(100)"
                                   "  table.sort(t, function(a, b) calls = calls + 1 return a < b end)";
    stock.run(countCalls);
    ours.run(countCalls);
    std::printf("\nordinary sorts, the level's against the stock library's (fastest of 5 rounds)\n");
    std::printf("order function calls sorting 100 numbers: level %.0f, stock %.0f\n", ours.number("calls"),
                stock.number("calls"));
    std::printf("%-28s %10s %10s %7s  %s\n", "sort", "level ms", "stock ms", "ratio", "goal <= 1.0x");
    bool allHold = true;
    constexpr int rounds = 5;
    for (const SortRun& sorts : sortRuns) {
        double best[2] = {1e30, 1e30};
        for (int round = 0; round < rounds; ++round) {
            best[0] = std::min(best[0], ours.timeSorts(sorts));
            best[1] = std::min(best[1], stock.timeSorts(sorts));
        }
        const double ratio = best[0] / best[1];
        allHold = allHold && ratio <= 1.0;
        std::printf("%-28s %10.1f %10.1f %6.2fx  %s\n", sorts.what, best[0], best[1], ratio, verdict(ratio <= 1.0));
    }
    ScriptManager::inst().closeState(ourState);
    lua_close(stockState);
    return allHold;
}

} // namespace

int main()
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_script_tick: cannot write the bench level\n");
        return 1;
    }
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_script_tick");
    if (!world) return 1;
    GameContext& context = world->context;

    std::printf("tick budget %lld units, %lld bytes a unit\n", ScriptManager::tickBudget,
                WorkPrices::bytesPerUnit);
    const TickTimes bare = timeTicks(context, "bare budget tick", "", bareTimer);
    std::printf("bare budget tick (%s): longest %.1f ms, median %.1f ms\n\n", bareTimer, bare.longest, bare.median);
    std::printf("%-38s %10s %10s %8s  %s\n", "script", "longest ms", "median ms", "x bare", "goal");

    double worstCharged = 0;
    double worstTick = 0;
    for (const Fixture& fixture : fixtures) {
        const TickTimes times = timeTicks(context, fixture.what, fixture.setUp, fixture.timer);
        const double ratio = times.median / bare.median;
        std::string goal;
        if (fixture.stop == Stop::charged) {
            worstCharged = std::max(worstCharged, ratio);
            goal = std::string("<= 1.25x bare: ") + verdict(ratio <= chargedGoal);
        } else if (fixture.stop == Stop::watched) {
            goal = std::string("<= 125 ms: ") + verdict(times.longest <= tickGoalMs);
        } else {
            goal = "(ordinary)";
        }
        if (fixture.stop != Stop::none) worstTick = std::max(worstTick, times.longest);
        std::printf("%-38s %10.1f %10.1f %7.2fx  %s\n", fixture.what, times.longest, times.median, ratio,
                    goal.c_str());
    }
    std::printf("goal: a tick ended by the budget's charges within 1.25x the bare budget tick, the worst %.2fx: %s\n",
                worstCharged, verdict(worstCharged <= chargedGoal));
    std::printf("goal: every hostile script's tick within about 100 ms (<= 125 ms), the longest %.1f ms: %s\n",
                worstTick, verdict(worstTick <= tickGoalMs));
    const bool sortsHold = benchOrdinarySorts();
    std::printf("goal: ordinary sorts at most 1.0x the stock library's: %s\n", verdict(sortsHold));
    return 0;
}
