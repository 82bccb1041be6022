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
#include "SoundFunctionsApi.h"
#include "SoundInstanceWrapper.h"
#include "SoundWrapper.h"
#include "VecApi.h"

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

void setGlobal(lua_State* state, const std::string& name, GameObject* object)
{
    push(state, object);
    lua_setglobal(state, name.c_str());
}

void clearGlobal(lua_State* state, const std::string& name)
{
    lua_pushnil(state);
    lua_setglobal(state, name.c_str());
}

void setLevelGlobal(lua_State* state, Level* level)
{
    // The level outlives its state, so Lua may hold it plainly.
    luabind::globals(state)["level"] = level;
}

std::set<std::string> globalNames(lua_State* state)
{
    std::set<std::string> names;
    lua_pushglobaltable(state);
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        if (lua_type(state, -2) == LUA_TSTRING) names.insert(lua_tostring(state, -2));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return names;
}

} // namespace ScriptApi
