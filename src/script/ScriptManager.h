#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptBudget.h"
#include "Vec.h"

#include <luabind/lua_state_fwd.hpp>
#include <luabind/object_fwd.hpp>

class Console;
class GameObject;
class Level;
class ScriptObj_Counter;
struct GameContext;
struct lua_Debug;

// The process-wide Lua runtime: the main state, the stack of current states
// (each loaded level pushes its own), the script threads started with
// runThread, and the console that shows all script output and every script
// error. No script problem stops the game; each one becomes a line on the
// console.
//
// Every state gets only the libraries that a level file from anyone may be
// trusted with: the base library without file access and without binary
// chunks, string, table, math, coroutine and the clock and calendar parts of
// os. Nothing reaches files, processes or native modules.
//
// Every call from the program into Lua (executeString, the protected calls,
// resuming a script thread, printThroughLua) runs on an instruction budget of
// instructionBudget Lua instructions, about a second of ordinary script work.
// Calls that the script makes back into the program, and the program's calls
// into Lua nested inside those, share the budget of the outermost call. Once
// it is spent, every further instruction raises a Lua error, so the script
// unwinds even through its own pcall; the call fails as it would on any
// script error, and the runtime prints one "SCRIPT ERROR: " line for it. A
// call nested inside it fails in silence: the outermost call reports, the
// same whether the count, a charge, an allocation or the watchdog spent it. The
// string patterns (find, match, gmatch, gsub) run on the runtime's own
// matcher, whose steps count into the budget like instructions.
//
// Lua runs finalizers with the debug hooks of the collecting thread off,
// where no budget could stop them. No script code runs there: the finalizers
// that scripts give their tables ("__gc"), newproxy's proxies and the
// instances of script classes ("__finalize") are only queued by the
// collector, and run when the outermost call from the program into that
// state ends (or when the script asks for a collection), as part of that
// call, on its budget. Closing a state runs the ones that are left, all of
// them on one budget.
//
// A level's tick has a budget of its own, tickBudget instructions for all the
// script work of that tick in the level's state (timers, hooks, counters,
// script threads), started afresh by beginTick. The call that spends it fails
// like one out of its own budget; the rest of that tick's calls into the
// state are skipped (a skipped timer fires on the next tick, the time it has
// waited kept; a skipped thread sleeps on into the next tick), and one
// "SCRIPT ERROR: " line tells of it.
//
// Each state's heap is bounded by the memory ceiling: while a script runs, an
// allocation that would take its state past it fails, and the script gets
// Lua's "not enough memory" error; so does a large one that the budget of the
// running call cannot pay for, which spends that budget (ScriptBudget). The program's own pushes between
// script calls are never refused, so a full heap cannot fail the game.
class ScriptManager
{
public:
    // What the owner of a state (its level) does with a thread that goes to
    // sleep, a script thread or a coroutine of the script's own: it keeps
    // the thread and hands it back to resumeThread once the seconds have run
    // down. runThread and sleep work where the state's global "level" is a
    // level; a thread that sleeps in a state without an owner never wakes.
    using SleepHandler = std::function<void(lua_State* thread, float seconds)>;

    // Pushes the arguments of a call onto the state and says how many; room
    // is made for up to maxPushedArguments of them.
    using ArgumentPusher = std::function<int(lua_State* state)>;
    static constexpr int maxPushedArguments = 20;

    static constexpr long long instructionBudget = ScriptBudget::instructionBudget;
    static constexpr long long tickBudget = ScriptBudget::tickBudget;
    static constexpr std::size_t defaultMemoryCeiling = std::size_t(256) << 20;

    static const Vec<4, float> scriptWhite;
    static const Vec<4, float> errorColour;
    static const Vec<4, float> contextColour;

    static ScriptManager& inst();

    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // The one way game code keeps a Lua value beyond the call that handed it
    // over (object hooks, timer callbacks, the counter's onElapsed, anything
    // else that is stored): store what anchor returns, never the argument
    // itself. luabind binds an argument to the thread that made the call; a
    // value stored from inside a script thread would otherwise point into
    // that thread's memory, which is freed once the thread ends. The anchored
    // value is bound to the main thread of the same state and lives as long
    // as that state. An empty value stays empty.
    static luabind::object anchor(const luabind::object& value);

