#include "ScriptApi.h"

#include "ApiSupport.h"
#include "Bindings.h"
#include "CastApi.h"
#include "ColorApi.h"
#include "ConstantsApi.h"
#include "Level.h"
#include "LevelApi.h"
#include "ObjectApi.h"
#include "ObjectRefHolder.h"
#include "PathApi.h"
#include "RandomApi.h"
#include "ScriptManager.h"
#include "SoundFunctionsApi.h"
#include "SoundInstanceWrapper.h"
#include "SoundWrapper.h"
#include "VecApi.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <luabind/luabind.hpp>

namespace ScriptApi {

void registerAll(lua_State* state)
{
    // The free functions ("sleep" stands beside the module, as a plain Lua
    // function), the vectors, the constant tables and the sounds.
    luabind::module(state)[bindAreEqual(), bindRandom(), bindColors(), bindCasts(), bindSoundFunctions(),
                           bindPaths(), bindVec2r(), bindVec3r(), bindVec4r(), bindCollisionBits(),
                           bindWeapon(), bindSoundInstance(), bindSound()];
    // The level and its objects.
    luabind::module(
        state)[bindObject(), bindDamagable(), bindArmed(), bindPlayer(), bindEnemy(), bindLaser(),
               bindEnergyNode(), bindLevelTarget(), bindPowerUp(), bindCheckpoint(), bindProjectile(),
               bindGarage(), bindMine(), bindAccelerator(), bindScriptObject(), bindCounter(), bindLevel()];
}

void push(lua_State* state, GameObject* object)
{
    pushObject(state, object);
}

void pushScriptObject(lua_State* state, ScriptObject* object)
{
    if (!object) {
        lua_pushnil(state);
        return;
    }
    luabind::object(state, ScriptObjectRef<ScriptObject>(object)).push(state);
}

namespace {

struct GlobalAssignment
{
    const std::string& name;
    GameObject* object; // null: the global is cleared
};

// Runs inside a protected call, with the assignment as its one argument. The
// set is raw: a metatable that a script put on its globals is never asked,
// so neither its error nor its endless loop reaches the program.
int assignGlobal(lua_State* state)
{
    const auto& assignment = *static_cast<const GlobalAssignment*>(lua_touserdata(state, 1));
    lua_pushglobaltable(state);
    lua_pushlstring(state, assignment.name.data(), assignment.name.size());
    bool failed = false;
    try {
        pushObject(state, assignment.object);
    } catch (const std::exception&) {
        failed = true;
    }
    // Raised outside the handler: a Lua error must not jump over C++ frames.
    if (failed) return luaL_error(state, "Objekt nicht darstellbar");
    lua_rawset(state, -3);
    return 0;
}

// The level sets its objects' globals from anywhere in the tick, most often
// with no script running that could catch a Lua error (out of memory, say).
void assignProtected(lua_State* state, const std::string& name, GameObject* object)
{
    ScriptManager& scripts = ScriptManager::inst();
    if (!lua_checkstack(state, 2)) {
        scripts.reportException(std::runtime_error(name + ": stack overflow"));
        return;
    }
    GlobalAssignment assignment{name, object};
    lua_pushcfunction(state, assignGlobal);
    lua_pushlightuserdata(state, &assignment);
    if (lua_pcall(state, 1, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(state, -1);
        scripts.reportException(std::runtime_error(name + ": " + (message ? message : "?")));
        lua_pop(state, 1);
    }
}

} // namespace

void setGlobal(lua_State* state, const std::string& name, GameObject* object)
{
    assignProtected(state, name, object);
}

void clearGlobal(lua_State* state, const std::string& name)
{
    assignProtected(state, name, nullptr);
}

void setLevelGlobal(lua_State* state, Level* level)
{
    // The level outlives its state, so Lua may hold it plainly.
    luabind::globals(state)["level"] = level;
}

} // namespace ScriptApi
