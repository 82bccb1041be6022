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
#include "WeakTable.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// Instances end in luabind's finalizer, which first looks up the instance's
// "__finalize" and calls it: script code, which Lua's collector would run
// with the hooks off, where no budget stops it. Every class's finalizer
// therefore stands behind the runtime's. It takes luabind's metatable from
// the instance before luabind destroys it, so that luabind finds nothing to
// call, and, once a script has given any class or instance a "__finalize",
// queues the instance instead, so that its __finalize runs on the budget
// first (ScriptManager::queueFinalizer).

// True in the registry once a script has set a "__finalize".
char finalizeNamed;
// What a destroyed instance keeps: a metatable of nothing, so that a script
// that still holds it reaches nothing that is gone.
char destroyedMetatable;

int finalizeInstance(lua_State* state);

// luabind's finalizer (on top of the stack) on the instance at the index.
void destroyInstance(lua_State* state, int instance)
{
    instance = lua_absindex(state, instance);
    lua_rawgetp(state, LUA_REGISTRYINDEX, &destroyedMetatable);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_createtable(state, 0, 2);
        lua_newtable(state);
        lua_setfield(state, -2, "__index");
        lua_pushboolean(state, 1);
        lua_setfield(state, -2, "__metatable");
        lua_pushvalue(state, -1);
        lua_rawsetp(state, LUA_REGISTRYINDEX, &destroyedMetatable);
    }
    lua_setmetatable(state, instance);
    lua_pushvalue(state, instance);
    lua_call(state, 1, 0);
}

// The script's finalizer of a queued instance, as luabind would call it.
int runInstanceFinalizer(lua_State* state)
{
    if (!luabind::detail::get_instance(state, 1)) return 0;
    lua_getfield(state, 1, "__finalize");
    if (lua_isnil(state, -1)) return 0;
    lua_pushvalue(state, 1);
    lua_call(state, 1, 0);
    return 0;
}

// Then luabind destroys it.
int releaseInstance(lua_State* state)
{
    if (!luabind::detail::get_instance(state, 1) || !lua_getmetatable(state, 1)) return 0;
    lua_pushliteral(state, "__gc");
    lua_rawget(state, -2);
    if (lua_tocfunction(state, -1) != finalizeInstance || !lua_getupvalue(state, -1, 1)) return 0;
    destroyInstance(state, 1);
    return 0;
}

// Upvalue: luabind's finalizer.
int finalizeInstance(lua_State* state)
{
    if (!luabind::detail::get_instance(state, 1)) return 0;
    lua_rawgetp(state, LUA_REGISTRYINDEX, &finalizeNamed);
    const bool named = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    if (named) {
        ScriptManager::queueFinalizer(state, 1, runInstanceFinalizer, releaseInstance);
        return 0;
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    destroyInstance(state, 1);
    return 0;
}

void noteFinalize(lua_State* state, int key)
{
    if (lua_type(state, key) != LUA_TSTRING || std::strcmp(lua_tostring(state, key), "__finalize") != 0) return;
    lua_pushboolean(state, 1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &finalizeNamed);
}

// The __newindex of instances: a "__finalize" set on one is noted.
// Upvalue: luabind's function.
int guardedInstanceAssignment(lua_State* state)
{
    lua_settop(state, 3);
    noteFinalize(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 3, 0);
    return 0;
}

// Wraps the field of the metatable on top of the stack in the closure,
// unless it is wrapped already.
void wrapField(lua_State* state, const char* field, lua_CFunction wrapper)
{
    lua_pushstring(state, field);
    lua_rawget(state, -2);
    if (!lua_iscfunction(state, -1) || lua_tocfunction(state, -1) == wrapper) {
        lua_pop(state, 1);
        return;
    }
    lua_pushcclosure(state, wrapper, 1);
    lua_pushstring(state, field);
    lua_insert(state, -2);
    lua_rawset(state, -3);
}

void guardInstanceFinalizer(lua_State* state, const luabind::detail::class_rep& cls)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, cls.metatable_ref());
    if (lua_istable(state, -1)) {
        wrapField(state, "__gc", finalizeInstance);
        wrapField(state, "__newindex", guardedInstanceAssignment);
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
            if (isClass) {
                const auto& cls = *static_cast<luabind::detail::class_rep*>(lua_touserdata(state, -1));
                guardOperators(state, cls);
                guardInstanceFinalizer(state, cls);
            }
        }
        lua_pop(state, 2);
    }
    lua_remove(state, 1);
    return lua_gettop(state);
}

// Constructors. luabind's generated __init takes its first argument for a new
// instance of its class without looking: "Vec2r.__init({}, 5, 6)" writes
// through whatever that is, and "Vec2r.__init(Vec2r, 5, 6)" or
// "Vec2r.__init(player, 5, 6)" overwrites the class or the player. Scripts
// reach every __init as a field of its class and of its instances. Each one
// therefore stands behind a guard that lets through only a new instance of
// the constructor's class or of a class derived from it: the one the class
// call has just made, or, while its construction runs, the instance of a
// script class whose own __init calls the base's (the luabind idiom).

// The construction state of instances of script classes, whose __init runs
// Lua code that may keep the instance or pass it on. Weak keys.
char constructions;
constexpr lua_Integer constructionRunning = 1;
constexpr lua_Integer constructionDone = 2;

// Bases as scripts give them: "class 'X'" called with its own class twice
// makes a class its own base; each class is visited once.
bool derivesFrom(const luabind::detail::class_rep* cls, const luabind::detail::class_rep* base)
{
    std::vector<const luabind::detail::class_rep*> open{cls};
    std::vector<const luabind::detail::class_rep*> seen;
    while (!open.empty()) {
        const luabind::detail::class_rep* const next = open.back();
        open.pop_back();
        if (next == base) return true;
        if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
        seen.push_back(next);
        for (const luabind::detail::class_rep* parent : next->bases())
            open.push_back(parent);
    }
    return false;
}

