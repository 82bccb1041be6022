#pragma once

struct lua_State;

// The string library's pattern functions (find, match, gmatch, gsub) on the
// runtime's own matcher, whose steps count into the instruction budget of the
// call that runs them: a pattern that would backtrack for hours ends with the
// budget's Lua error like a loop does. One matcher step costs one
// instruction of the budget. Results and error messages are the library's.
namespace StringPatterns {

// Puts the four functions into the state's string table, which is the
// __index of the strings' metatable too, so ("x"):find(...) uses them.
void install(lua_State* state);

} // namespace StringPatterns
