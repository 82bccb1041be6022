#include "ScriptBudget.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "MainThread.h"

#include <lua.hpp>

namespace {

// Instructions between two looks at the budget.
constexpr int hookInterval = 1000;

const char* const spentMessage = "Rechenzeit \xFC"
                                 "berschritten";

// Allocated bytes charged at once.
constexpr std::size_t allocationBatch = 64 * 1024;

// The budget whose count hook the threads run; there is one.
ScriptBudget* hooked = nullptr;

} // namespace

ScriptBudget::ScriptBudget(Reporter reportSpent) : reportSpent(std::move(reportSpent))
{
    assert(!hooked);
    hooked = this;
}

ScriptBudget::~ScriptBudget()
{
    hooked = nullptr;
}

ScriptBudget::Scope::Scope(ScriptBudget& budget, lua_State* thread, bool tickWork) : budget(budget)
{
    if (budget.callDepth++ == 0) {
        budget.left = instructionBudget;
        budget.budgetSpent = false;
        budget.unchargedBytes = 0;
        budget.tick = nullptr;
        if (tickWork) {
            const auto found = budget.tickBudgets.find(mainThreadOf(thread));
            if (found != budget.tickBudgets.end()) budget.tick = &found->second;
        }
    }
    budget.hook(thread);
    budget.threads.push_back(thread);
}

ScriptBudget::Scope::~Scope()
{
    budget.threads.pop_back();
    if (--budget.callDepth > 0) return;
    const bool tickSpent = budget.tick && budget.tick->spent;
    budget.tick = nullptr;
    if (!budget.budgetSpent) return;
    budget.budgetSpent = false;
    if (!budget.reportSpent) return;
    if (tickSpent)
        budget.reportSpent("SCRIPT ERROR: Skripte wegen zu langer Laufzeit bis zum n\xE4"
                           "chsten Takt angehalten!\n");
    else
        budget.reportSpent("SCRIPT ERROR: Skript wegen zu langer Laufzeit abgebrochen!\n");
}

void ScriptBudget::hook(lua_State* thread) const
{
    // Setting the hook again would restart its count; a script that calls
    // into the program every few hundred instructions would then never be
    // counted at all.
    const int interval = budgetSpent ? 1 : hookInterval;
    if (lua_gethook(thread) != countHook || lua_gethookcount(thread) != interval)
        lua_sethook(thread, countHook, LUA_MASKCOUNT, interval);
}

void ScriptBudget::enter(lua_State* coroutine)
{
    hook(coroutine);
    threads.push_back(coroutine);
}

void ScriptBudget::leave()
{
    threads.pop_back();
}

void ScriptBudget::beginTick(lua_State* state)
{
    if (!state) return;
    lua_State* const main = mainThreadOf(state);
    if (main) tickBudgets[main] = TickBudget();
}

bool ScriptBudget::tickSpent(lua_State* state) const
{
    if (callDepth > 0 || tickBudgets.empty()) return false;
    const auto found = tickBudgets.find(mainThreadOf(state));
    return found != tickBudgets.end() && found->second.spent;
}

void ScriptBudget::forget(lua_State* state)
{
    const auto found = tickBudgets.find(state);
    if (found == tickBudgets.end()) return;
    if (tick == &found->second) tick = nullptr;
    tickBudgets.erase(found);
}

void ScriptBudget::countHook(lua_State* thread, lua_Debug*)
{
    ScriptBudget* const budget = hooked;
    if (!budget || budget->callDepth == 0) return;
    if (!budget->budgetSpent && budget->spend(thread, lua_gethookcount(thread))) return;
    lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    // Level 0 inside a hook is the function that was running.
    luaL_where(thread, 0);
    lua_pushstring(thread, spentMessage);
    lua_concat(thread, 2);
    lua_error(thread);
}

bool ScriptBudget::spend(lua_State* thread, long long units)
{
    left -= units;
    bool tickOut = false;
    if (tick) {
        tick->left -= units;
        tickOut = tick->left <= 0;
    }
    if (left > 0 && !tickOut) return true;
    if (tickOut) tick->spent = true;
    budgetSpent = true;
    // From now on at every instruction, on every thread that the call runs
    // on: a script that catches the error with pcall, or that started the
    // thread which failed, gets it again at once.
    for (lua_State* const running : threads)
        lua_sethook(running, countHook, LUA_MASKCOUNT, 1);
    if (thread) lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    return false;
}

bool ScriptBudget::charge(lua_State* thread, long long units)
{
    if (callDepth == 0) return true;
    return !budgetSpent && spend(thread, units);
}

void ScriptBudget::chargeAllocation(std::size_t bytes)
{
    if (callDepth == 0 || budgetSpent) return;
    unchargedBytes += bytes;
    if (unchargedBytes < allocationBatch) return;
    const long long units = static_cast<long long>(unchargedBytes / bytesPerUnit);
    unchargedBytes %= bytesPerUnit;
    // Which thread allocates is not known here; every thread the call runs
    // on stops at its next instruction.
    spend(nullptr, units);
}

bool ScriptBudget::affords(std::size_t bytes)
{
    // Small allocations always go through: the error of a spent budget
    // needs a few itself.
    if (callDepth == 0 || bytes < allocationBatch) return true;
    const long long units = static_cast<long long>(bytes / bytesPerUnit);
    const long long available = tick ? std::min(left, tick->left) : left;
    if (!budgetSpent && units < available) return true;
    if (!budgetSpent) spend(nullptr, available);
    return false;
}

int ScriptBudget::raiseSpent(lua_State* thread)
{
    // Level 1 in a C function is the script that called it.
    luaL_where(thread, 1);
    lua_pushstring(thread, spentMessage);
    lua_concat(thread, 2);
    return lua_error(thread);
}
