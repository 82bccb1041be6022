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

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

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

// How many times slower than the plain build this one runs the script work
// that allocates, the slowest kind: the address sanitizer's allocator about
// 25 times, valgrind's memcheck about 50.
long long slowdown()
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

long long milliseconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

} // namespace

// Looks at the running call from a thread of its own, a few times within
// the tick bound. Setting a thread's count hook is the one thing that may be
// done to a Lua thread while it runs (Lua's own interpreter does it from a
// signal handler); the hook, on the script's thread, then spends the budget.
// Once the time is up, the hook is set again at every look, in case the
// running instruction wrote its own count over it.
class ScriptBudget::Watchdog
{
public:
    explicit Watchdog(std::atomic<bool>& timeUp)
        : timeUp(timeUp), factor(slowdown()), interval(tickTimeBound * factor / 4), thread([this] { watch(); })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // An outermost call starts on the calling thread's Lua thread, with
    // bound milliseconds of processor time.
    void start(lua_State* on, long long bound)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        timeUp = false;
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return;
        running = on;
        startedAt = milliseconds(clock);
        callBound = bound * factor;
    }

    // The running call goes on on this Lua thread; null once it has ended.
    void runsOn(lua_State* on)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        running = on;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(interval));
            if (!running || milliseconds(clock) - startedAt < callBound) continue;
            timeUp = true;
            lua_sethook(running, ScriptBudget::countHook, LUA_MASKCOUNT, 1);
        }
    }

    std::atomic<bool>& timeUp;
    const long long factor;
    const long long interval;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    lua_State* running = nullptr;
    clockid_t clock{};
    long long startedAt = 0;
    long long callBound = 0;
    std::thread thread; // last: it starts watching at once
};

ScriptBudget::ScriptBudget(Reporter reportSpent) : reportSpent(std::move(reportSpent))
{
    assert(!hooked);
    hooked = this;
    watchdog = std::make_unique<Watchdog>(timeUp);
}

ScriptBudget::~ScriptBudget()
{
    watchdog.reset();
    hooked = nullptr;
}

ScriptBudget::Scope::Scope(ScriptBudget& budget, lua_State* thread, bool tickWork) : budget(budget)
{
    if (budget.callDepth++ == 0) {
        budget.left = instructionBudget;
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
    if (budget.callDepth == 1)
        budget.watchdog->start(thread, budget.tick ? tickTimeBound : callTimeBound);
    else
        budget.watchdog->runsOn(thread);
}

ScriptBudget::Scope::~Scope()
{
    budget.threads.pop_back();
    budget.watchdog->runsOn(budget.threads.empty() ? nullptr : budget.threads.back());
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
    watchdog->runsOn(coroutine);
}

void ScriptBudget::leave()
{
    threads.pop_back();
    watchdog->runsOn(threads.empty() ? nullptr : threads.back());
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
