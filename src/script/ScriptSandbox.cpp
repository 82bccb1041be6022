#include "ScriptSandbox.h"

#include <cstddef>
#include <initializer_list>

#include "StringPatterns.h"

#include <lua.hpp>

namespace {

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

} // namespace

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
