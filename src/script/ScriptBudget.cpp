#include "ScriptBudget.h"

#include <algorithm>
#include <cassert>
#include <utility>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

#include "MainThread.h"
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

// Instructions between two looks at the budget.
constexpr int hookInterval = 1000;

const char* const spentMessage = "Rechenzeit \xFC"
                                 "berschritten";

// The budget whose count hook the threads run; there is one.
ScriptBudget* hooked = nullptr;

// Whether the hook of the running call also runs as functions return. A
// tick's callback is mostly over in a few instructions, and a hook at its
// return would cost it more than the watchdog may: its returns are watched
// once it has run an interval's worth of instructions, and a short one that
// the watchdog finds out of time has its tick spent as it ends.
bool returnsWatched = false;

} // namespace

// The address sanitizer's allocator runs the script work that allocates, the
// slowest kind, about 25 times slower; valgrind's memcheck about 50.
long long ScriptBudget::slowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 25;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 25;
#endif
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return 50;
#endif
    return 1;
}

namespace {

constexpr long long nanosecondsPerMillisecond = 1'000'000;

// How long the instructions between two looks of the hook at the watchdog's
// mark may take before the hook looks more often: a script that stops a
// millisecond or so after its time is up has not run long.
constexpr std::chrono::steady_clock::duration lookGap = std::chrono::milliseconds(1);

} // namespace

ScriptBudget::ScriptBudget(Reporter reportSpent) : reportSpent(std::move(reportSpent)), interval(hookInterval)
{
    assert(!hooked);
    hooked = this;
    setWatched(true);
}

ScriptBudget::~ScriptBudget()
{
    watchdog.reset();
    hooked = nullptr;
}

void ScriptBudget::watchWith(Clock clock)
{
    drivenClock = clock;
    if (watchdog) watchdog->watchWith(std::move(clock));
}

void ScriptBudget::setWatched(bool on)
{
    if (on == static_cast<bool>(watchdog)) return;
    interval = hookInterval;
    if (!on) {
        watchdog.reset();
        return;
    }
    const long long factor = slowdown();
    watchdog = std::make_unique<ScriptWatchdog>(watched, callTimeBound * factor * nanosecondsPerMillisecond,
                                                tickTimeBound * factor * nanosecondsPerMillisecond,
                                                tickTimeBound * factor / 20);
    clockKnown = false;
    if (drivenClock) watchdog->watchWith(drivenClock);
}

ScriptBudget::Scope::Scope(ScriptBudget& budget, lua_State* thread, bool tickWork, lua_State* main)
    : budget(budget)
{
    if (budget.callDepth++ == 0) {
        budget.left = instructionBudget;
        budget.budgetSpent = false;
        budget.unchargedBytes = 0;
        budget.tick = nullptr;
        if (tickWork) {
            const auto found = budget.tickBudgets.find(main ? main : mainThreadOf(thread));
            if (found != budget.tickBudgets.end()) budget.tick = &found->second;
        }
        returnsWatched = !tickWork;
        budget.startCall();
    }
    budget.hook(thread);
    budget.threads.push_back(thread);
    if (!budget.budgetSpent) budget.spend(thread, WorkPrices::call);
}

ScriptBudget::Scope::~Scope()
{
    budget.threads.pop_back();
    if (--budget.callDepth > 0) return;
    if (!budget.budgetSpent && budget.tick && budget.watchdog &&
        budget.watched.expired.load(std::memory_order_relaxed) == budget.call)
        budget.spend(nullptr, std::max(budget.left, budget.tick->left));
    budget.endCall();
    const bool tickSpent = budget.tick && budget.tick->spent;
    budget.tick = nullptr;
    if (!budget.budgetSpent) return;
    budget.budgetSpent = false;
    if (!budget.reportSpent) return;
    if (tickSpent)
        budget.reportSpent("SCRIPT ERROR: Skripte wegen zu langer Laufzeit bis zum n\xE4"
                           "chsten Takt angehalten!\n");
    else
        budget.reportSpent("SCRIPT ERROR: Skript wegen zu langer Laufzeit abgebrochen!\n");
}

void ScriptBudget::startCall()
{
    if (!watchdog) return;
    if (!clockKnown) {
        // The first call tells the watchdog which thread runs the scripts.
        watchdog->watchThisThread();
        clockKnown = true;
    }
    // The tick first, then the call's number: the watchdog reads them the
    // other way round, and takes the tick only when the number has not
    // changed meanwhile.
    watched.tick.store(tick ? tick->serial : 0, std::memory_order_release);
    call = watched.call.load(std::memory_order_relaxed) + 1;
    watched.call.store(call, std::memory_order_release);
}

void ScriptBudget::endCall()
{
    if (watchdog) watched.call.store(call + 1, std::memory_order_release);
}

void ScriptBudget::hook(lua_State* thread) const
{
    // Setting the hook again would restart its count; a script that calls
    // into the program every few hundred instructions would then never be
    // counted at all.
    const int count = budgetSpent ? 1 : interval;
    const int mask = hookMask();
    if (lua_gethook(thread) != countHook || lua_gethookcount(thread) != count ||
        lua_gethookmask(thread) != mask)
        lua_sethook(thread, countHook, mask, count);
}

int ScriptBudget::hookMask() const
{
    // A function of the program or of a library can run long without an
    // instruction (a long string's bytes, a large table unpacked); the hook
    // looks at the watchdog's mark as soon as it returns.
    return watchdog && returnsWatched ? LUA_MASKCOUNT | LUA_MASKRET : LUA_MASKCOUNT;
}

