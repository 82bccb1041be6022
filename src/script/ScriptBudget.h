#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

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
// start without running further instructions is charged as well: the bytes
// the state's allocator hands out (chargeAllocation) and the loops of the
// library functions that do work of their own (charge). Once a budget is
// spent, every further instruction raises a Lua error, so the script unwinds
// even through its own pcall; the outermost scope then reports it with one
// line.
//
// A single instruction can still run long without starting more (two long
// equal strings compared, half a million values unpacked, a full collection
// of a large heap). A watchdog therefore watches the processor time that the
// script's thread spends in each outermost call; once it passes the call's
// time bound, far above what a whole budget of ordinary work takes, the
// budget is spent at the next instruction, with the same error and line.
class ScriptBudget
{
public:
    static constexpr long long instructionBudget = 50'000'000;
    // A tenth of a second or so; the game's own levels use a tiny part of it.
    static constexpr long long tickBudget = 5'000'000;
    // Allocated bytes that cost as much as one instruction: on a machine
    // where fresh memory is slow to touch, a byte handed out and filled
    // takes about as long as an instruction.
    static constexpr long long bytesPerUnit = 2;
    // Processor time of the script's thread after which the watchdog spends
    // the budget of the running call, in milliseconds, for tick work and for
    // other calls. A spent budget of ordinary work takes some 15 ms and
    // 150 ms; builds that run scripts slower (the sanitizers, valgrind)
    // multiply these by their slowdown.
    static constexpr long long tickTimeBound = 100;
    static constexpr long long callTimeBound = 5000;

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
        // Tick work draws on the tick budget of the thread's state as well.
        Scope(ScriptBudget& budget, lua_State* thread, bool tickWork = false);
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
    bool tickSpent(lua_State* state) const;
    // Drops what is kept for the state (its main thread), which is closing.
    void forget(lua_State* state);

    // Whether a call from the program into Lua is running, and whether its
    // budget is spent.
    bool running() const { return callDepth > 0; }
    bool spent() const { return budgetSpent; }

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

private:
    struct TickBudget
    {
        long long left = tickBudget;
        bool spent = false;
    };

    class Watchdog;

    static void countHook(lua_State* thread, lua_Debug* event);
    // Points the thread's count hook at the budget, at the interval that the
    // running call needs.
    void hook(lua_State* thread) const;
    // Takes the units off the running call's budget and its tick's; once
    // either is spent, every further instruction raises. False then.
    bool spend(lua_State* thread, long long units);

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
    // Set by the watchdog: the running call has used up its time.
    std::atomic<bool> timeUp{false};
    std::unique_ptr<Watchdog> watchdog;
};
