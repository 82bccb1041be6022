#include "ScriptBudget.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "MainThread.h"

#include <lua.hpp>

namespace {

// Instructions between two looks at the budget.
constexpr int hookInterval = 1000;

const char* const spentMessage = "Rechenzeit \xFC"
                                 "berschritten";

// Allocated bytes charged at once.
constexpr std::size_t allocationBatch = 64 * 1024;

// The budget whose count hook the threads run; there is one.
ScriptBudget* hooked = nullptr;

// How often the watchdog looks at the running call, in milliseconds.
constexpr long long watchInterval = ScriptBudget::tickTimeBound / 4;

long long threadMilliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

} // namespace

// Looks at the running call from a thread of its own. Setting a thread's
// count hook is the one thing that Lua allows while that thread runs; the
// hook, on the script's own thread, then spends the budget.
struct ScriptBudget::Watchdog
{
    explicit Watchdog(ScriptBudget& budget) : budget(budget), thread([this] { watch(); }) {}

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_one();
        thread.join();
    }

    // The thread that the running call runs on now, or null between calls.
    // A new call runs for at most bound milliseconds.
    void runs(lua_State* innermost, long long bound = 0)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        running = innermost;
        if (bound == 0) return;
        ++call;
        callBound = bound;
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0) running = nullptr;
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        unsigned long long seenCall = 0;
        long long seenAt = 0;
        while (!stop) {
            wake.wait_for(lock, std::chrono::milliseconds(watchInterval));
            if (!running) continue;
            const long long now = threadMilliseconds(clock);
            // A call is timed from the first look that sees it.
            if (call != seenCall) {
                seenCall = call;
                seenAt = now;
            } else if (now - seenAt >= callBound) {
                budget.timeUp = true;
                lua_sethook(running, countHook, LUA_MASKCOUNT, 1);
            }
        }
    }

    ScriptBudget& budget;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    lua_State* running = nullptr;
    // Counts the outermost calls.
    unsigned long long call = 0;
    long long callBound = 0;
    clockid_t clock{};
    std::thread thread;
};

ScriptBudget::ScriptBudget(Reporter reportSpent) : reportSpent(std::move(reportSpent))
{
    assert(!hooked);
    hooked = this;
    watchdog = std::make_unique<Watchdog>(*this);
}

ScriptBudget::~ScriptBudget()
{
    watchdog.reset();
    hooked = nullptr;
}

ScriptBudget::Scope::Scope(ScriptBudget& budget, lua_State* thread, bool tickWork) : budget(budget)
{
    const bool outermost = budget.callDepth++ == 0;
    if (outermost) {
        budget.left = instructionBudget;
        budget.timeUp = false;
        budget.budgetSpent = false;
        budget.unchargedBytes = 0;
        budget.tick = nullptr;
        if (tickWork) {
            const auto found = budget.tickBudgets.find(mainThreadOf(thread));
            if (found != budget.tickBudgets.end()) budget.tick = &found->second;
        }
    }
    budget.hook(thread);
    budget.threads.push_back(thread);
    if (outermost)
        budget.watchdog->runs(thread, budget.tick ? tickTimeBound : callTimeBound);
    else
        budget.watchdog->runs(thread);
}

ScriptBudget::Scope::~Scope()
{
    budget.threads.pop_back();
    budget.watchdog->runs(budget.threads.empty() ? nullptr : budget.threads.back());
    if (--budget.callDepth > 0) return;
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

void ScriptBudget::hook(lua_State* thread) const
{
    // Setting the hook again would restart its count; a script that calls
    // into the program every few hundred instructions would then never be
    // counted at all.
    const int interval = budgetSpent ? 1 : hookInterval;
    if (lua_gethook(thread) != countHook || lua_gethookcount(thread) != interval)
        lua_sethook(thread, countHook, LUA_MASKCOUNT, interval);
}

void ScriptBudget::enter(lua_State* coroutine)
{
    hook(coroutine);
    threads.push_back(coroutine);
    watchdog->runs(coroutine);
}

void ScriptBudget::leave()
{
    threads.pop_back();
    watchdog->runs(threads.empty() ? nullptr : threads.back());
}

void ScriptBudget::beginTick(lua_State* state)
{
    if (!state) return;
    lua_State* const main = mainThreadOf(state);
    if (main) tickBudgets[main] = TickBudget();
}

bool ScriptBudget::tickSpent(lua_State* state) const
{
    if (callDepth > 0 || tickBudgets.empty()) return false;
    const auto found = tickBudgets.find(mainThreadOf(state));
    return found != tickBudgets.end() && found->second.spent;
}

void ScriptBudget::forget(lua_State* state)
{
    const auto found = tickBudgets.find(state);
    if (found == tickBudgets.end()) return;
    if (tick == &found->second) tick = nullptr;
    tickBudgets.erase(found);
}

void ScriptBudget::countHook(lua_State* thread, lua_Debug*)
{
    ScriptBudget* const budget = hooked;
    if (!budget || budget->callDepth == 0) return;
    if (!budget->budgetSpent && budget->spend(thread, lua_gethookcount(thread))) return;
    lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    // Level 0 inside a hook is the function that was running.
    luaL_where(thread, 0);
    lua_pushstring(thread, spentMessage);
    lua_concat(thread, 2);
    lua_error(thread);
}

bool ScriptBudget::spend(lua_State* thread, long long units)
{
    if (timeUp) units = std::max(left, tick ? tick->left : 0);
    left -= units;
    bool tickOut = false;
    if (tick) {
        tick->left -= units;
        tickOut = tick->left <= 0;
    }
    if (left > 0 && !tickOut) return true;
    if (tickOut) tick->spent = true;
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
    if (unchargedBytes < allocationBatch) return;
    const long long units = static_cast<long long>(unchargedBytes / bytesPerUnit);
    unchargedBytes %= bytesPerUnit;
    // Which thread allocates is not known here; every thread the call runs
    // on stops at its next instruction.
    spend(nullptr, units);
}

bool ScriptBudget::affords(std::size_t bytes)
{
    // Small allocations always go through: the error of a spent budget
    // needs a few itself.
    if (callDepth == 0 || bytes < allocationBatch) return true;
    const long long units = static_cast<long long>(bytes / bytesPerUnit);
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
