#pragma once

#include <luabind/lua_state_fwd.hpp>

// The libraries that a level file from anyone may be trusted with: the base
// library without file access and without binary chunks, string (on the
// runtime's own matcher), table, math, coroutine and the clock and calendar
// parts of os.
void openSafeLibraries(lua_State* state);
