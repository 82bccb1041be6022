#include "Lua51Functions.h"

#include <cstring>
#include <string>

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

// gcinfo: the kilobytes in use.
int gcinfo(lua_State* state)
{
    lua_pushinteger(state, lua_gc(state, LUA_GCCOUNT, 0));
    return 1;
}

// Pushes the function that the first argument of getfenv or setfenv names:
// a function as it is, or the function at that level of the calling thread's
// stack (1 being the caller; getfenv takes 1 when the argument is missing).
// Level 0, the global environment, pushes nothing and gives false.
bool pushSubject(lua_State* state, bool levelOptional)
{
    if (lua_isfunction(state, 1)) {
        lua_pushvalue(state, 1);
        return true;
    }
    const lua_Integer level = levelOptional ? luaL_optinteger(state, 1, 1) : luaL_checkinteger(state, 1);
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
    if (!pushSubject(state, true)) {
        pushGlobals(state);
        return 1;
    }
    pushEnvironment(state, -1);
    return 1;
}

int setfenv(lua_State* state)
{
    luaL_checktype(state, 2, LUA_TTABLE);
    if (!pushSubject(state, false) || !setEnvironment(state, -1, 2))
        return luaL_error(state, "'setfenv' cannot change environment of given object");
    return 1;
}

// The table of the modules that module made, by their full names (5.1 kept
// them in package.loaded, which the safe libraries do not have); pushed.
void pushMadeModules(lua_State* state)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, &modules);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &modules);
}

// One step down a dotted name: the table on top of the stack is replaced by
// the table in its field `part`, a new one when the field is empty. A field
// that holds anything else ends the walk: the table is popped, false.
bool stepInto(lua_State* state, const char* part, std::size_t length)
{
    lua_pushlstring(state, part, length);
    lua_rawget(state, -2);
    switch (lua_type(state, -1)) {
    case LUA_TTABLE:
        break;
    case LUA_TNIL:
        lua_pop(state, 1);
        lua_createtable(state, 0, 0);
        lua_pushlstring(state, part, length);
        lua_pushvalue(state, -2);
        lua_rawset(state, -4);
        break;
    default:
        lua_pop(state, 2);
        return false;
    }
    lua_remove(state, -2);
    return true;
}

// The table that a dotted name ("a.b.c": field c of field b of the global a)
// names, with every missing table on the way made; pushed. False, with
// nothing pushed, when a part of the way is taken by something else.
// (Names stay in Lua's strings here: a Lua error leaves these functions
// without unwinding them.)
bool pushNamedTable(lua_State* state, const char* name, std::size_t length)
{
    pushGlobals(state);
    const char* const end = name + length;
    for (const char* part = name;;) {
        const char* dot = static_cast<const char*>(std::memchr(part, '.', end - part));
        if (!stepInto(state, part, (dot ? dot : end) - part)) return false;
        if (!dot) return true;
        part = dot + 1;
    }
}

// _M is the module itself, _NAME its full name, _PACKAGE the name up to and
// with its last dot ("a.b." for "a.b.c", empty without a dot).
void nameModule(lua_State* state, int table, const char* name, std::size_t length)
{
    lua_pushvalue(state, table);
    lua_setfield(state, table, "_M");
    lua_pushlstring(state, name, length);
    lua_setfield(state, table, "_NAME");
    std::size_t package = length;
    while (package > 0 && name[package - 1] != '.')
        --package;
    lua_pushlstring(state, name, package);
    lua_setfield(state, table, "_PACKAGE");
}

// module(name, options...): the module is the table module made under that
// name before, else the table the dotted name names in the globals (made
// where missing). A module without a _NAME is named; it becomes the
// environment of the calling function, and each option is called with it.
int module(lua_State* state)
{
    std::size_t length = 0;
    const char* const name = luaL_checklstring(state, 1, &length);
    const int options = lua_gettop(state);

    pushMadeModules(state);
    const int made = lua_gettop(state);
    lua_pushlstring(state, name, length);
    lua_rawget(state, made);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        if (!pushNamedTable(state, name, length))
            return luaL_error(state, "name conflict for module '%s'", name);
        lua_pushlstring(state, name, length);
        lua_pushvalue(state, -2);
        lua_rawset(state, made);
    }
    const int table = lua_gettop(state);

    lua_getfield(state, table, "_NAME");
    const bool unnamed = lua_isnil(state, -1);
    lua_pop(state, 1);
    if (unnamed) nameModule(state, table, name, length);

    lua_Debug caller;
    const bool fromLua =
        lua_getstack(state, 1, &caller) && lua_getinfo(state, "f", &caller) && !lua_iscfunction(state, -1);
    if (!fromLua || !setEnvironment(state, -1, table))
        return luaL_error(state, "'module' not called from a Lua function");
    lua_pop(state, 1);

    for (int option = 2; option <= options; ++option) {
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

    // string.gfind: 5.1's name of gmatch, the same function.
    lua_getglobal(state, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "gmatch");
        lua_setfield(state, -2, "gfind");
    }
    lua_pop(state, 1);

    lua_register(state, "gcinfo", gcinfo);
    lua_register(state, "getfenv", getfenv);
    lua_register(state, "setfenv", setfenv);
    lua_register(state, "module", module);
}
