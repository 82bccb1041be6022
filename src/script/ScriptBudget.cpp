#include "ScriptBudget.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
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

// The processor time of the thread whose clock this is, in nanoseconds.
long long nanoseconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

constexpr long long nanosecondsPerMillisecond = 1'000'000;

} // namespace

// Watches the script's thread from a thread of its own. The script's thread
// tells it only where each outermost call starts and ends (Watched::call),
// which tick the call draws on and which Lua thread it runs on; the watchdog
// reads the script thread's processor clock itself, every lookInterval.
//
// A call is timed from the watchdog's first look at it: it may have run up
// to one interval before, which the bound of a call, far above what a
// spent budget of ordinary work takes, does not need.
//
// The time of a tick's script work is sampled: at each look that finds the
// script's thread inside tick work, the processor time that the thread has
// used since the look before is taken to be that tick's script work. A look
// falls inside script work about as often as the thread spends its time
// there, so on average this is the time the work took, whatever the number
// and the length of the calls; no single look can add more than an interval
// of time. Timing from the first look alone would miss every call shorter
// than an interval, which a level can make by the thousand; only the
// script's own calls are counted, never the physics or the drawing between
// them, since a look outside calls adds nothing. It is processor time, so a
// loaded machine, which gives the thread less of it, never trips it.
//
// Setting a thread's count hook is the one thing that may be done to a Lua
// thread while another thread runs it (Lua's own interpreter does it from a
// signal handler); the hook, on the script's thread, then spends the budget.
// Once the time is up, the hook is set again at every look, in case the
// running instruction wrote its own count over it.
//
// The Lua thread that the script's thread publishes may end, and be freed,
// as soon as the script moves on from it. The watchdog therefore announces
// the thread it is about to hook (Watched::hooking), looks again that it is
// still the running one, and only then sets the hook; the state's allocator
// does not free a block that holds an announced thread until the hook is
// set (ScriptBudget::freeing). Publishing, announcing and both looks are
// sequentially consistent: either the watchdog sees that the script has
// moved on, or the allocator sees the announcement.
class ScriptBudget::Watchdog
{
public:
    explicit Watchdog(Watched& watched)
        : watched(watched), factor(slowdown()), lookInterval(tickTimeBound * factor / 20),
          callBound(callTimeBound * factor * nanosecondsPerMillisecond),
          tickBound(tickTimeBound * factor * nanosecondsPerMillisecond), thread([this] { watch(); })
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

    // The processor clock of the calling thread, which is the script's.
    void watchThisThread()
    {
        clockid_t own{};
        if (pthread_getcpuclockid(pthread_self(), &own) != 0) return;
        const std::lock_guard<std::mutex> lock(mutex);
        scriptClock = own;
        restart();
    }

    void watchWith(Clock clock)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        drivenClock = std::move(clock);
        restart();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            // Between calls for a while, it looks less often; the first look
            // after such a wait only takes the time.
            const bool idle = idleLooks >= 20;
            wake.wait_for(lock, std::chrono::milliseconds(idle ? 10 * lookInterval : lookInterval));
            if (stopping) break;
            if (idle) restart();
            look();
        }
    }

    // The next look takes the time without adding any of it to a tick.
    void restart() { sampled = false; }

    long long now() const
    {
        if (drivenClock) return drivenClock();
        return scriptClock ? nanoseconds(*scriptClock) : 0;
    }

    void look()
    {
        const long long time = now();
        const long long used = sampled ? std::max(0LL, time - lastTime) : 0;
        lastTime = time;
        sampled = true;

        const unsigned long call = watched.call.load(std::memory_order_acquire);
        const unsigned long tick = watched.tick.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((call & 1) == 0 || watched.call.load(std::memory_order_relaxed) != call) {
            // Outside calls, or between two: nothing of it was a tick's.
            idleLooks = call == lastCall ? idleLooks + 1 : 0;
            lastCall = call;
            return;
        }
        idleLooks = 0;
        if (call != lastCall) {
            lastCall = call;
            callStart = time;
        }
        if (tick != 0) {
            if (tick != lastTick) {
                lastTick = tick;
                tickUsed = 0;
            }
            tickUsed += used;
        }
        const bool out = time - callStart >= callBound || (tick != 0 && tickUsed >= tickBound);
        if (out) watched.expired.store(call);
        if (watched.expired.load() == call) hookRunning(call);
    }

    void hookRunning(unsigned long call)
    {
        lua_State* const running = watched.running.load();
        if (!running) return;
        watched.hooking.store(running);
        if (watched.running.load() == running && watched.call.load() == call)
            lua_sethook(running, ScriptBudget::countHook, LUA_MASKCOUNT, 1);
        watched.hooking.store(nullptr);
    }

    Watched& watched;
    const long long factor;
    const long long lookInterval; // milliseconds
    const long long callBound;    // nanoseconds
    const long long tickBound;    // nanoseconds
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::optional<clockid_t> scriptClock;
    Clock drivenClock;
    bool sampled = false;
    long long lastTime = 0;
    int idleLooks = 0;
    unsigned long lastCall = 0;
    long long callStart = 0;
    unsigned long lastTick = 0;
    long long tickUsed = 0;
    std::thread thread; // last: it starts watching at once
};

ScriptBudget::ScriptBudget(Reporter reportSpent) : reportSpent(std::move(reportSpent))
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
    watched.running.store(nullptr);
    if (!on) {
        watchdog.reset();
        return;
    }
    watchdog = std::make_unique<Watchdog>(watched);
    clockKnown = false;
    if (drivenClock) watchdog->watchWith(drivenClock);
}

void ScriptBudget::awaitHooked(const void* block, std::size_t size) const
{
    const char* const begin = static_cast<const char*>(block);
    for (;;) {
        const char* const at = reinterpret_cast<const char*>(watched.hooking.load());
        if (!at || at < begin || at >= begin + size) return;
        std::this_thread::yield();
    }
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
        budget.startCall();
    }
    budget.hook(thread);
    budget.threads.push_back(thread);
    budget.publishRunning(thread);
    if (!budget.budgetSpent) budget.spend(thread, WorkPrices::call);
}

ScriptBudget::Scope::~Scope()
{
    budget.threads.pop_back();
    budget.publishRunning(budget.threads.empty() ? nullptr : budget.threads.back());
    if (--budget.callDepth > 0) return;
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
    const int interval = budgetSpent ? 1 : hookInterval;
    if (lua_gethook(thread) != countHook || lua_gethookcount(thread) != interval)
        lua_sethook(thread, countHook, LUA_MASKCOUNT, interval);
}

void ScriptBudget::enter(lua_State* coroutine)
{
    hook(coroutine);
    threads.push_back(coroutine);
    publishRunning(coroutine);
}

void ScriptBudget::leave()
{
    threads.pop_back();
    publishRunning(threads.empty() ? nullptr : threads.back());
}

void ScriptBudget::beginTick(lua_State* state)
{
    if (!state) return;
    lua_State* const main = mainThreadOf(state);
    if (main) tickBudgets[main] = TickBudget{tickBudget, false, ++tickSerials};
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
    const int count = lua_gethookcount(thread);
    if (!budget->budgetSpent && budget->spend(thread, count)) {
        // Set to every instruction by the watchdog for a call that has
        // ended since, or for another thread.
        if (count != hookInterval) lua_sethook(thread, countHook, LUA_MASKCOUNT, hookInterval);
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
