#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Vec.h"

#include <luabind/lua_state_fwd.hpp>
#include <luabind/object_fwd.hpp>

class Console;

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
class ScriptManager
{
public:
    // What the owner of a state (its level) does with a script thread that
    // goes to sleep: it keeps the thread and hands it back to resumeThread once
    // the seconds have run down. Script threads run only in states that have
    // one.
    using SleepHandler = std::function<void(lua_State* thread, float seconds)>;

    // Pushes the arguments of a call onto the state and says how many.
    using ArgumentPusher = std::function<int(lua_State* state)>;

    static const Vec<4, float> scriptWhite;
    static const Vec<4, float> errorColour;
    static const Vec<4, float> contextColour;

    static ScriptManager& inst();

    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // A new state with the safe libraries, the runtime's globals and the
    // script API. Nothing is run in it.
    lua_State* createState();
    void registerBindings(lua_State* state);
    // Forgets the state's threads and sleep handler, then closes it.
    void closeState(lua_State* state);
    void closeMainState();

    void setSleepHandler(lua_State* state, SleepHandler handler);

    lua_State* getCurrentState() const;
    void pushContext(lua_State* state);
    void popContext();

    // Runs Lua text in the state, or in the current one when state is null.
    // The results of the chunk stay on that state's stack.
    void executeString(const std::string& code, lua_State* state = nullptr);

    // Calls a stored Lua function in a protected call with the arguments that
    // pushArguments puts on the stack. A value that is not a function is
    // ignored; a failure is reported on the console. The typed hook calls
    // are built on this: the game objects' "onCollision" (self, other),
    // "onKilled" and "onReanimated" (self) and the counter's "onElapsed"
    // (self), each pushing its objects with luabind::object(state, pointer)
    // inside pushArguments, so that a failed conversion is reported too.
    void callProtected(luabind::object function, const ArgumentPusher& pushArguments = nullptr);
    void reportException(const std::exception& e);

    // Resumes a sleeping script thread once; a thread that does not go back
    // to sleep is released. Threads the runtime does not hold, or that are
    // not suspended, are not touched.
    void resumeThread(lua_State* thread);
    void releaseThread(lua_State* thread);
    bool isScriptThread(lua_State* thread) const;

    // "luainfo": the depth of the current state's stack.
    void printStackInfo();
    // Shows the text like script output, through the main state's print.
    void printThroughLua(const std::string& text);

    void setConsole(Console* newConsole) { console = newConsole; }
    Console* getConsole() const { return console; }

private:
    ScriptManager();
    ~ScriptManager();

    // The runtime's Lua globals, and sleep.
    static int luaRunThread(lua_State* state);
    static int luaPrint(lua_State* state);
    static int luaErrorPrinter(lua_State* state);
    static int luaSleep(lua_State* state);

    void print(const std::string& text, const Vec<4, float>& colour);
    void printError(lua_State* state);
    bool hasLevel(lua_State* state) const;
    // Resumes a script thread and deals with how it stopped: asleep, it goes
    // to its level; ended or failed, it is released.
    void resume(lua_State* thread, lua_State* from, int argumentCount);

    lua_State* mainState = nullptr;
    std::deque<lua_State*> contextStack; // the current state is the last one
    std::map<lua_State*, int> threadReferences;
    std::map<lua_State*, lua_State*> threadParents;
    Console* console = nullptr;
    // Keyed by the main thread of each state.
    std::map<lua_State*, SleepHandler> sleepHandlers;
    // The script threads that the runtime is resuming right now, innermost
    // last: the only ones that may go to sleep.
    std::vector<lua_State*> resuming;
};
