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

// A step of the incremental collector goes through the kilobytes the script
// names (at least leastStepKilobytes) times the pace's multiplier, never more
// than the whole heap; in generational mode a step is a whole collection.
constexpr long long leastStepKilobytes = 8;

// The collector's pace, in percent, as far as scripts may set it: never
// faster than its own defaults. A cycle starts once the heap has grown by at
// least this much since the last one, and its work runs at most this many
// times as fast as the allocations it follows; within these bounds the
// collector's work stays within what the allocations are charged, and a
// script may still make it lazier.
constexpr long long leastCollectorPause = 200;
constexpr long long greatestCollectorStepMultiplier = 200;

// What runs once a collection that a script asked for has ended, before
// collectgarbage returns: the runtime's queued finalizers.
using AfterCollection = void (*)(lua_State* state);

// The runtime's say in the resumes of a script's own coroutines, which may
// go to sleep there: whether the coroutine may be resumed now (one that
// sleeps is its level's until it wakes), and, after a resume that ended in
// a yield, what to make of it; the resume's results lie on the resuming
// state's stack then, and the runtime may take off what a sleep yielded.
struct ResumeHooks
{
    bool (*mayResume)(lua_State* coroutine) = nullptr;
    void (*afterYield)(lua_State* state, lua_State* coroutine) = nullptr;
};

// Puts the functions into the state's string, table and coroutine tables,
// charging the budget.
void install(lua_State* state, ScriptBudget& budget, AfterCollection afterCollection = nullptr,
             ResumeHooks resumeHooks = ResumeHooks());

} // namespace MeteredLibrary