// Whether the instance holds a C++ object of the bound class already: a new
// one holds none, so luabind answers that it has nothing for any class.
bool holdsObject(const luabind::detail::object_rep& instance, const luabind::detail::class_rep& cls)
{
    const std::pair<void*, int> held = instance.get_instance(cls.classes().get(cls.type()));
    return held.first != nullptr || held.second != -1;
}

// Upvalues: the constructor, the class it belongs to (a class_rep userdata).
int guardedInit(lua_State* state)
{
    using luabind::detail::class_rep;
    const auto* const owner = static_cast<const class_rep*>(lua_touserdata(state, lua_upvalueindex(2)));
    const luabind::detail::object_rep* const instance = luabind::detail::get_instance(state, 1);
    if (!instance || !derivesFrom(instance->crep(), owner))
        return luaL_error(state, "class %s: __init expects a new instance of the class", owner->name());
    if (owner->get_class_type() == class_rep::cpp_class && holdsObject(*instance, *owner))
        return luaL_error(state, "class %s: __init on an instance that is constructed already", owner->name());

    const int argumentCount = lua_gettop(state);
    // An instance of a bound class is seen by no Lua code before its C++
    // object is made: the check above is all it needs.
    if (instance->crep()->get_class_type() != class_rep::lua_class) {
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, argumentCount, LUA_MULTRET);
        return lua_gettop(state);
    }

    pushWeakTable(state, &constructions);
    const int marks = lua_gettop(state);
    lua_pushvalue(state, 1);
    lua_rawget(state, marks);
    const lua_Integer mark = lua_tointeger(state, -1);
    lua_pop(state, 1);
    if (mark == constructionDone)
        return luaL_error(state, "class %s: __init on an instance that is constructed already", owner->name());

    lua_pushvalue(state, lua_upvalueindex(1));
    for (int i = 1; i <= argumentCount; ++i)
        lua_pushvalue(state, i);
    if (mark == constructionRunning) {
        // A base's __init, called from the derived class's own.
        lua_call(state, argumentCount, LUA_MULTRET);
        return lua_gettop(state) - marks;
    }
    lua_pushvalue(state, 1);
    lua_pushinteger(state, constructionRunning);
    lua_rawset(state, marks);
    // Done even when it fails: a half-made instance that the failed __init
    // kept somewhere is not constructed afresh.
    const int status = lua_pcall(state, argumentCount, LUA_MULTRET, 0);
    lua_pushvalue(state, 1);
    lua_pushinteger(state, constructionDone);
    lua_rawset(state, marks); // the key is there already: no allocation
    if (status != LUA_OK) return lua_error(state);
    return lua_gettop(state) - marks;
}

// The class's __init, wherever luabind keeps it (the class's table for
// calls, its default table for the base-call path), behind the guard.
void guardInit(lua_State* state, const luabind::detail::class_rep& cls)
{
    for (const bool defaults : {false, true}) {
        if (defaults)
            cls.get_default_table(state);
        else
            cls.get_table(state);
        if (lua_istable(state, -1)) {
            lua_pushliteral(state, "__init");
            lua_rawget(state, -2);
            if (lua_isfunction(state, -1) && lua_tocfunction(state, -1) != guardedInit) {
                lua_pushlightuserdata(state, const_cast<luabind::detail::class_rep*>(&cls));
                lua_pushcclosure(state, guardedInit, 2);
                lua_pushliteral(state, "__init");
                lua_insert(state, -2);
                lua_rawset(state, -3);
            } else {
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);
    }
}

// The __newindex of the classes: an __init that a script gives a class
// ("function Thing:__init() ... end") gets the guard as it is stored; a
// "__finalize" is noted. Upvalue: luabind's function.
int guardedClassAssignment(lua_State* state)
{
    lua_settop(state, 3);
    noteFinalize(state, 2);
    if (lua_type(state, 2) == LUA_TSTRING && std::strcmp(lua_tostring(state, 2), "__init") == 0 &&
        lua_isfunction(state, 3) && lua_tocfunction(state, 3) != guardedInit) {
        // The class itself is the upvalue: it lives as long as its __init.
        lua_pushvalue(state, 1);
        lua_pushcclosure(state, guardedInit, 2);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 3, 0);
    return 0;
}

void guardClassAssignments(lua_State* state, int metatableReference)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, metatableReference);
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "__newindex");
        lua_rawget(state, -2);
        if (lua_isfunction(state, -1) && lua_tocfunction(state, -1) != guardedClassAssignment) {
            lua_pushcclosure(state, guardedClassAssignment, 1);
            lua_pushliteral(state, "__newindex");
            lua_insert(state, -2);
            lua_rawset(state, -3);
        } else {
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// The entries of the binding that take their first argument on trust: the
// operators and the constructors of every bound class, and of every class a
// script makes.
void guardEntries(lua_State* state)
{
    luabind::detail::class_registry* const registry = luabind::detail::class_registry::get_registry(state);
    for (const auto& entry : registry->get_classes()) {
        guardOperators(state, *entry.second);
        guardInit(state, *entry.second);
        guardInstanceFinalizer(state, *entry.second);
    }
    guardClassAssignments(state, registry->cpp_class());
    guardClassAssignments(state, registry->lua_class());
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
    guardEntries(state);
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
    // A collection in here only queued its finalizers; they run now, on
    // the tick's budget.
    scripts.runFinalizers(state);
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
