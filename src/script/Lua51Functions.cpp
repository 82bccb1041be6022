#include "Lua51Functions.h"

#include <cstring>

#include "WeakTable.h"

#include <lua.hpp>

namespace {

// Where module keeps the modules it made, by name (5.1 kept them in
// package.loaded, which the safe libraries do not have).
char modules;
// The environments given to Lua functions that look up no globals, which
// have no _ENV to hold them; weak keys.
char environments;

void pushGlobals(lua_State* state)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
}

// table.getn: the length of the table, its metamethods not asked.
int tableGetn(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_pushinteger(state, static_cast<lua_Integer>(lua_rawlen(state, 1)));
    return 1;
}

// string.gfind: 5.1's name of gmatch. It calls whatever gmatch the string
// library holds at the time of the call, so that a gmatch put in its place
// serves both names. Upvalue: the string library.
int stringGfind(lua_State* state)
{
    lua_getfield(state, lua_upvalueindex(1), "gmatch");
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// gcinfo: the kilobytes in use.
int gcinfo(lua_State* state)
{
    lua_pushinteger(state, lua_gc(state, LUA_GCCOUNT, 0));
    return 1;
}

// The deepest level of a thread's stack (the function it runs), or -1 for
// none. A search in steps that double: each look at a level walks the stack
// down to it, and a script may recurse deeply before it asks.
int bottomLevel(lua_State* thread)
{
    lua_Debug frame;
    if (!lua_getstack(thread, 0, &frame)) return -1;
    int low = 0; // known to exist
    int high = 1;
    while (lua_getstack(thread, high, &frame)) {
        low = high;
        if (high > (1 << 28)) return low;
        high *= 2;
    }
    // low exists, high does not.
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        if (lua_getstack(thread, middle, &frame))
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Pushes the function that the thread runs: the one at the bottom of its
// stack, or, for a coroutine that has not started, its body; nil when it has
// none (it ended).
void pushThreadFunction(lua_State* state, lua_State* thread)
{
    if (thread != state && !lua_checkstack(thread, 1)) {
        lua_pushnil(state);
        return;
    }
    const int level = bottomLevel(thread);
    lua_Debug frame;
    if (level >= 0 && lua_getstack(thread, level, &frame) && lua_getinfo(thread, "f", &frame)) {
        if (thread != state) lua_xmove(thread, state, 1);
        return;
    }
    if (thread != state && lua_status(thread) == LUA_OK && lua_gettop(thread) > 0 &&
        lua_isfunction(thread, 1)) {
        lua_pushvalue(thread, 1);
        lua_xmove(thread, state, 1);
        return;
    }
    lua_pushnil(state);
}

// Pushes the function that the first argument of getfenv or setfenv names:
// a function as it is, the function a thread runs, or the function at that
// level of the calling thread's stack (1, the default, being the caller).
// Level 0, the global environment, pushes nothing and gives false.
bool pushSubject(lua_State* state)
{
    if (lua_isfunction(state, 1)) {
        lua_pushvalue(state, 1);
        return true;
    }
    if (lua_isthread(state, 1)) {
        pushThreadFunction(state, lua_tothread(state, 1));
        return true;
    }
    const lua_Integer level = lua_isnoneornil(state, 1) ? 1 : luaL_checkinteger(state, 1);
    luaL_argcheck(state, level >= 0, 1, "level must be non-negative");
    if (level == 0) return false;
    lua_Debug frame;
    if (level > (1 << 30) || !lua_getstack(state, static_cast<int>(level), &frame)) {
        luaL_argerror(state, 1, "invalid level");
        return false;
    }
    lua_getinfo(state, "f", &frame);
    return true;
}

// The index of the function's _ENV upvalue, 0 when it has none (a C
// function, or a Lua function that uses no globals).
int environmentUpvalue(lua_State* state, int function)
{
    if (!lua_isfunction(state, function) || lua_iscfunction(state, function)) return 0;
    for (int i = 1;; ++i) {
        const char* const name = lua_getupvalue(state, function, i);
        if (!name) return 0;
        lua_pop(state, 1);
        if (std::strcmp(name, "_ENV") == 0) return i;
    }
}

// Pushes the registry's table of environments without _ENV.
void pushEnvironments(lua_State* state)
{
    pushWeakTable(state, &environments);
}

// Pushes the environment of the function at the index.
void pushEnvironment(lua_State* state, int function)
{
    function = lua_absindex(state, function);
    const int upvalue = environmentUpvalue(state, function);
    if (upvalue != 0) {
        lua_getupvalue(state, function, upvalue);
        return;
    }
    if (lua_isfunction(state, function) && !lua_iscfunction(state, function)) {
        pushEnvironments(state);
        lua_pushvalue(state, function);
        lua_rawget(state, -2);
        lua_remove(state, -2);
        if (lua_istable(state, -1)) return;
        lua_pop(state, 1);
    }
    pushGlobals(state);
}

// Makes the table at the index the environment of the Lua function at the
// other; false for anything else. The function gets an _ENV of its own: the
// one it has is shared with every function of its chunk.
bool setEnvironment(lua_State* state, int function, int table)
{
    function = lua_absindex(state, function);
    table = lua_absindex(state, table);
    if (!lua_isfunction(state, function) || lua_iscfunction(state, function)) return false;
    const int upvalue = environmentUpvalue(state, function);
    if (upvalue == 0) {
        // It looks up no globals; getfenv still tells what it was given.
        pushEnvironments(state);
        lua_pushvalue(state, function);
        lua_pushvalue(state, table);
        lua_rawset(state, -3);
        lua_pop(state, 1);
        return true;
    }
    // An empty chunk is a Lua function with one fresh upvalue, its _ENV.
    if (luaL_loadbufferx(state, "", 0, "=setfenv", "t") != LUA_OK) lua_error(state);
    lua_pushvalue(state, table);
    lua_setupvalue(state, -2, 1);
    lua_upvaluejoin(state, function, upvalue, -1, 1);
    lua_pop(state, 1);
    return true;
}

int getfenv(lua_State* state)
{
    if (!pushSubject(state)) {
        pushGlobals(state);
        return 1;
    }
    pushEnvironment(state, -1);
    return 1;
}

int setfenv(lua_State* state)
{
    luaL_checktype(state, 2, LUA_TTABLE);
    if (!pushSubject(state) || !setEnvironment(state, -1, 2))
        return luaL_error(state, "'setfenv' cannot change environment of given object");
    if (lua_isthread(state, 1)) lua_pushvalue(state, 1);
    return 1;
}

// The table under the dotted name in the globals, each missing part made;
// pushed, or nil when a part is there but no table.
void pushModulePath(lua_State* state, const char* name)
{
    pushGlobals(state);
    for (;;) {
        const char* const dot = std::strchr(name, '.');
        const std::size_t length = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
        lua_pushlstring(state, name, length);
        lua_rawget(state, -2);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            lua_newtable(state);
            lua_pushlstring(state, name, length);
            lua_pushvalue(state, -2);
            lua_rawset(state, -4);
        } else if (!lua_istable(state, -1)) {
            lua_pop(state, 2);
            lua_pushnil(state);
            return;
        }
        lua_remove(state, -2);
        if (!dot) return;
        name = dot + 1;
    }
}

// module(name, options...): the module of that name, made or found (first
// among the modules made before, then in the globals), becomes the
// environment of the calling function; each option is called with it.
int module(lua_State* state)
{
    const char* const name = luaL_checkstring(state, 1);
    const int last = lua_gettop(state);

    lua_rawgetp(state, LUA_REGISTRYINDEX, &modules);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_rawsetp(state, LUA_REGISTRYINDEX, &modules);
    }
    const int made = lua_gettop(state);
    lua_getfield(state, made, name);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        pushModulePath(state, name);
        if (lua_isnil(state, -1)) return luaL_error(state, "name conflict for module '%s'", name);
        lua_pushvalue(state, -1);
        lua_setfield(state, made, name);
    }
    const int table = lua_gettop(state);

    lua_getfield(state, table, "_NAME");
    const bool fresh = lua_isnil(state, -1);
    lua_pop(state, 1);
    if (fresh) {
        lua_pushvalue(state, table);
        lua_setfield(state, table, "_M");
        lua_pushstring(state, name);
        lua_setfield(state, table, "_NAME");
        const char* const lastDot = std::strrchr(name, '.');
        lua_pushlstring(state, name, lastDot ? static_cast<std::size_t>(lastDot - name + 1) : 0);
        lua_setfield(state, table, "_PACKAGE");
    }

    lua_Debug frame;
    if (!lua_getstack(state, 1, &frame) || !lua_getinfo(state, "f", &frame) || lua_iscfunction(state, -1) ||
        !setEnvironment(state, -1, table))
        return luaL_error(state, "'module' not called from a Lua function");
    lua_pop(state, 1);

    for (int option = 2; option <= last; ++option) {
        lua_pushvalue(state, option);
        lua_pushvalue(state, table);
        lua_call(state, 1, 0);
    }
    return 0;
}

} // namespace

void openLua51Functions(lua_State* state)
{
    lua_getglobal(state, LUA_TABLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushcfunction(state, tableGetn);
        lua_setfield(state, -2, "getn");
    }
    lua_pop(state, 1);

    lua_getglobal(state, LUA_MATHLIBNAME);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "fmod");
        lua_setfield(state, -2, "mod");
    }
    lua_pop(state, 1);

    lua_getglobal(state, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, -1);
        lua_pushcclosure(state, stringGfind, 1);
        lua_setfield(state, -2, "gfind");
    }
    lua_pop(state, 1);

    lua_register(state, "gcinfo", gcinfo);
    lua_register(state, "getfenv", getfenv);
    lua_register(state, "setfenv", setfenv);
    lua_register(state, "module", module);
}
