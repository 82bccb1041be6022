#include "ScriptManager.h"

#include <utility>

#include "MainThread.h"
#include "ScriptCalls.h"

#include <lua.hpp>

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

} // namespace

void ScriptManager::setSleepHandler(lua_State* state, SleepHandler handler)
{
    lua_State* const main = mainThreadOf(state);
    if (!main) return;
    if (handler)
        sleepHandlers[main] = std::move(handler);
    else
        sleepHandlers.erase(main);
}

bool ScriptManager::hasLevel(lua_State* state) const
{
    // A closing state's threads could never run: its owner is going.
    if (unloading && unloading == mainThreadOf(state)) return false;
    return getLevel(state) != nullptr;
}

bool ScriptManager::ownedByLevel(lua_State* state) const
{
    return sleepHandlers.count(mainThreadOf(state)) != 0;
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
