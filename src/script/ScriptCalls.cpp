#include "ScriptCalls.h"

#include <cstring>
#include <stdexcept>

#include "ScriptApi.h"
#include "ScriptObj_Counter.h"

#include <lua.hpp>
#include <luabind/error.hpp>
#include <luabind/object.hpp>

namespace {

// The message handler of the protected calls of hooks and timers: an error
// that a bound function raised carries no position; it gets the one of the
// innermost Lua function that was running, so that the author finds the line.
int addPosition(lua_State* state)
{
    const char* const message = lua_tostring(state, 1);
    if (!message || lua_type(state, 1) != LUA_TSTRING) return 1;
    lua_Debug frame;
    for (int level = 1; lua_getstack(state, level, &frame); ++level) {
        if (!lua_getinfo(state, "Sl", &frame) || frame.currentline <= 0) continue;
        lua_pushfstring(state, "%s:%d:", frame.short_src, frame.currentline);
        const char* const where = lua_tostring(state, -1);
        if (std::strncmp(message, where, std::strlen(where)) == 0) {
            lua_pop(state, 1);
            return 1;
        }
        lua_pushliteral(state, " ");
        lua_pushvalue(state, 1);
        lua_concat(state, 3);
        return 1;
    }
    return 1;
}

} // namespace

std::string errorText(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TSTRING || lua_type(state, index) == LUA_TNUMBER) {
        size_t length = 0;
        const char* const text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    return std::string("(") + luaL_typename(state, index) + ")";
}

void ScriptManager::executeString(const std::string& code, lua_State* state)
{
    if (code.empty()) return;
    if (!state) state = getCurrentState();
    if (!state) return;

    BudgetScope scope(budget, state);
    try {
        int status;
        {
            CeilingScope ceiling(*this, true);
            status = luaL_loadbufferx(state, code.data(), code.size(), code.c_str(), "t");
            if (status == LUA_OK) status = lua_pcall(state, 0, LUA_MULTRET, 0);
        }
        if (status != LUA_OK) printError(state);
    } catch (const std::exception& e) {
        reportException(e);
    }
}

void ScriptManager::callProtected(const luabind::object& function, const ArgumentPusher& pushArguments)
{
    callStored(function, pushArguments);
}

void ScriptManager::callFunction(const luabind::object& function, GameObject* self, GameObject* other)
{
    callProtected(function, [self, other](lua_State* state) {
        ScriptApi::push(state, self);
        ScriptApi::push(state, other);
        return 2;
    });
}

void ScriptManager::callFunction(const luabind::object& function, GameObject* self)
{
    callProtected(function, [self](lua_State* state) {
        ScriptApi::push(state, self);
        return 1;
    });
}

void ScriptManager::callFunction(const luabind::object& function, ScriptObj_Counter* self)
{
    callProtected(function, [self](lua_State* state) {
        ScriptApi::pushScriptObject(state, self);
        return 1;
    });
}

bool ScriptManager::callProtectedBoolean(const luabind::object& function, const ArgumentPusher& pushArguments)
{
    // A timer that was skipped for the rest of a tick has not run: it stays.
    if (function.is_valid() && tickSpent(function.interpreter())) return true;
    return callStored(function, pushArguments);
}

bool ScriptManager::callStored(const luabind::object& function, const ArgumentPusher& pushArguments)
{
    if (!function.is_valid()) return false;
    // On the main thread: the function may have been stored from inside a
    // script thread, whose stack must not be used while it sleeps.
    lua_State* const state = mainThreadOf(function.interpreter());
    if (!state || tickSpent(state)) return false;
    const int top = lua_gettop(state);
    // The call may come from deep inside a script that has used up the room
    // on this stack; nothing below checks it.
    if (!lua_checkstack(state, 2 + maxPushedArguments)) {
        reportException(std::runtime_error("stack overflow"));
        return false;
    }
    const BudgetScope scope = BudgetScope::onMainThread(budget, state, true);
    bool result = false;
    try {
        int argumentCount = 0;
        {
            // The program's own pushes are never refused: a failure here
            // would have no protected call to go to.
            CeilingScope ceiling(*this, false);
            lua_pushcfunction(state, addPosition);
            function.push(state);
            if (lua_type(state, -1) != LUA_TFUNCTION) {
                lua_settop(state, top);
                return false;
            }
            if (pushArguments) argumentCount = pushArguments(state);
        }
        int status;
        {
            CeilingScope ceiling(*this, true);
            status = lua_pcall(state, argumentCount, 1, top + 1);
        }
        if (status != LUA_OK) {
            const std::string detail = errorText(state, -1);
            lua_settop(state, top);
            // A spent budget stops the script around a nested call at its
            // next instruction; the outermost call reports it.
            if (budget.unwinding()) return false;
            reportException(luabind::error(state));
            print("LUA ERROR: " + detail + "\n", errorColour);
            return false;
        }
        result = lua_isboolean(state, -1) && lua_toboolean(state, -1);
    } catch (const std::exception& e) {
        lua_settop(state, top);
        reportException(e);
        return false;
    }
    lua_settop(state, top);
    return result;
}

void ScriptManager::reportException(const std::exception& e)
{
    print(std::string("LUABIND EXCEPTION: ") + e.what() + "\n", errorColour);
}
