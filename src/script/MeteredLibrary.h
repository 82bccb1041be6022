#pragma once

#include <luabind/lua_state_fwd.hpp>

class ScriptBudget;

// The library functions that can do unbounded work for one instruction,
// made to charge that work into the budget before or while they do it:
// string.rep, string.format, table.concat, table.insert, table.remove,
// table.sort, collectgarbage, and coroutine.resume and coroutine.wrap, which
// put the coroutine they run on the budget of the call that resumes it. They
// behave as the stock library's, with its messages, but table.sort, whose
// order of equal elements the library leaves open and which works through
// any order function, even an inconsistent one, in guaranteed n log n
// comparisons (it never says "invalid order function"), and collectgarbage,
// which keeps the collector's pace within bounds.
namespace MeteredLibrary {

// What one piece of work costs, in instructions.
constexpr long long unitsPerMovedElement = 3;
// Two bytes that string.format writes: a number's digits take work to find.
constexpr long long unitsPerFormattedPair = 2;
constexpr long long unitsPerJoinedValue = 8;
// A kilobyte of the heap that a collection the script asks for goes through.
constexpr long long unitsPerCollectedKilobyte = 16;

// The collector's pace, in percent, as far as scripts may set it: the heap
// grows by at least this much before the next cycle starts, and a cycle's
// work runs at most this many times as fast as the allocations it follows.
constexpr long long leastCollectorPause = 100;
constexpr long long greatestCollectorStepMultiplier = 400;

// Puts the functions into the state's string, table and coroutine tables,
// charging the budget.
void install(lua_State* state, ScriptBudget& budget);

} // namespace MeteredLibrary
