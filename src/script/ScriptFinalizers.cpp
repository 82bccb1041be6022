#include "ScriptManager.h"

#include <algorithm>
#include <vector>

#include "MainThread.h"
#include "ScriptCalls.h"
#include "ScriptCharge.h"
#include "WeakTable.h"
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

// Where a state's collector queues the finalizers it found: the object, the
// function that runs the script's finalizer for it, the one that releases
// it (or false), three entries each.
char finalizerQueue;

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

} // namespace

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
        lua_State* const main = mainThreadOf(state);
        std::vector<lua_State*>& queuing = manager.finalizerStates;
        if (main && std::find(queuing.begin(), queuing.end(), main) == queuing.end()) queuing.push_back(main);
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
    if (!state || finalizerStates.empty() || budget.running() || tickSpent(state) ||
        !lua_checkstack(state, 1))
        return;
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    const bool queued = lua_istable(state, -1);
    lua_pop(state, 1);
    // The outermost scope runs the queue as it ends.
    if (queued) BudgetScope scope(budget, state, true);
}

void ScriptManager::runQueuedFinalizers(lua_State* state, bool last)
{
    if (finalizerStates.empty() || runningFinalizers || !budget.running() || !lua_checkstack(state, 3))
        return;
    const int top = lua_gettop(state);
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizerQueue);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        forgetFinalizerQueue(state);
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
    const bool left = lua_istable(state, top + 1);
    lua_settop(state, top);
    runningFinalizers = false;
    if (!left) forgetFinalizerQueue(state);
}

void ScriptManager::forgetFinalizerQueue(lua_State* state)
{
    lua_State* const main = mainThreadOf(state);
    finalizerStates.erase(std::remove(finalizerStates.begin(), finalizerStates.end(), main),
                          finalizerStates.end());
}

void ScriptManager::runFinalizer(lua_State* runner, bool mayRun)
{
    // The runner's stack holds the object, the function that runs its
    // finalizer and the one that releases it.
    const int object = lua_gettop(runner) - 2;
    if (mayRun && ScriptCharge::take(runner, WorkPrices::finalizer)) {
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
