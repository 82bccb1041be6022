#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ScriptWatchdog.h"

#include <luabind/lua_state_fwd.hpp>

struct lua_Debug;

// The work that scripts may do, counted in units of one Lua instruction.
//
// Every call from the program into Lua runs inside a Scope. The outermost
// one starts a budget of instructionBudget units, about a second of ordinary
// script work; calls nested inside it share that budget. Tick work draws on
// the tick budget of its state as well: tickBudget units for all the script
// work of one tick in that state, started afresh by beginTick.
//
// Instructions are counted by a count hook. Work that one instruction can
// start without running further instructions is charged as well, at the
// prices of WorkPrices.h: the bytes the state's allocator hands out
// (chargeAllocation) and the loops of the library functions that do work of
// their own (charge, which they reach through ScriptCharge). Once a budget is
// spent, every further instruction raises a Lua error, so the script unwinds
// even through its own pcall; the outermost scope then reports it with one
// line.
//
// A single instruction can still run long without starting more (two long
// equal strings compared, half a million values unpacked, a full collection
// of a large heap). A watchdog thread therefore watches the processor time
// of the script's thread: an outermost call that passes callTimeBound, or
// the script work of one tick that passes tickTimeBound in all, has its
// budget spent at the next instruction, with the same error and line. The
// script's thread only marks where each call starts and ends, and takes no
// lock for it; the watchdog only marks a call that is out of time, and never
// touches a Lua state. The script's thread looks at that mark in its hook:
// every so many instructions, fewer while instructions take long, so that it
// sees the mark soon after a long one; and, in a call that has run that many
// (a tick's callbacks mostly end long before), after each function returns.
// A tick's call found out of time after its last look spends its tick as it
// ends.
//
// Each call from the program into Lua also costs the program far more than
// the instructions it runs: WorkPrices::call units are taken for it.
//
// A spent budget ends the outermost call with one report. A call nested
// inside it (a function of the program that the script called and that
// calls the script back) fails in silence: the script around it stops at
// its next instruction, and the outermost call reports.
class ScriptBudget
{
public:
    static constexpr long long instructionBudget = 50'000'000;
    // A tenth of a second or so; the game's own levels use a tiny part of it.
    static constexpr long long tickBudget = 5'000'000;
    // Processor time of the script's thread after which the watchdog spends
    // the budget, in milliseconds: of all the script work of one tick in a
    // state, and of one outermost call. A spent budget of ordinary work
    // takes some 15 ms and 150 ms; builds that run scripts slower (the
    // sanitizers, valgrind) multiply these by their slowdown.
    static constexpr long long tickTimeBound = 100;
    static constexpr long long callTimeBound = 5000;

    // The script thread's processor time in nanoseconds, as the watchdog
    // reads it. Tests hand in a clock they drive.
    using Clock = ScriptWatchdog::Clock;

    // Gets the line that a spent budget ends with.
    using Reporter = std::function<void(const char* line)>;

    explicit ScriptBudget(Reporter reportSpent);
    ~ScriptBudget();

    ScriptBudget(const ScriptBudget&) = delete;
    ScriptBudget& operator=(const ScriptBudget&) = delete;

    // Held around every call from the program into Lua on one thread.
    class Scope
    {
    public:
        // Tick work draws on the tick budget of the thread's state as well;
        // the caller that knows that state's main thread may hand it in.
        Scope(ScriptBudget& budget, lua_State* thread, bool tickWork = false, lua_State* main = nullptr);
        ~Scope();

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ScriptBudget& budget;
    };

    // Starts a new tick of the state's owner. A state that never had a tick
    // has no tick budget.
    void beginTick(lua_State* state);
    // Whether calls into this state are skipped for the rest of the tick.
    bool tickSpent(lua_State* state) const
    {
        // Asked before every callback; mostly no tick is spent at all.
        return callDepth == 0 && spentTicks > 0 && spentTickOf(state);
    }
    // Drops what is kept for the state (its main thread), which is closing.
    void forget(lua_State* state);

