#include "Lua51Functions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "OwedWork.h"
#include "ScriptCharge.h"
#include "WeakTable.h"
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

// Where module keeps the modules it made, by name: the table that scripts
// see as package.loaded.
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

// table.setn: 5.1 kept it only to say that it is gone.
int tableSetn(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    return luaL_error(state, "'setn' is obsolete");
}

// Calls the function at index 2 with the two values on top of the stack,
// which it pops; true, with the result left, when that is not nil.
bool visit(lua_State* state)
{
    ScriptCharge::takeOrRaise(state, WorkPrices::visitCall);
    lua_pushvalue(state, 2);
    lua_insert(state, -3);
    lua_call(state, 2, 1);
    if (!lua_isnil(state, -1)) return true;
    lua_pop(state, 1);
    return false;
}

// table.foreach(t, f): f(key, value) for every pair of t in the order of
// next, until one call returns something other than nil, which is returned.
int tableForeach(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        if (visit(state)) return 1;
    }
    return 0;
}

// table.foreachi(t, f): f(i, t[i]) for i from 1 to the length that t has
// when it starts, its metamethods not asked, until one call returns
// something other than nil, which is returned.
int tableForeachi(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    const std::size_t length = lua_rawlen(state, 1);
    for (std::size_t index = 1; index <= length; ++index) {
        lua_pushinteger(state, static_cast<lua_Integer>(index));
        lua_rawgeti(state, 1, static_cast<int>(index));
        if (visit(state)) return 1;
    }
    return 0;
}

// Walks the keys of the table at index 1 in the order of next, each key
// charged as owed work. While next() says true, the key lies below its
// value at the top of the stack.
class ChargedKeyWalk
{
public:
    explicit ChargedKeyWalk(lua_State* state) : state(state) { lua_pushnil(state); }

    // Moves on to the next key; false, with the key popped and the debt
    // paid, after the last.
    bool next()
    {
        if (started) lua_pop(state, 1); // the value of the key before
        started = true;
        if (lua_next(state, 1) == 0) {
            ScriptCharge::takeOrRaise(state, owed.settle());
            return false;
        }
        ScriptCharge::takeOrRaise(state, owed.owe(WorkPrices::key));
        return true;
    }

    // The current key, at -2 while its value lies above it.
    int keyIndex() const { return -2; }

private:
    lua_State* const state;
    OwedWork owed;
    bool started = false;
};

// table.maxn(t): the largest positive number among the keys of t, 0 when
// there is none.
int tableMaxn(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_settop(state, 1);
    lua_Number largest = 0;
    ChargedKeyWalk keys(state);
    while (keys.next()) {
        if (lua_type(state, keys.keyIndex()) != LUA_TNUMBER) continue;
        largest = std::max(largest, lua_tonumber(state, keys.keyIndex()));
    }
    lua_pushnumber(state, largest);
    return 1;
}

// gcinfo: the kilobytes in use.
int gcinfo(lua_State* state)
{
    lua_pushinteger(state, lua_gc(state, LUA_GCCOUNT, 0));
    return 1;
}

// The deepest stack level that getfenv and setfenv look for; lua_getstack
// takes an int.
constexpr lua_Integer deepestLevel = 1 << 30;

// What the first argument of getfenv or setfenv names: a function, or a
// level of the calling thread's stack, where 1 is the function that called
// getfenv or setfenv and 0 stands for the global environment. getfenv may
// leave it out for level 1. A function is pushed, the one at its level
// when a level names it; for the global environment nothing is pushed and
// the result is false. A negative level or one deeper than the stack is
// an error of the argument.
bool pushSubject(lua_State* state, bool mayBeLeftOut)
{
    if (lua_isfunction(state, 1)) {
        lua_pushvalue(state, 1);
        return true;
    }
    const lua_Integer level = mayBeLeftOut ? luaL_optinteger(state, 1, 1) : luaL_checkinteger(state, 1);
    if (level < 0) luaL_argerror(state, 1, "level must be non-negative");
    if (level == 0) return false;
    lua_Debug frame;
    const bool onStack = level <= deepestLevel && lua_getstack(state, static_cast<int>(level), &frame) != 0;
    if (!onStack) luaL_argerror(state, 1, "invalid level");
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

// The table of the modules that module made, by their full names, and of
// the libraries the state opened; pushed.
void pushMadeModules(lua_State* state)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, &modules);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &modules);
}

