#include "ScriptManager.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>

#include "Level.h"
#include "Lua51Functions.h"
#include "MainThread.h"
#include "MeteredLibrary.h"
#include "ScriptAllocator.h"
#include "ScriptApi.h"
#include "ScriptCalls.h"
#include "ScriptSandbox.h"

#include <lua.hpp>
#include <luabind/object.hpp>
#include <luabind/open.hpp>

namespace {

// Without a protected call around it, an error ends the program; say why.
int panic(lua_State* state)
{
    const char* const message = lua_tostring(state, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "?");
    return 0;
}

} // namespace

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
    MeteredLibrary::ResumeHooks resumeHooks;
    resumeHooks.mayResume = mayResume;
    resumeHooks.afterYield = afterScriptYield;
    MeteredLibrary::install(state, budget, runCollectedFinalizers, resumeHooks);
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
    for (auto it = sleepers.begin(); it != sleepers.end();)
        it = it->second.state == state ? sleepers.erase(it) : std::next(it);
    const bool levelState = ownedByLevel(state);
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
        unloading = state;
        runQueuedFinalizers(state, true);
        closing = state;
        lua_close(state);
        closing = nullptr;
        unloading = nullptr;
    }
    budget.forget(state);
    finalizerStates.erase(std::remove(finalizerStates.begin(), finalizerStates.end(), state),
                          finalizerStates.end());
    if (ownHeap) delete static_cast<Heap*>(heap);
}

void ScriptManager::closeMainState()
{
    closeState(mainState);
    mainState = nullptr;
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
