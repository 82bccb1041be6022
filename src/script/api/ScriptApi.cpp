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

#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>
#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

const char* const operatorEvents[] = {"__add", "__sub", "__mul", "__div", "__mod", "__pow",
                                      "__unm", "__concat", "__eq", "__lt", "__le"};

// Stands in front of luabind's operator dispatch, which takes for granted
// that a class without the operator has its instance on the left, and aborts
// the program otherwise ("1 + player", "'Spieler: ' .. player"). luabind
// itself deals with every other case: an instance on the left, or a class on
// the right that has the operator and so looks for a matching overload.
// Upvalues: luabind's dispatcher, the event's name.
int guardedOperator(lua_State* state)
{
    lua_settop(state, 2);
    if (!luabind::detail::get_instance(state, 1)) {
        luabind::detail::object_rep* const right = luabind::detail::get_instance(state, 2);
        const char* const event = lua_tostring(state, lua_upvalueindex(2));
        if (!right) return luaL_error(state, "no %s operator for these operands", event);
        right->crep()->get_table(state);
        lua_pushstring(state, event);
        lua_rawget(state, -2);
        const bool defined = !lua_isnil(state, -1);
        lua_pop(state, 2);
        if (!defined) return luaL_error(state, "class %s: no %s operator defined", right->crep()->name(), event);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 2, 1);
    return 1;
}

// Every class's instances have a metatable of their own; each of its
// operator events goes through the guard.
void guardOperators(lua_State* state, const luabind::detail::class_rep& cls)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, cls.metatable_ref());
    if (lua_istable(state, -1)) {
        for (const char* event : operatorEvents) {
            lua_pushstring(state, event);
            lua_rawget(state, -2);
            if (!lua_isfunction(state, -1) || lua_tocfunction(state, -1) == guardedOperator) {
                lua_pop(state, 1);
                continue;
            }
            lua_pushstring(state, event);
            lua_pushcclosure(state, guardedOperator, 2);
            lua_pushstring(state, event);
            lua_insert(state, -2);
            lua_rawset(state, -3);
        }
    }
    lua_pop(state, 1);
}

// luabind's "class": a class that a script defines gets the guard too, as
// soon as it exists. Upvalue: luabind's function.
int guardedClass(lua_State* state)
{
    const int argumentCount = lua_gettop(state);
    lua_pushvalue(state, 1); // the name, kept below the call
    lua_insert(state, 1);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 2);
    lua_call(state, argumentCount, LUA_MULTRET);
    if (lua_type(state, 1) == LUA_TSTRING) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushvalue(state, 1);
        lua_rawget(state, -2);
        // A class of a script's own is a userdata with the metatable of
        // every such class.
        if (lua_type(state, -1) == LUA_TUSERDATA && lua_getmetatable(state, -1)) {
            lua_rawgeti(state, LUA_REGISTRYINDEX,
                        luabind::detail::class_registry::get_registry(state)->lua_class());
            const bool isClass = lua_rawequal(state, -1, -2);
            lua_pop(state, 2);
            if (isClass)
                guardOperators(state, *static_cast<luabind::detail::class_rep*>(lua_touserdata(state, -1)));
        }
        lua_pop(state, 2);
    }
    lua_remove(state, 1);
    return lua_gettop(state);
}

void guardOperators(lua_State* state)
{
    for (const auto& entry : luabind::detail::class_registry::get_registry(state)->get_classes())
        guardOperators(state, *entry.second);
    lua_getglobal(state, "class");
    if (lua_isfunction(state, -1)) {
        lua_pushcclosure(state, guardedClass, 1);
        lua_setglobal(state, "class");
    } else {
        lua_pop(state, 1);
    }
}

} // namespace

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
    guardOperators(state);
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