// package.seeall(module): the module's own lookups that miss go on to the
// globals, through its metatable's __index (a metatable is made for it when
// it has none).
int packageSeeall(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    if (!lua_getmetatable(state, 1)) {
        lua_createtable(state, 0, 1);
        lua_pushvalue(state, -1);
        lua_setmetatable(state, 1);
    }
    pushGlobals(state);
    lua_setfield(state, -2, "__index");
    return 0;
}

// What 5.1's module needs of package, and nothing that finds or loads a file
// or a native library: seeall, and loaded, the table that module keeps its
// modules in, with the libraries of the state under their names.
void openPackage(lua_State* state)
{
    pushMadeModules(state);
    const int loaded = lua_gettop(state);
    pushGlobals(state);
    lua_setfield(state, loaded, "_G");
    for (const char* library :
         {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_COLIBNAME, LUA_OSLIBNAME}) {
        lua_getglobal(state, library);
        if (lua_istable(state, -1))
            lua_setfield(state, loaded, library);
        else
            lua_pop(state, 1);
    }
    lua_createtable(state, 0, 2);
    lua_pushvalue(state, loaded);
    lua_setfield(state, -2, "loaded");
    lua_pushcfunction(state, packageSeeall);
    lua_setfield(state, -2, "seeall");
    lua_pushvalue(state, -1);
    lua_setfield(state, loaded, LUA_LOADLIBNAME);
    lua_setglobal(state, LUA_LOADLIBNAME);
    lua_pop(state, 1);
}

// The parts of a dotted name ("a.b.c": a, b and c), one after the other.
class DottedName
{
public:
    DottedName(const char* name, std::size_t length) : next(name), end(name + length) {}

    // Pushes the next part as a string; false after the last. A name of a
    // million parts is a million tables: each part is charged.
    bool pushNext(lua_State* state)
    {
        if (!next) return false;
        ScriptCharge::takeOrRaise(state, WorkPrices::namePart);
        const char* const dot = static_cast<const char*>(std::memchr(next, '.', end - next));
        const char* const partEnd = dot ? dot : end;
        lua_pushlstring(state, next, partEnd - next);
        next = dot ? dot + 1 : nullptr;
        return true;
    }

private:
    const char* next;
    const char* const end;
};

// The table that a dotted name names, each part a field of the table before
// it and the first one a global, looked up without metamethods; pushed.
// The way runs down the tables that are there, and from the first part that
// is missing on, a new empty table is hung in for every part left. False,
// with nothing pushed, when a part on the way holds something else. (Names
// stay in Lua's strings here: a Lua error leaves these functions without
// unwinding them.)
bool pushNamedTable(lua_State* state, const char* name, std::size_t length)
{
    DottedName parts(name, length);
    pushGlobals(state);
    while (parts.pushNext(state)) {
        lua_pushvalue(state, -1);
        lua_rawget(state, -3);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            // table, key: the rest of the way is new.
            do {
                lua_newtable(state);
                lua_insert(state, -2);
                lua_pushvalue(state, -2);
                lua_rawset(state, -4);
                lua_remove(state, -2);
            } while (parts.pushNext(state));
            return true;
        }
        if (!lua_istable(state, -1)) {
            lua_pop(state, 3);
            return false;
        }
        // table, key, field: go down into the field.
        lua_replace(state, -3);
        lua_pop(state, 1);
    }
    return true;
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
        const luaL_Reg functions[] = {{"getn", tableGetn},
                                      {"setn", tableSetn},
                                      {"foreach", tableForeach},
                                      {"foreachi", tableForeachi},
                                      {"maxn", tableMaxn},
                                      {nullptr, nullptr}};
        luaL_setfuncs(state, functions, 0);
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
    openPackage(state);
}
