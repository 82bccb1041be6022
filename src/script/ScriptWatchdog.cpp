#include "ScriptWatchdog.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

// The script's thread tells the watchdog only where each outermost call
// starts and ends (WatchedCall::call) and which tick the call draws on; the
// watchdog reads the script thread's processor clock itself, every
// lookInterval.
//
// A call is timed from the watchdog's first look at it: it may have run up
// to one interval before, which the bound of a call, far above what a spent
// budget of ordinary work takes, does not need.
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
// A call out of time is only marked (WatchedCall::expired). The Lua threads
// that a call runs on may end and be freed at any moment while it runs, and
// their hooks are the interpreter's own fields: the script's thread looks
// at the mark in its own hook and stops the script there.

namespace {

// The processor time of the thread whose clock this is, in nanoseconds.
long long nanoseconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

} // namespace

ScriptWatchdog::ScriptWatchdog(WatchedCall& watched, long long callBound, long long tickBound,
                               long long lookInterval)
    : watched(watched), callBound(callBound), tickBound(tickBound), lookInterval(lookInterval),
      thread([this] { watch(); })
{
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void ScriptWatchdog::watchThisThread()
{
    clockid_t own{};
    if (pthread_getcpuclockid(pthread_self(), &own) != 0) return;
    const std::lock_guard<std::mutex> lock(mutex);
    scriptClock = own;
    restart();
}

void ScriptWatchdog::watchWith(Clock clock)
{
    const std::lock_guard<std::mutex> lock(mutex);
    drivenClock = std::move(clock);
    restart();
}

void ScriptWatchdog::watch()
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

long long ScriptWatchdog::now() const
{
    if (drivenClock) return drivenClock();
    return scriptClock ? nanoseconds(*scriptClock) : 0;
}

void ScriptWatchdog::look()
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
    if (time - callStart >= callBound || (tick != 0 && tickUsed >= tickBound))
        watched.expired.store(call, std::memory_order_release);
}

// The watchdog runs beside the interpreter; were it to call into Lua, it
// would read what the script's thread is freeing.
#if defined(LUA_VERSION_NUM) || defined(lua_h)
#error "the script watchdog must not see Lua"
#endif