    // A new state with the safe libraries, the runtime's globals and the
    // script API. Nothing is run in it.
    lua_State* createState();
    void registerBindings(lua_State* state);
    // Takes the state off the context stack, forgets its threads and sleep
    // handler, then closes it.
    void closeState(lua_State* state);
    void closeMainState();

    void setSleepHandler(lua_State* state, SleepHandler handler);

    // Starts a new tick of the state's owner: the state's script work from
    // now until the next beginTick shares one tickBudget. A state that never
    // had a tick has no such budget.
    void beginTick(lua_State* state) { budget.beginTick(state); }
    // Whether calls into this state are skipped for the rest of the tick.
    bool tickSpent(lua_State* state) const { return budget.tickSpent(state); }

    // Work that a library function does for a script without running Lua
    // instructions (matching a string pattern) taken off the budget of the
    // running call, and its tick's, one unit for one instruction; false once
    // that budget is spent, which the function then raises with
    // raiseBudgetSpent. Outside any call from the program there is no budget.
    bool chargeWork(lua_State* thread, long long units) { return budget.charge(thread, units); }
    // The Lua error of a spent budget, from where the script called the
    // function; does not return.
    static int raiseBudgetSpent(lua_State* thread) { return ScriptBudget::raiseSpent(thread); }

    // The most bytes a state's heap may grow to; lowering it leaves heaps
    // that are larger already as they are, but they cannot grow.
    void setMemoryCeiling(std::size_t bytes) { memoryCeiling = bytes; }
    std::size_t getMemoryCeiling() const { return memoryCeiling; }

    lua_State* getCurrentState() const;
    void pushContext(lua_State* state);
    void popContext();

    // Runs Lua text in the state, or in the current one when state is null.
    // The results of the chunk stay on that state's stack.
    void executeString(const std::string& code, lua_State* state = nullptr);

    // Calls a stored Lua function in a protected call with the arguments that
    // pushArguments puts on the stack. A value that is not a function is
    // ignored; a failure is reported on the console, a failed conversion of
    // an argument inside pushArguments too.
    void callProtected(const luabind::object& function, const ArgumentPusher& pushArguments = nullptr);
    // The typed hook calls built on it, self first: the game objects'
    // "onCollision" (self, other) and "onKilled" and "onReanimated" (self),
    // the objects as scripts see them (a null object as nil); the counter's
    // "onElapsed" (self).
    void callFunction(const luabind::object& function, GameObject* self, GameObject* other);
    void callFunction(const luabind::object& function, GameObject* self);
    void callFunction(const luabind::object& function, ScriptObj_Counter* self);
    // The same for calls that expect a boolean (the level's timers): true
    // only when the function returned the boolean true. Any other result, a
    // value that is no function and a failure (reported as above) give false.
    bool callProtectedBoolean(const luabind::object& function, const ArgumentPusher& pushArguments = nullptr);
    void reportException(const std::exception& e);

    // Resumes a thread that sleep handed to the level, once; a script thread
    // that does not go back to sleep is released. Threads that are not
    // asleep are not touched. A sleeping thread is the level's: a script
    // that resumes one itself gets "cannot resume a sleeping coroutine".
    void resumeThread(lua_State* thread);
    void releaseThread(lua_State* thread);
    bool isScriptThread(lua_State* thread) const;

    // "luainfo": the depth of the current state's stack.
    void printStackInfo();
    // Shows the text like script output, through the main state's print.
    void printThroughLua(const std::string& text);

    // The budget that every call into Lua runs on, for tests and benches.
    ScriptBudget& getBudget() { return budget; }

    // The runtime's finalizers only queue their object (at index), with the
    // function that runs the script's finalizer for it and the one, if any,
    // that then releases what the program holds for it (which runs even
    // when the budget keeps the script's finalizer from running). Both get
    // the object as their one argument; the first runs on a thread with
    // hooks and on the budget, the second runs no script code.
    using FinalizerStep = int (*)(lua_State* state);
    static void queueFinalizer(lua_State* state, int object, FinalizerStep run, FinalizerStep release);
    // Runs what the collector has queued in the state, as tick work, unless
    // a call into Lua is running (it runs them when it ends): for the
    // program's own entries into a state that run no script code.
    void runFinalizers(lua_State* state);

    void setConsole(Console* newConsole) { console = newConsole; }
    Console* getConsole() const { return console; }

