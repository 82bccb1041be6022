#pragma once

#include <lua.hpp>

// The main thread of the state that the thread belongs to; null when the
// thread's stack has no room left to ask.
inline lua_State* mainThreadOf(lua_State* state)
{
    if (!lua_checkstack(state, 1)) return nullptr;
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* const main = lua_tothread(state, -1);
    lua_pop(state, 1);
    return main;
}
