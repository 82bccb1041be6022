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
        : state(budget.running() ? nullptr : mainThreadOf(thread)), scope(budget, thread, tickWork)
    {
    }
    ~BudgetScope()
    {
        if (state) inst().runQueuedFinalizers(state);
    }

    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    lua_State* const state; // set in the outermost scope only
    ScriptBudget::Scope scope;
};

// The detail line after a failed call's "LUABIND EXCEPTION: ".
std::string errorText(lua_State* state, int index);
