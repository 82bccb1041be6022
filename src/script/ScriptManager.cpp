#include "ScriptManager.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Console.h"
#include "Level.h"
#include "Lua51Functions.h"
#include "MainThread.h"
#include "MeteredLibrary.h"
#include "ScriptApi.h"
#include "ScriptObj_Counter.h"
#include "StringPatterns.h"
#include "WeakTable.h"

#include <lua.hpp>
#include <luabind/error.hpp>
#include <luabind/object.hpp>
#include <luabind/open.hpp>

const Vec<4, float> ScriptManager::scriptWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Vec<4, float> ScriptManager::errorColour(1.0f, 0.5f, 0.5f, 1.0f);
const Vec<4, float> ScriptManager::contextColour(1.0f, 0.5f, 0.25f, 1.0f);

namespace {

// Its address marks the values that sleep yields, so that the resuming side
// tells a sleeping thread from one that yielded on its own. Scripts cannot
// make light userdata; one that comes by the marker (a sleep in a coroutine
// of its own yields it to the script) can only ask for a sleep with it.
char sleepMarker;

// A finished or failed coroutine; one that is running, or waiting for a
// coroutine it resumed, still has a call on its stack.
bool isDead(lua_State* thread)
{
    if (lua_status(thread) != LUA_OK) return lua_status(thread) != LUA_YIELD;
    lua_Debug frame;
    return lua_getstack(thread, 0, &frame) == 0 && lua_gettop(thread) == 0;
}

// A precompiled chunk begins with the escape byte of Lua's signature.
bool isPrecompiled(const char* bytes, std::size_t length)
{
    return length > 0 && bytes[0] == LUA_SIGNATURE[0];
}

const char* const precompiledRefused = "attempt to load a binary chunk (only text chunks are loaded)";

// The reader that load gets in place of a script's: it hands on each piece
// the script's reader gives, and refuses the chunk when its first piece is
// precompiled. Upvalues: the script's reader; whether a piece came yet.
int textOnlyReader(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_call(state, 0, 1);
    if (lua_toboolean(state, lua_upvalueindex(2)) || lua_isnil(state, -1)) return 1;
    if (lua_type(state, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* const piece = lua_tolstring(state, -1, &length);
        if (isPrecompiled(piece, length)) {
            lua_pushstring(state, precompiledRefused);
            return lua_error(state);
        }
    }
    lua_pushboolean(state, 1);
    lua_replace(state, lua_upvalueindex(2));
    return 1;
}

// load and loadstring, which never load a precompiled chunk: one can break
// the interpreter's memory safety, and a level file can come from anyone.
// Text chunks load as Lua's own load loads them, under the script's mode.
// The arguments are checked here, so that an error names the function as
// the script called it. Upvalue: Lua's load.
int loadText(lua_State* state)
{
    std::size_t length = 0;
    const char* const text = lua_tolstring(state, 1, &length);
    if (!text) luaL_checktype(state, 1, LUA_TFUNCTION);
    luaL_optstring(state, 2, nullptr);
    luaL_optstring(state, 3, nullptr);
    if (text && isPrecompiled(text, length)) {
        lua_pushnil(state);
        lua_pushstring(state, precompiledRefused);
        return 2;
    }
    if (!text) {
        lua_pushvalue(state, 1);
        lua_pushboolean(state, 0);
        lua_pushcclosure(state, textOnlyReader, 2);
        lua_replace(state, 1);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// Without a protected call around it, an error ends the program; say why.
int panic(lua_State* state)
{
    const char* const message = lua_tostring(state, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    return 0;
}

// The message handler of the protected calls of hooks and timers: an error
// that a bound function raised carries no position; it gets the one of the
// innermost Lua function that was running, so that the author finds the line.
int addPosition(lua_State* state)
{
    const char* const message = lua_tostring(state, 1);
    if (!message || lua_type(state, 1) != LUA_TSTRING) return 1;
    lua_Debug frame;
    for (int level = 1; lua_getstack(state, level, &frame); ++level) {
        if (!lua_getinfo(state, "Sl", &frame) || frame.currentline <= 0) continue;
        lua_pushfstring(state, "%s:%d:", frame.short_src, frame.currentline);
        const char* const where = lua_tostring(state, -1);
        if (std::strncmp(message, where, std::strlen(where)) == 0) {
            lua_pop(state, 1);
            return 1;
        }
        lua_pushliteral(state, " ");
        lua_pushvalue(state, 1);
        lua_concat(state, 3);
        return 1;
    }
    return 1;
}

// The detail line after a failed call's "LUABIND EXCEPTION: ".
std::string errorText(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING || lua_type(state, index) == LUA_TNUMBER) {
        size_t length = 0;
        const char* const text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    return std::string("(") + luaL_typename(state, index) + ")";
}

// Where a state's collector queues the finalizers it found: the object, the
// function that runs the script's finalizer for it, the one that releases
// it (or false), three entries each.
char finalizerQueue;
// What running one queued finalizer costs the program, in instructions.
constexpr long long finalizerCost = 100;

// Where newproxy keeps the metatables it made, weakly.
char proxyMetatables;

// Each object with a finalizer of a script's own, weakly, to its sentinel: a
// table that only this entry holds, and that holds the object. The object
// and its sentinel become garbage together; the sentinel's finalizer, the
// runtime's, then queues the object (which lives on until it has run).
char finalizerSentinels;
char sentinelMetatable;

// The script's finalizer of a table or proxy: whatever its metatable holds
// as "__gc" by now, when that is a function, as Lua's collector would call.
int callMetatableFinalizer(lua_State* state)
{
    if (!lua_getmetatable(state, 1)) return 0;
    lua_pushliteral(state, "__gc");
    lua_rawget(state, -2);
    if (!lua_isfunction(state, -1)) return 0;
    lua_pushvalue(state, 1);
    lua_call(state, 1, 0);
    return 0;
}

int sentinelCollected(lua_State* state)
{
    lua_rawgeti(state, 1, 1);
    if (!lua_isnil(state, -1)) ScriptManager::queueFinalizer(state, -1, callMetatableFinalizer, nullptr);
    return 0;
}

// The object at the index gets the runtime's finalizer, once, as Lua
// finalizes an object once.
void watchFinalizer(lua_State* state, int object)
{
    object = lua_absindex(state, object);
    pushWeakTable(state, &finalizerSentinels);
    lua_pushvalue(state, object);
    lua_rawget(state, -2);
    const bool watched = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (watched) {
        lua_pop(state, 1);
        return;
    }
    lua_pushvalue(state, object);
    lua_createtable(state, 1, 0);
    lua_pushvalue(state, object);
    lua_rawseti(state, -2, 1);
    lua_rawgetp(state, LUA_REGISTRYINDEX, &sentinelMetatable);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_createtable(state, 0, 1);
        lua_pushcfunction(state, sentinelCollected);
        lua_setfield(state, -2, "__gc");
        lua_pushvalue(state, -1);
        lua_rawsetp(state, LUA_REGISTRYINDEX, &sentinelMetatable);
    }
    lua_setmetatable(state, -2);
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

// Gives the object the metatable (a table) without Lua seeing a finalizer
// in it, which would mark the object for Lua's own finalization: that runs
// with the hooks off. Says whether the metatable has a "__gc".
bool setMetatableQuietly(lua_State* state, int object, int metatable)
{
    object = lua_absindex(state, object);
    metatable = lua_absindex(state, metatable);
    // The key is made once: what follows allocates nothing, so no
    // collection comes between taking the field out and putting it back.
    lua_pushliteral(state, "__gc");
    lua_pushvalue(state, -1);
    lua_rawget(state, metatable);
    const bool finalizes = !lua_isnil(state, -1);
    if (finalizes) {
        lua_pushvalue(state, -2);
        lua_pushnil(state);
        lua_rawset(state, metatable);
    }
    lua_pushvalue(state, metatable);
    lua_setmetatable(state, object);
    if (finalizes)
        lua_rawset(state, metatable);
    else
        lua_pop(state, 2);
    return finalizes;
}

void openSafeLibraries(lua_State* state)
{
    luaL_requiref(state, "_G", luaopen_base, 1);
    lua_pop(state, 1);
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    lua_getglobal(state, "load");
    lua_pushcclosure(state, loadText, 1);
    lua_pushvalue(state, -1);
    lua_setglobal(state, "load");
    lua_setglobal(state, "loadstring");

    const luaL_Reg libraries[] = {{LUA_STRLIBNAME, luaopen_string},
                                  {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_COLIBNAME, luaopen_coroutine}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(state, library.name, library.func, 1);
        lua_pop(state, 1);
    }
    StringPatterns::install(state);

    // Of os only what reads the clock and the calendar.
    luaopen_os(state);
    lua_createtable(state, 0, 3);
    for (const char* name : {"clock", "time", "date"}) {
        lua_getfield(state, -2, name);
        lua_setfield(state, -2, name);
    }
    lua_setglobal(state, LUA_OSLIBNAME);
    lua_pop(state, 1);
}

} // namespace

struct ScriptManager::Heap
{
    ScriptManager* manager;
    std::size_t used = 0;
};

class ScriptManager::CeilingScope
{
public:
    CeilingScope(ScriptManager& manager, bool inForce) : manager(manager), before(manager.ceilingInForce)
    {
        manager.ceilingInForce = inForce;
    }
    ~CeilingScope() { manager.ceilingInForce = before; }

    CeilingScope(const CeilingScope&) = delete;
    CeilingScope& operator=(const CeilingScope&) = delete;

private:
    ScriptManager& manager;
    const bool before;
};

class ScriptManager::BudgetScope
{
public:
    BudgetScope(ScriptBudget& budget, lua_State* thread, bool tickWork = false)
        : state(budget.running() ? nullptr : mainThreadOf(thread)), scope(budget, thread, tickWork)
    {
    }
    ~BudgetScope()
    {
        if (state) inst().runQueuedFinalizers(state);
    }

    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    lua_State* const state; // set in the outermost scope only
    ScriptBudget::Scope scope;
};

ScriptManager& ScriptManager::inst()
{
    static ScriptManager instance;
    return instance;
}

luabind::object ScriptManager::anchor(const luabind::object& value)
{
    if (!value.is_valid()) return luabind::object();
    lua_State* const main = mainThreadOf(value.interpreter());
    if (!main || !lua_checkstack(main, 1)) return luabind::object();
    if (main == value.interpreter()) return value;
    value.push(main);
    luabind::object anchored(luabind::from_stack(main, -1));
    lua_pop(main, 1);
    return anchored;
}

ScriptManager::ScriptManager() : budget([this](const char* line) { print(line, errorColour); })
{
    mainState = createState();
}

ScriptManager::~ScriptManager()
{
    closeMainState();
}

lua_State* ScriptManager::createState()
{
    Heap* const heap = new Heap{this};
    lua_State* const state = lua_newstate(allocate, heap);
    if (!state) {
        delete heap;
        return nullptr;
    }
    lua_atpanic(state, panic);
    openSafeLibraries(state);
    openLua51Functions(state);
    // The finalizers of scripts' objects are the runtime's: setmetatable
    // and newproxy give them, and a collection that a script asks for runs
    // the ones it found before it returns, on that script's budget, as
    // Lua's own does.
    MeteredLibrary::install(state, budget, runCollectedFinalizers);
    lua_register(state, "setmetatable", luaSetMetatable);
    lua_register(state, "newproxy", luaNewProxy);

    lua_register(state, "runThread", luaRunThread);
    lua_getglobal(state, "tostring");
    lua_pushcclosure(state, luaPrint, 1);
    lua_setglobal(state, "print");
    lua_pushcfunction(state, luaErrorPrinter);
    lua_pushvalue(state, -1);
    lua_setglobal(state, "error");
    lua_pushvalue(state, -1);
    lua_setglobal(state, "_ALERT");
    lua_setglobal(state, "_ERRORMESSAGE");

    registerBindings(state);
    return state;
}

void ScriptManager::registerBindings(lua_State* state)
{
    luabind::open(state);
    // sleep suspends the calling thread, which a bound function cannot do
    // conditionally; it stands beside the module as a plain Lua function.
    lua_register(state, "sleep", luaSleep);
    ScriptApi::registerAll(state);
}

void ScriptManager::closeState(lua_State* state)
{
    if (!state) return;
    // getCurrentState must never hand out a closed state, whatever order the
    // owner closes and pops in.
    contextStack.erase(std::remove(contextStack.begin(), contextStack.end(), state), contextStack.end());
    // The state's threads end with it; forget them before their memory goes.
    for (auto it = threadParents.begin(); it != threadParents.end();) {
        if (it->second == state) {
            threadReferences.erase(it->first);
            it = threadParents.erase(it);
        } else {
            ++it;
        }
    }
    const bool levelState = hasLevel(state);
    sleepHandlers.erase(state);
    if (state == mainState) mainState = nullptr;

    void* heap = nullptr;
    const bool ownHeap = lua_getallocf(state, &heap) == allocate;
    {
        // Closing runs the finalizers that are left, those queued and then,
        // as Lua closes the state, those of everything that still lives, all
        // on one budget: a tick's for a level's state.
        if (levelState) budget.beginTick(state);
        ScriptBudget::Scope scope(budget, state, levelState);
        runQueuedFinalizers(state, true);
        closing = state;
        lua_close(state);
        closing = nullptr;
    }
    budget.forget(state);
    if (ownHeap) delete static_cast<Heap*>(heap);
}

void ScriptManager::closeMainState()
{
    closeState(mainState);
    mainState = nullptr;
}

void ScriptManager::setSleepHandler(lua_State* state, SleepHandler handler)
{
    lua_State* const main = mainThreadOf(state);
    if (!main) return;
    if (handler)
        sleepHandlers[main] = std::move(handler);
    else
        sleepHandlers.erase(main);
}

Level* ScriptManager::getLevel(lua_State* state) const
{
    if (!state || !lua_checkstack(state, 1)) return nullptr;
    const int top = lua_gettop(state);
    Level* level = nullptr;
    try {
        // Raw: a metatable that the script gave its globals must not run here.
        lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushliteral(state, "level");
        lua_rawget(state, -2);
        const luabind::object value(luabind::from_stack(state, -1));
        if (const auto converted = luabind::object_cast_nothrow<Level*>(value)) level = *converted;
    } catch (const std::exception&) {
        // A failed conversion means no level, like a missing one.
    }
    lua_settop(state, top);
    return level;
}

bool ScriptManager::hasLevel(lua_State* state) const
{
    return sleepHandlers.count(mainThreadOf(state)) != 0;
}

lua_State* ScriptManager::getCurrentState() const
{
    return contextStack.empty() ? mainState : contextStack.back();
}

void ScriptManager::pushContext(lua_State* state)
{
    contextStack.push_back(state);
    print("Kontext gewechselt\n", contextColour);
}

void ScriptManager::popContext()
{
    if (contextStack.empty()) return;
    contextStack.pop_back();
    print("Kontext gewechselt\n", contextColour);
}

void ScriptManager::executeString(const std::string& code, lua_State* state)
{
    if (code.empty()) return;
    if (!state) state = getCurrentState();
    if (!state) return;

    BudgetScope scope(budget, state);
    try {
        int status;
        {
            CeilingScope ceiling(*this, true);
            status = luaL_loadbufferx(state, code.data(), code.size(), code.c_str(), "t");
            if (status == LUA_OK) status = lua_pcall(state, 0, LUA_MULTRET, 0);
        }
        if (status != LUA_OK) printError(state);
    } catch (const std::exception& e) {
        reportException(e);
    }
}

void ScriptManager::callProtected(luabind::object function, const ArgumentPusher& pushArguments)
{
    callStored(function, pushArguments);
}

void ScriptManager::callFunction(luabind::object function, GameObject* self, GameObject* other)
{
    callProtected(function, [self, other](lua_State* state) {
        ScriptApi::push(state, self);
        ScriptApi::push(state, other);
        return 2;
    });
}

void ScriptManager::callFunction(luabind::object function, GameObject* self)
{
    callProtected(function, [self](lua_State* state) {
        ScriptApi::push(state, self);
        return 1;
    });
}

void ScriptManager::callFunction(luabind::object function, ScriptObj_Counter* self)
{
    callProtected(function, [self](lua_State* state) {
        ScriptApi::pushScriptObject(state, self);
        return 1;
    });
}

bool ScriptManager::callProtectedBoolean(luabind::object function, const ArgumentPusher& pushArguments)
{
    // A timer that was skipped for the rest of a tick has not run: it stays.
    if (function.is_valid() && tickSpent(function.interpreter())) return true;
    return callStored(function, pushArguments);
}

bool ScriptManager::callStored(const luabind::object& function, const ArgumentPusher& pushArguments)
{
    if (!function.is_valid()) return false;
    // On the main thread: the function may have been stored from inside a
    // script thread, whose stack must not be used while it sleeps.
    lua_State* const state = mainThreadOf(function.interpreter());
    if (!state || tickSpent(state)) return false;
    const int top = lua_gettop(state);
    // The call may come from deep inside a script that has used up the room
    // on this stack; nothing below checks it.
    if (!lua_checkstack(state, 2 + maxPushedArguments)) {
        reportException(std::runtime_error("stack overflow"));
        return false;
    }
    BudgetScope scope(budget, state, true);
    bool result = false;
    try {
        int argumentCount = 0;
        {
            // The program's own pushes are never refused: a failure here
            // would have no protected call to go to.
            CeilingScope ceiling(*this, false);
            lua_pushcfunction(state, addPosition);
            function.push(state);
            if (lua_type(state, -1) != LUA_TFUNCTION) {
                lua_settop(state, top);
                return false;
            }
            if (pushArguments) argumentCount = pushArguments(state);
        }
        int status;
        {
            CeilingScope ceiling(*this, true);
            status = lua_pcall(state, argumentCount, 1, top + 1);
        }
        if (status != LUA_OK) {
            const std::string detail = errorText(state, -1);
            lua_settop(state, top);
            // A spent budget stops the script around a nested call at its
            // next instruction; the outermost call reports it.
            if (budget.unwinding()) return false;
            reportException(luabind::error(state));
            print("LUA ERROR: " + detail + "\n", errorColour);
            return false;
        }
        result = lua_isboolean(state, -1) && lua_toboolean(state, -1);
    } catch (const std::exception& e) {
        lua_settop(state, top);
        reportException(e);
        return false;
    }
    lua_settop(state, top);
    return result;
}

void ScriptManager::reportException(const std::exception& e)
{
    print(std::string("LUABIND EXCEPTION: ") + e.what() + "\n", errorColour);
}

void ScriptManager::resumeThread(lua_State* thread)
{
    if (!isScriptThread(thread)) return;
    if (lua_status(thread) == LUA_YIELD && tickSpent(thread))
        park(thread, 0.0f); // it wakes in the next tick instead
    else if (lua_status(thread) == LUA_YIELD)
        resume(thread, nullptr, 0);
    else if (isDead(thread))
        releaseThread(thread);
}

void ScriptManager::resume(lua_State* thread, lua_State* from, int argumentCount)
{
    int status;
    {
        BudgetScope scope(budget, thread, true);
        CeilingScope ceiling(*this, true);
        status = lua_resume(thread, from, argumentCount);
    }

    if (status != LUA_YIELD) {
        // An error inside a script thread ends it without a word.
        releaseThread(thread);
        return;
    }
    const bool asleep = lua_gettop(thread) == 2 && lua_touserdata(thread, 1) == &sleepMarker;
    const float seconds = asleep ? static_cast<float>(lua_tonumber(thread, 2)) : 0.0f;
    lua_settop(thread, 0);
    if (!asleep) return; // yielded by other means: it keeps living until its state closes
    park(thread, seconds);
}

void ScriptManager::park(lua_State* thread, float seconds)
{
    const auto handler = sleepHandlers.find(mainThreadOf(thread));
    if (handler == sleepHandlers.end()) {
        releaseThread(thread);
        return;
    }
    handler->second(thread, seconds);
}

void ScriptManager::releaseThread(lua_State* thread)
{
    const auto reference = threadReferences.find(thread);
    const auto parent = threadParents.find(thread);
    if (reference != threadReferences.end() && parent != threadParents.end())
        luaL_unref(parent->second, LUA_REGISTRYINDEX, reference->second);
    if (reference != threadReferences.end()) threadReferences.erase(reference);
    if (parent != threadParents.end()) threadParents.erase(parent);
}

bool ScriptManager::isScriptThread(lua_State* thread) const
{
    return threadReferences.count(thread) != 0;
}

void ScriptManager::printStackInfo()
{
    lua_State* const state = getCurrentState();
    if (!state) return;
    printThroughLua("Stack: " + std::to_string(lua_gettop(state)));
}

void ScriptManager::printThroughLua(const std::string& text)
{
    if (!mainState || !lua_checkstack(mainState, 2)) return;
    BudgetScope scope(budget, mainState);
    // Raw: a metatable on the globals must not run outside the protected call.
    lua_rawgeti(mainState, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(mainState, "print");
    lua_rawget(mainState, -2);
    lua_remove(mainState, -2);
    lua_pushlstring(mainState, text.data(), text.size());
    CeilingScope ceiling(*this, true);
    if (lua_pcall(mainState, 1, 0, 0) != LUA_OK) lua_pop(mainState, 1);
}

void ScriptManager::print(const std::string& text, const Vec<4, float>& colour)
{
    if (console) console->print(text, colour);
}

void ScriptManager::printError(lua_State* state)
{
    std::string message;
    const int top = lua_gettop(state);
    for (int i = 1; i <= top; ++i) {
        if (!lua_isstring(state, i)) continue;
        message += lua_tostring(state, i);
        if (i < top) message += '\t';
    }
    lua_settop(state, 0);
    if (!budget.unwinding()) print("LUA ERROR: " + message + "\n", errorColour);
}

int ScriptManager::luaErrorPrinter(lua_State* state)
{
    inst().printError(state);
    return 0;
}

int ScriptManager::luaPrint(lua_State* state)
{
    ScriptManager& manager = inst();
    const int argumentCount = lua_gettop(state);
    lua_getglobal(state, "tostring");
    // The library's tostring turns a number that a __tostring returned into
    // a string; print takes what __tostring gives instead, so that a
    // __tostring that returns anything but a string is an error. A tostring
    // of the script's own is asked as it is.
    const bool libraryTostring = lua_rawequal(state, -1, lua_upvalueindex(1));
    for (int i = 1; i <= argumentCount; ++i) {
        if (!libraryTostring || !luaL_getmetafield(state, i, "__tostring")) lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        if (lua_type(state, -1) != LUA_TSTRING)
            return luaL_error(state, "'tostring' must return a string to 'print'");
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        if (i > 1) manager.print("\t", scriptWhite);
        manager.print(std::string(text, length), scriptWhite);
        lua_pop(state, 1);
    }
    manager.print("\n", scriptWhite);
    return 0;
}

int ScriptManager::luaRunThread(lua_State* state)
{
    ScriptManager& manager = inst();
    if (!manager.hasLevel(state)) {
        manager.print("SCRIPT ERROR: runThread kann nur innerhalb eines Levels aufgerufen werden!\n",
                      errorColour);
        return 0;
    }
    const int valueCount = lua_gettop(state);
    if (valueCount == 0) {
        manager.print("SCRIPT ERROR: runThread erwartet mindestens einen Parameter!\n", errorColour);
        return 0;
    }

    // The thread lives in the calling state's own Lua universe: values can
    // only move between threads of one state, whatever context is current.
    // The reference is dropped through the main thread later: the calling
    // thread may be long gone by then.
    lua_State* const parent = mainThreadOf(state);
    if (!parent) return luaL_error(state, "stack overflow");
    lua_State* const thread = lua_newthread(state);
    // A new thread has room for a few dozen values only; the function and
    // its arguments can be many more (table.unpack of a large table).
    if (!lua_checkstack(thread, valueCount)) return luaL_error(state, "stack overflow");
    manager.threadReferences[thread] = luaL_ref(state, LUA_REGISTRYINDEX);
    manager.threadParents[thread] = parent;

    lua_xmove(state, thread, valueCount);
    manager.resume(thread, state, valueCount - 1);
    return 0;
}

int ScriptManager::luaSleep(lua_State* state)
{
    ScriptManager& manager = inst();
    if (!manager.hasLevel(state)) {
        manager.print("SCRIPT ERROR: sleep kann nur innerhalb eines Levels aufgerufen werden!\n",
                      errorColour);
        return 0;
    }
    // Lua's own rules decide what may be suspended: outside a coroutine, or
    // across a call from the program (a hook, a timer), the yield is an
    // error in the script. Only the runtime parks what it resumed: the yield
    // of a coroutine of the script's own goes to the script.
    const lua_Number seconds = luaL_checknumber(state, 1);
    lua_settop(state, 0);
    lua_pushlightuserdata(state, &sleepMarker);
    lua_pushnumber(state, seconds);
    return lua_yield(state, 2);
}

int ScriptManager::luaSetMetatable(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_argcheck(state, lua_istable(state, 2) || lua_isnil(state, 2), 2, "nil or table expected");
    if (luaL_getmetafield(state, 1, "__metatable"))
        return luaL_error(state, "cannot change a protected metatable");
    lua_settop(state, 2);
    // A table is finalized when its metatable has a "__gc" as it is set.
    if (lua_isnil(state, 2))
        lua_setmetatable(state, 1);
    else if (setMetatableQuietly(state, 1, 2))
        watchFinalizer(state, 1);
    lua_settop(state, 1);
    return 1;
}

int ScriptManager::luaNewProxy(lua_State* state)
{
    // newproxy(): a userdata of no size. Without an argument, or with nil or
    // false, it has no metatable; with true, a new one of its own; with a
    // proxy that has one, it shares that one.
    const bool shared = pushProxyMetatable(state);
    lua_newuserdata(state, 0);
    if (!shared) return 1;
    lua_insert(state, -2);
    setMetatableQuietly(state, -2, -1);
    lua_pop(state, 1);
    // A proxy's finalizer is whatever its metatable holds when it is
    // collected, put there before or after.
    watchFinalizer(state, -1);
    return 1;
}

bool ScriptManager::pushProxyMetatable(lua_State* state)
{
    if (!lua_toboolean(state, 1)) return false;
    if (lua_type(state, 1) == LUA_TBOOLEAN) {
        lua_newtable(state);
        pushWeakTable(state, &proxyMetatables);
        lua_pushvalue(state, -2);
        lua_pushboolean(state, 1);
        lua_rawset(state, -3);
        lua_pop(state, 1);
        return true;
    }
    // Only metatables that newproxy made are shared.
    if (lua_getmetatable(state, 1)) {
        pushWeakTable(state, &proxyMetatables);
        lua_pushvalue(state, -2);
        lua_rawget(state, -2);
        const bool made = lua_toboolean(state, -1) != 0;
        lua_pop(state, 2);
        if (made) return true;
    }
    luaL_argerror(state, 1, "boolean or proxy expected");
    return false;
}

void ScriptManager::runCollectedFinalizers(lua_State* state)
{
    inst().runQueuedFinalizers(state);
}

void ScriptManager::queueFinalizer(lua_State* state, int object, FinalizerStep run, FinalizerStep release)
{
    ScriptManager& manager = inst();
    object = lua_absindex(state, object);
    // The queue's own entries are never refused: an error here would have
    // nowhere to go.
    CeilingScope ceiling(manager, false);
    if (!lua_checkstack(state, 4)) return;
    const auto pushEntry = [&](lua_State* to) {
        lua_pushvalue(state, object);
        lua_pushcfunction(state, run);
        if (release)
            lua_pushcfunction(state, release);
        else
            lua_pushboolean(state, 0);
        if (to != state) lua_xmove(state, to, 3);
    };
    if (manager.closing && manager.closing == mainThreadOf(state)) {
        // Lua closes the state, and the running finalizers are the last
        // script code it runs: at once, on the closing budget.
        lua_State* const runner = lua_newthread(state);
        pushEntry(runner);
        manager.runFinalizer(runner, !manager.budget.spent());
        lua_pop(state, 1);
        return;
    }
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_createtable(state, 6, 0);
        lua_pushvalue(state, -1);
        lua_rawsetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    }
    const int length = static_cast<int>(lua_rawlen(state, -1));
    pushEntry(state);
    for (int i = 3; i >= 1; --i)
        lua_rawseti(state, -1 - i, length + i);
    lua_pop(state, 1);
}

void ScriptManager::runFinalizers(lua_State* state)
{
    if (!state || budget.running() || tickSpent(state) || !lua_checkstack(state, 1)) return;
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    const bool queued = lua_istable(state, -1);
    lua_pop(state, 1);
    // The outermost scope runs the queue as it ends.
    if (queued) BudgetScope scope(budget, state, true);
}

void ScriptManager::runQueuedFinalizers(lua_State* state, bool last)
{
    if (runningFinalizers || !budget.running() || !lua_checkstack(state, 3)) return;
    const int top = lua_gettop(state);
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    runningFinalizers = true;
    lua_State* runner;
    {
        CeilingScope ceiling(*this, false);
        runner = lua_newthread(state);
        lua_checkstack(runner, 4);
    }
    // Queue after queue: what the finalizers leave to the collector is
    // queued anew while they run.
    while (lua_istable(state, top + 1)) {
        lua_pushnil(state);
        lua_rawsetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
        const int length = static_cast<int>(lua_rawlen(state, top + 1));
        int next = 1;
        for (; next + 2 <= length; next += 3) {
            if (!last && budget.spent()) break;
            for (int i = 0; i < 3; ++i)
                lua_rawgeti(state, top + 1, next + i);
            lua_xmove(state, runner, 3);
            runFinalizer(runner, !budget.spent());
        }
        if (next + 2 <= length) {
            // The budget is spent: the rest waits for the next call, before
            // what was queued meanwhile.
            CeilingScope ceiling(*this, false);
            lua_createtable(state, length - next + 1, 0);
            int kept = 0;
            for (int i = next; i <= length; ++i) {
                lua_rawgeti(state, top + 1, i);
                lua_rawseti(state, -2, ++kept);
            }
            lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
            if (lua_istable(state, -1)) {
                const int later = static_cast<int>(lua_rawlen(state, -1));
                for (int i = 1; i <= later; ++i) {
                    lua_rawgeti(state, -1, i);
                    lua_rawseti(state, -3, ++kept);
                }
            }
            lua_pop(state, 1);
            lua_rawsetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
            break;
        }
        lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
        lua_replace(state, top + 1);
    }
    lua_settop(state, top);
    runningFinalizers = false;
}

void ScriptManager::runFinalizer(lua_State* runner, bool mayRun)
{
    // The runner's stack holds the object, the function that runs its
    // finalizer and the one that releases it.
    const int object = lua_gettop(runner) - 2;
    if (mayRun && budget.charge(runner, finalizerCost)) {
        ScriptBudget::Scope scope(budget, runner, true);
        CeilingScope ceiling(*this, true);
        lua_pushvalue(runner, object + 1);
        lua_pushvalue(runner, object);
        if (lua_pcall(runner, 1, 0, 0) != LUA_OK) {
            if (!budget.spent()) print("LUA ERROR: " + errorText(runner, -1) + "\n", errorColour);
            lua_pop(runner, 1);
        }
    }
    if (lua_isfunction(runner, object + 2)) {
        CeilingScope ceiling(*this, false);
        lua_pushvalue(runner, object + 2);
        lua_pushvalue(runner, object);
        if (lua_pcall(runner, 1, 0, 0) != LUA_OK) lua_pop(runner, 1);
    }
    lua_settop(runner, object - 1);
}

void* ScriptManager::allocate(void* opaque, void* block, std::size_t oldSize, std::size_t newSize)
{
    Heap& heap = *static_cast<Heap*>(opaque);
    if (!block) oldSize = 0; // then it tells the kind of object, not a size
    if (newSize == 0) {
        // It may hold a thread whose hook the watchdog is setting.
        if (block) heap.manager->budget.freeing(block, oldSize);
        std::free(block);
        heap.used -= oldSize;
        return nullptr;
    }
    ScriptManager& manager = *heap.manager;
    if (newSize > oldSize && manager.ceilingInForce &&
        (heap.used > manager.memoryCeiling || newSize - oldSize > manager.memoryCeiling - heap.used ||
         !manager.budget.affords(newSize - oldSize)))
        return nullptr;
    void* const moved = std::realloc(block, newSize);
    if (!moved) return newSize <= oldSize ? block : nullptr; // a shrink never fails
    heap.used = heap.used - oldSize + newSize;
    if (newSize > oldSize) manager.budget.chargeAllocation(newSize - oldSize);
    return moved;
}