int ScriptBudget::nextInterval()
{
    if (!watchdog) return hookInterval;
    // Instructions that take long (two long strings compared) would keep
    // the hook from looking for far longer than the watchdog's bounds allow
    // to go over: the hook counts fewer of them while they do, more again
    // once they are quick. The clock only paces the looks; whether the time
    // is up is the watchdog's to say.
    const auto now = std::chrono::steady_clock::now();
    const auto gap = now - lastLook;
    const bool sameCall = lastLookCall == call;
    lastLook = now;
    lastLookCall = call;
    if (!sameCall) return interval;
    if (gap > lookGap) {
        const auto perInstruction = gap / interval + std::chrono::steady_clock::duration(1);
        interval = static_cast<int>(std::clamp<long long>(lookGap / perInstruction, 1, hookInterval));
    } else if (gap < lookGap / 4 && interval < hookInterval)
        interval = std::min(hookInterval, interval * 2);
    return interval;
}

void ScriptBudget::enter(lua_State* coroutine)
{
    hook(coroutine);
    threads.push_back(coroutine);
}

void ScriptBudget::leave()
{
    threads.pop_back();
}

void ScriptBudget::beginTick(lua_State* state)
{
    if (!state) return;
    lua_State* const main = mainThreadOf(state);
    if (!main) return;
    TickBudget& budget = tickBudgets[main];
    if (budget.spent) --spentTicks;
    budget = TickBudget{tickBudget, false, ++tickSerials};
}

bool ScriptBudget::spentTickOf(lua_State* state) const
{
    const auto found = tickBudgets.find(mainThreadOf(state));
    return found != tickBudgets.end() && found->second.spent;
}

void ScriptBudget::forget(lua_State* state)
{
    const auto found = tickBudgets.find(state);
    if (found == tickBudgets.end()) return;
    if (tick == &found->second) tick = nullptr;
    if (found->second.spent) --spentTicks;
    tickBudgets.erase(found);
}

void ScriptBudget::countHook(lua_State* thread, lua_Debug* event)
{
    ScriptBudget* const budget = hooked;
    if (!budget || budget->callDepth == 0) return;
    if (event->event != LUA_HOOKCOUNT) {
        // Out of time: the next instruction stops the script, where the
        // error can name the line.
        if (!budget->budgetSpent && budget->timeUp()) budget->spend(thread, 0);
        return;
    }
    const int count = lua_gethookcount(thread);
    // Paced also by the look that finds the time up: the next call of the
    // same kind is then looked at often enough from its start.
    const int next = budget->nextInterval();
    returnsWatched = true;
    if (!budget->budgetSpent && budget->spend(thread, count)) {
        // Set to every instruction for a call that has ended since, or
        // another interval by now.
        const int mask = budget->hookMask();
        if (count != next || lua_gethookmask(thread) != mask) lua_sethook(thread, countHook, mask, next);
        return;
    }
    lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    // Level 0 inside a hook is the function that was running.
    luaL_where(thread, 0);
    lua_pushstring(thread, spentMessage);
    lua_concat(thread, 2);
    lua_error(thread);
}

bool ScriptBudget::spend(lua_State* thread, long long units)
{
    if (timeUp()) units = std::max(left, tick ? tick->left : 0);
    left -= units;
    bool tickOut = false;
    if (tick) {
        tick->left -= units;
        tickOut = tick->left <= 0;
    }
    if (left > 0 && !tickOut) return true;
    if (tickOut && !tick->spent) {
        tick->spent = true;
        ++spentTicks;
    }
    budgetSpent = true;
    // From now on at every instruction, on every thread that the call runs
    // on: a script that catches the error with pcall, or that started the
    // thread which failed, gets it again at once.
    for (lua_State* const running : threads)
        lua_sethook(running, countHook, LUA_MASKCOUNT, 1);
    if (thread) lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    return false;
}

bool ScriptBudget::charge(lua_State* thread, long long units)
{
    if (callDepth == 0) return true;
    return !budgetSpent && spend(thread, units);
}

void ScriptBudget::chargeAllocation(std::size_t bytes)
{
    if (callDepth == 0 || budgetSpent) return;
    unchargedBytes += bytes;
    if (unchargedBytes < WorkPrices::allocationBatch) return;
    const long long units = static_cast<long long>(unchargedBytes / WorkPrices::bytesPerUnit);
    unchargedBytes %= WorkPrices::bytesPerUnit;
    // Which thread allocates is not known here; every thread the call runs
    // on stops at its next instruction.
    spend(nullptr, units);
}

bool ScriptBudget::affords(std::size_t bytes)
{
    // Small allocations always go through: the error of a spent budget
    // needs a few itself.
    if (callDepth == 0 || bytes < WorkPrices::allocationBatch) return true;
    const long long units = static_cast<long long>(bytes / WorkPrices::bytesPerUnit);
    const long long available = tick ? std::min(left, tick->left) : left;
    if (!budgetSpent && units < available) return true;
    if (!budgetSpent) spend(nullptr, available);
    return false;
}

int ScriptBudget::raiseSpent(lua_State* thread)
{
    // Level 1 in a C function is the script that called it.
    luaL_where(thread, 1);
    lua_pushstring(thread, spentMessage);
    lua_concat(thread, 2);
    return lua_error(thread);
}
