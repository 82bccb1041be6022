#pragma once

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "ScriptBudget.h"
#include "ScriptManager.h"

#include <lua.hpp>

namespace test {

// The processor clock that the script budget's watchdog reads, driven by the
// test. It stands still: while it is in place, only the count and the
// charges stop a script, however slow or loaded the machine is. A script
// moves it on with the global spendTime(milliseconds), registered by
// registerIn, which returns once the watchdog has looked at the new time; a
// call of the watchdog's that has taken the time gets its budget spent at
// the next instruction. Without moving, spendTime(nil) does nothing: the
// same script then runs until the count stops it.
//
// A clock made with a step moves on by that many milliseconds at each look
// of the watchdog's by itself: as if every look found the script's thread
// busy the whole time since the last, however fast the machine runs it.
class WatchdogClock
{
public:
    explicit WatchdogClock(long long millisecondsPerLook = 0) : step(millisecondsPerLook * 1'000'000)
    {
        current = this;
        budget().watchWith([this] { return read(); });
    }
    ~WatchdogClock()
    {
        budget().watchWith(nullptr);
        current = nullptr;
    }

    WatchdogClock(const WatchdogClock&) = delete;
    WatchdogClock& operator=(const WatchdogClock&) = delete;

    static void registerIn(lua_State* state) { lua_register(state, "spendTime", luaSpendTime); }

    // Moves the clock on and waits for the watchdog: first for a look that
    // has seen the running call (it times calls from its first look), then
    // for one that has seen the new time. False if it never looked.
    bool spend(long long milliseconds)
    {
        if (!awaitLooks()) return false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            now = later(now, milliseconds * 1'000'000);
        }
        return awaitLooks();
    }

private:
    static ScriptBudget& budget() { return ScriptManager::inst().getBudget(); }

    static int luaSpendTime(lua_State* state)
    {
        if (lua_isnil(state, 1) || !current) return 0;
        const long long milliseconds = static_cast<long long>(luaL_checknumber(state, 1));
        if (!current->spend(milliseconds)) return luaL_error(state, "the watchdog did not look");
        return 0;
    }

    long long read()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++reads;
        looked.notify_all();
        now = later(now, step);
        return now;
    }

    // The script's hook stops it only every so many instructions, so a loop
    // may spend its far-off amount many times before: the clock stops at its
    // end rather than running past it.
    static long long later(long long now, long long nanoseconds)
    {
        const long long end = std::numeric_limits<long long>::max();
        return now > end - nanoseconds ? end : now + nanoseconds;
    }

    // Two reads: the look that read the first may have begun before the
    // call did; the one that read the second has begun after.
    bool awaitLooks()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const unsigned long target = reads + 2;
        // Not a bound on the test's outcome, only on how long a broken
        // watchdog can hang it.
        return looked.wait_for(lock, std::chrono::minutes(2), [&] { return reads >= target; });
    }

    static inline WatchdogClock* current = nullptr;
    std::mutex mutex;
    std::condition_variable looked;
    const long long step;
    unsigned long reads = 0;
    long long now = 0;
};

} // namespace test
