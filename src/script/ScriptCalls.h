#pragma once

#include <string>

#include "MainThread.h"
#include "ScriptManager.h"

// What the runtime's parts share of its calls into Lua: the scopes that every
// call runs in, and how a failed call's error reads.

class ScriptManager::CeilingScope
{
public:
    CeilingScope(ScriptManager& manager, bool inForce) : manager(manager), before(manager.ceilingInForce)
    {
        manager.ceilingInForce = inForce;
    }
    ~CeilingScope() { manager.ceilingInForce = before; }

    CeilingScope(const CeilingScope&) = delete;
    CeilingScope& operator=(const CeilingScope&) = delete;

private:
    ScriptManager& manager;
    const bool before;
};

class ScriptManager::BudgetScope
{
public:
    BudgetScope(ScriptBudget& budget, lua_State* thread, bool tickWork = false)
        : BudgetScope(budget, thread, budget.running() ? nullptr : mainThreadOf(thread), tickWork)
    {
    }
    // For a call on the main thread of its state.
    static BudgetScope onMainThread(ScriptBudget& budget, lua_State* main, bool tickWork)
    {
        return BudgetScope(budget, main, budget.running() ? nullptr : main, tickWork);
    }
    ~BudgetScope()
    {
        if (state) inst().runQueuedFinalizers(state);
    }

    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    BudgetScope(ScriptBudget& budget, lua_State* thread, lua_State* outermostMain, bool tickWork)
        : state(outermostMain), scope(budget, thread, tickWork, outermostMain)
    {
    }

    lua_State* const state; // set in the outermost scope only
    ScriptBudget::Scope scope;
};

// The detail line after a failed call's "LUABIND EXCEPTION: ".
std::string errorText(lua_State* state, int index);
