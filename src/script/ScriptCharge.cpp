/*
 * Passes library functions' charges to the manager's budget, which answers false once it is spent.
 */
#include "ScriptCharge.h"

#include "ScriptManager.h"

bool ScriptCharge::take(lua_State* thread, long long units)
{
    return ScriptManager::inst().getBudget().charge(thread, units);
}

bool ScriptCharge::meter(void* thread, long long units)
{
    // The untyped context is taken back as the Lua thread.
    return take(static_cast<lua_State*>(thread), units);
}