    // The level whose state this is: its Lua global "level", or null when
    // that is missing or no level.
    Level* getLevel(lua_State* state) const;
    // What scripts outside a level reach the engine through (the sound
    // functions on the console before any level is loaded); set by start-up.
    void setGameContext(GameContext* newContext) { gameContext = newContext; }
    GameContext* getGameContext() const { return gameContext; }

private:
    // ScriptBudget's scope; the outermost one runs the finalizers that its
    // call left queued before it ends.
    class BudgetScope;
    // Puts the memory ceiling in force, or out of it, for its lifetime.
    class CeilingScope;
    // The allocator's bookkeeping of one state.
    struct Heap;

    ScriptManager();
    ~ScriptManager();

    // The runtime's Lua globals, and sleep.
    static int luaRunThread(lua_State* state);
    static int luaPrint(lua_State* state);
    static int luaErrorPrinter(lua_State* state);
    static int luaSleep(lua_State* state);
    static int luaSetMetatable(lua_State* state);
    static int luaNewProxy(lua_State* state);
    // The metatable that newproxy gives the proxy for its argument, pushed;
    // false when it gets none. A wrong argument is a Lua error.
    static bool pushProxyMetatable(lua_State* state);
    static void runCollectedFinalizers(lua_State* state);
    // What the state's collector has queued, run on a thread of its own on
    // the running call's budget. Until the budget is spent; then the rest
    // waits for the next call, or, when the state closes (last), is
    // released without running.
    void runQueuedFinalizers(lua_State* state, bool last = false);
    // One queued finalizer on the runner thread, its release after it.
    void runFinalizer(lua_State* runner, bool mayRun);
    // The state has no queue any more.
    void forgetFinalizerQueue(lua_State* state);
    static void* allocate(void* heap, void* block, std::size_t oldSize, std::size_t newSize);

    void print(const std::string& text, const Vec<4, float>& colour);
    void printError(lua_State* state);
    // Hands a thread that went to sleep to its state's owner, and holds it
    // until it wakes; without an owner a script thread is released, since
    // nobody would ever wake it.
    void park(lua_State* thread, float seconds);
    // Whether the state's global "level" is a level: where runThread and
    // sleep may be used.
    bool hasLevel(lua_State* state) const;
    // Whether the state has an owner to hand sleeping threads to.
    bool ownedByLevel(lua_State* state) const;
    // Whether the thread is suspended in sleep, not in a yield of its own.
    static bool suspendedInSleep(lua_State* thread);
    // The coroutine library's say in the resumes of scripts' coroutines
    // (MeteredLibrary::ResumeHooks).
    static bool mayResume(lua_State* coroutine);
    static void afterScriptYield(lua_State* state, lua_State* coroutine);
    // The protected call behind callProtected and callProtectedBoolean; says
    // whether the function returned the boolean true.
    bool callStored(const luabind::object& function, const ArgumentPusher& pushArguments);
    // Resumes a script thread and deals with how it stopped: asleep, it goes
    // to its level; ended or failed, it is released.
    void resume(lua_State* thread, lua_State* from, int argumentCount);

    lua_State* mainState = nullptr;
    std::deque<lua_State*> contextStack; // the current state is the last one
    std::map<lua_State*, int> threadReferences;
    std::map<lua_State*, lua_State*> threadParents;
    Console* console = nullptr;
    GameContext* gameContext = nullptr;
    // Keyed by the main thread of each state.
    std::map<lua_State*, SleepHandler> sleepHandlers;
    // The threads asleep in their level's hands, each held by a registry
    // reference of its state (main thread) until it wakes.
    struct Sleeper
    {
        lua_State* state;
        int reference;
    };
    std::map<lua_State*, Sleeper> sleepers;

    ScriptBudget budget;

    // The main thread of the state that is being closed: its finalizers run
    // at once, on the closing budget.
    lua_State* closing = nullptr;
    // The main thread of the state that closeState is closing, for all of
    // it: no level's any more, whatever its global "level" says.
    lua_State* unloading = nullptr;
    bool runningFinalizers = false;
    // The main threads of the states whose collector may have queued
    // finalizers: the end of every call looks for a queue, mostly in vain.
    std::vector<lua_State*> finalizerStates;

    std::size_t memoryCeiling = defaultMemoryCeiling;
    bool ceilingInForce = false;
};
