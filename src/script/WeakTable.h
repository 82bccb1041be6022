#pragma once

#include <lua.hpp>

// Pushes the registry's table under the key, with weak keys; made when
// missing. Tables the runtime keeps about a state's values, that must not
// keep those values alive.
inline void pushWeakTable(lua_State* state, const void* key)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, key);
    if (lua_istable(state, -1)) return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_createtable(state, 0, 1);
    lua_pushliteral(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, key);
}
