#pragma once

#include <luabind/lua_state_fwd.hpp>

class ScriptBudget;

// The library functions that can do unbounded work for one instruction,
// made to charge that work into the budget before or while they do it:
// string.rep, string.format, table.concat, table.insert, table.remove,
// table.sort, and coroutine.resume and coroutine.wrap, which put the
// coroutine they run on the budget of the call that resumes it. They behave
// as the stock library's, with its messages, but table.sort, whose order of
// equal elements the library leaves open and which works through any order
// function, even an inconsistent one, in guaranteed n log n comparisons.
namespace MeteredLibrary {

// What one piece of work costs, in instructions.
constexpr long long unitsPerMovedElement = 3;
constexpr long long unitsPerComparison = 9;
constexpr long long unitsPerJoinedValue = 8;

// Puts the functions into the state's string, table and coroutine tables,
// charging the budget.
void install(lua_State* state, ScriptBudget& budget);

} // namespace MeteredLibrary
