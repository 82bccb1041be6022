#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <time.h>

// What the script's thread shows the watchdog of the running call, and what
// the watchdog tells it back. Written without locks; see ScriptWatchdog.cpp
// for the order of the writes.
struct WatchedCall
{
    // Odd while an outermost call runs: one more at its start, one more at
    // its end.
    std::atomic<unsigned long> call{0};
    // The tick that the running call draws on; 0 for none.
    std::atomic<unsigned long> tick{0};
    // Set by the watchdog: the call with this number has used up its time.
    std::atomic<unsigned long> expired{0};
};

// Watches the processor time of the script's thread from a thread of its
// own, and tells the script's thread through WatchedCall::expired when a
// call or a tick has used up its time; the script's thread stops the script
// itself. The watchdog never touches a Lua state: this file does not even
// see Lua's headers.
class ScriptWatchdog
{
public:
    // The script thread's processor time in nanoseconds, as the watchdog
    // reads it. Tests hand in a clock they drive.
    using Clock = std::function<long long()>;

    // The bounds in nanoseconds of one outermost call and of the script work
    // of one tick; the watchdog looks every lookInterval milliseconds.
    ScriptWatchdog(WatchedCall& watched, long long callBound, long long tickBound, long long lookInterval);
    ~ScriptWatchdog();

    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    // The processor clock of the calling thread, which is the script's.
    void watchThisThread();
    // An empty clock puts the script thread's processor clock back.
    void watchWith(Clock clock);

private:
    void watch();
    // The next look takes the time without adding any of it to a tick.
    void restart() { sampled = false; }
    long long now() const;
    void look();

    WatchedCall& watched;
    const long long callBound;    // nanoseconds
    const long long tickBound;    // nanoseconds
    const long long lookInterval; // milliseconds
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
