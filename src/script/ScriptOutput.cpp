#include "ScriptManager.h"

#include "Console.h"
#include "ScriptCalls.h"

#include <lua.hpp>

const Vec<4, float> ScriptManager::scriptWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Vec<4, float> ScriptManager::errorColour(1.0f, 0.5f, 0.5f, 1.0f);
const Vec<4, float> ScriptManager::contextColour(1.0f, 0.5f, 0.25f, 1.0f);

void ScriptManager::printStackInfo()
{
    lua_State* const state = getCurrentState();
    if (!state) return;
    printThroughLua("Stack: " + std::to_string(lua_gettop(state)));
}

void ScriptManager::printThroughLua(const std::string& text)
{
    if (!mainState || !lua_checkstack(mainState, 2)) return;
    BudgetScope scope(budget, mainState);
    // Raw: a metatable on the globals must not run outside the protected call.
    lua_rawgeti(mainState, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(mainState, "print");
    lua_rawget(mainState, -2);
    lua_remove(mainState, -2);
    lua_pushlstring(mainState, text.data(), text.size());
    CeilingScope ceiling(*this, true);
    if (lua_pcall(mainState, 1, 0, 0) != LUA_OK) lua_pop(mainState, 1);
}

void ScriptManager::print(const std::string& text, const Vec<4, float>& colour)
{
    if (console) console->print(text, colour);
}

void ScriptManager::printError(lua_State* state)
{
    std::string message;
    const int top = lua_gettop(state);
    for (int i = 1; i <= top; ++i) {
        if (!lua_isstring(state, i)) continue;
        message += lua_tostring(state, i);
        if (i < top) message += '\t';
    }
    lua_settop(state, 0);
    if (!budget.unwinding()) print("LUA ERROR: " + message + "\n", errorColour);
}

int ScriptManager::luaErrorPrinter(lua_State* state)
{
    inst().printError(state);
    return 0;
}

int ScriptManager::luaPrint(lua_State* state)
{
    ScriptManager& manager = inst();
    const int argumentCount = lua_gettop(state);
    lua_getglobal(state, "tostring");
    // The library's tostring turns a number that a __tostring returned into
    // a string; print takes what __tostring gives instead, so that a
    // __tostring that returns anything but a string is an error. A tostring
    // of the script's own is asked as it is.
    const bool libraryTostring = lua_rawequal(state, -1, lua_upvalueindex(1));
    for (int i = 1; i <= argumentCount; ++i) {
        if (!libraryTostring || !luaL_getmetafield(state, i, "__tostring")) lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        if (lua_type(state, -1) != LUA_TSTRING)
            return luaL_error(state, "'tostring' must return a string to 'print'");
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        if (i > 1) manager.print("\t", scriptWhite);
        manager.print(std::string(text, length), scriptWhite);
        lua_pop(state, 1);
    }
    manager.print("\n", scriptWhite);
    return 0;
}
