#include "ScriptManager.h"

#include <utility>

#include "MainThread.h"
#include "ScriptCalls.h"

#include <lua.hpp>

namespace {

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

bool ScriptManager::suspendedInSleep(lua_State* thread)
{
    if (lua_status(thread) != LUA_YIELD || !lua_checkstack(thread, 1)) return false;
    lua_Debug frame;
    if (!lua_getstack(thread, 0, &frame) || !lua_getinfo(thread, "f", &frame)) return false;
    const bool inSleep = lua_tocfunction(thread, -1) == luaSleep;
    lua_pop(thread, 1);
    return inSleep;
}

bool ScriptManager::mayResume(lua_State* coroutine)
{
    return inst().sleepers.count(coroutine) == 0;
}

void ScriptManager::afterScriptYield(lua_State* state, lua_State* coroutine)
{
    if (!suspendedInSleep(coroutine)) return;
    // The seconds that sleep yielded, the last of the resume's results, are
    // the runtime's: the script sees a yield with no values.
    const float seconds = static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    inst().park(coroutine, seconds);
}

void ScriptManager::resumeThread(lua_State* thread)
{
    const auto sleeper = sleepers.find(thread);
    if (sleeper == sleepers.end()) {
        // Not asleep: a script thread that has ended meanwhile is let go,
        // and nothing else is touched.
        if (isScriptThread(thread) && isDead(thread)) releaseThread(thread);
        return;
    }
    if (tickSpent(thread)) {
        park(thread, 0.0f); // it wakes in the next tick instead
        return;
    }
    const Sleeper held = sleeper->second;
    sleepers.erase(sleeper);
    resume(thread, nullptr, 0);
    // Held until it has run: nothing else may hold a coroutine of the
    // script's own, and a running thread must not be collected.
    luaL_unref(held.state, LUA_REGISTRYINDEX, held.reference);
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
    const bool asleep = suspendedInSleep(thread);
    const float seconds = asleep ? static_cast<float>(lua_tonumber(thread, -1)) : 0.0f;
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
    if (sleepers.count(thread) == 0) {
        // The runtime's own entry, never refused; a coroutine of the
        // script's own may have no other holder while it sleeps.
        CeilingScope ceiling(*this, false);
        if (!lua_checkstack(thread, 1)) {
            releaseThread(thread);
            return;
        }
        lua_pushthread(thread);
        const int reference = luaL_ref(thread, LUA_REGISTRYINDEX);
        sleepers[thread] = Sleeper{mainThreadOf(thread), reference};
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
    // error in the script. Whoever resumed the thread, the runtime or a
    // script, finds it suspended here and hands it to the level with the
    // seconds it yields (suspendedInSleep); a script that resumed a
    // coroutine of its own sees a yield with no values.
    const lua_Number seconds = luaL_checknumber(state, 1);
    lua_settop(state, 0);
    lua_pushnumber(state, seconds);
    return lua_yield(state, 1);
}