    // Whether a call from the program into Lua is running, and whether its
    // budget is spent.
    bool running() const { return callDepth > 0; }
    bool spent() const { return budgetSpent; }
    // Whether a call nested in another is failing because the budget is
    // spent: its failure is left to the outermost call to report.
    bool unwinding() const { return budgetSpent && callDepth > 1; }

    // Work done for a script by a library function, taken off the running
    // call's budget and its tick's; false once that budget is spent, which
    // the function then raises with raiseSpent before it does more. Outside
    // any call from the program there is no budget.
    bool charge(lua_State* thread, long long units);
    // Bytes that the state's allocator has just handed out. An allocation
    // cannot raise an error; the budget that it spends stops the script at
    // its next instruction.
    void chargeAllocation(std::size_t bytes);
    // Whether the running call can pay for a large allocation before it is
    // made: one instruction could otherwise fill the whole heap. When it
    // cannot, the budget is spent, and the allocation is to be refused.
    bool affords(std::size_t bytes);
    // The Lua error of a spent budget, from where the script called the
    // function; does not return.
    static int raiseSpent(lua_State* thread);

    // A coroutine that a script resumes runs on the budget of the call that
    // resumes it: while it runs, a spent budget stops it at once. Every enter
    // has its leave.
    void enter(lua_State* coroutine);
    void leave();

    // How many times slower than the plain build this one runs scripts; the
    // time bounds are multiplied by it.
    static long long slowdown();

    // For tests: the clock that the watchdog reads in place of the script
    // thread's processor clock; an empty one puts that back.
    void watchWith(Clock clock);
    // For benches, between calls: without the watchdog, and without the
    // marks it reads.
    void setWatched(bool on);

private:
    struct TickBudget
    {
        long long left = tickBudget;
        bool spent = false;
        // Tells one tick from the next for the watchdog, across states.
        unsigned long serial = 0;
    };

    // The budget's hook: every so many instructions it takes them off the
    // budget; after a function returns, it only looks whether the watchdog
    // has found the call out of time.
    static void countHook(lua_State* thread, lua_Debug* event);
    // Points the thread's hook at the budget, at the interval that the
    // running call needs.
    void hook(lua_State* thread) const;
    // The events the hook runs at: returns too while the watchdog watches.
    int hookMask() const;
    // The instructions until the next look, from the time the last ones
    // took.
    int nextInterval();
    // Takes the units off the running call's budget and its tick's; once
    // either is spent, every further instruction raises. False then.
    bool spend(lua_State* thread, long long units);
    // Whether the watchdog has found the running call out of time.
    bool timeUp() const
    {
        return callDepth > 0 && watchdog && watched.expired.load(std::memory_order_relaxed) == call;
    }
    bool spentTickOf(lua_State* state) const;
    // Marks the start and the end of an outermost call for the watchdog.
    void startCall();
    void endCall();

    Reporter reportSpent;

    int callDepth = 0;
    long long left = 0;
    bool budgetSpent = false;
    // Allocated bytes not charged yet: small allocations are charged in
    // batches.
    std::size_t unchargedBytes = 0;
    // The threads that the running call runs on, outermost first.
    std::vector<lua_State*> threads;
    // Keyed by the main thread of each state that has ticks; the outermost
    // call draws on the one of its state, if it is tick work.
    std::map<lua_State*, TickBudget> tickBudgets;
    TickBudget* tick = nullptr;
    unsigned long tickSerials = 0;
    // How many of them are spent.
    std::size_t spentTicks = 0;
    // The number of the running outermost call, as in watched.call.
    unsigned long call = 0;
    WatchedCall watched;
    std::unique_ptr<ScriptWatchdog> watchdog;
    // The hook's interval while the watchdog watches, and when and in which
    // call the hook last looked.
    int interval;
    std::chrono::steady_clock::time_point lastLook;
    unsigned long lastLookCall = 0;
    // Whether the watchdog knows the script thread's clock yet.
    bool clockKnown = false;
    Clock drivenClock;
};
