#pragma once

#include "ScriptBudget.h"

#include <luabind/lua_state_fwd.hpp>

// How the library functions pay for the work they do for a script without
// running instructions (the prices: WorkPrices.h): off the budget of the
// running call from the program into Lua, and its tick's. Outside any such
// call there is no budget, and everything is paid.
namespace ScriptCharge {

// False once that budget is spent.
bool take(lua_State* thread, long long units);

// For a function that raises the spent budget's Lua error then, from where
// the script called it: returns only while the budget lasts.
inline void takeOrRaise(lua_State* thread, long long units)
{
    if (units > 0 && !take(thread, units)) ScriptBudget::raiseSpent(thread);
}

// take for a meter that knows no Lua (PatternMatcher): the context is the
// thread.
bool meter(void* thread, long long units);

} // namespace ScriptCharge
