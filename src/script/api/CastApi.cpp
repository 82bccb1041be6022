#include "CastApi.h"

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "Armed.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Obj_Accelerator.h"
#include "Obj_Checkpoint.h"
#include "Obj_Enemy.h"
#include "Obj_EnergyNode.h"
#include "Obj_Garage.h"
#include "Obj_Laser.h"
#include "Obj_LevelTarget.h"
#include "Obj_Mine.h"
#include "Obj_Player.h"
#include "Obj_PowerUp.h"
#include "Obj_Projectile.h"
#include "ObjectRefHolder.h"
#include "ScriptObj_Counter.h"
#include "ScriptObject.h"

#include <lua.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/inheritance.hpp>
#include <luabind/detail/instance_holder.hpp>
#include <luabind/detail/object_rep.hpp>
#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

using luabind::detail::cast_graph;
using luabind::detail::class_id;
using luabind::detail::class_rep;
using luabind::detail::registered_class;

// Holds a level object that a to-function handed out as T. It asks the
// object's life token on every use, so a script that keeps the result past
// the object's death gets a Lua error instead of a dangling pointer.
//
// T may be a mixin (Damagable, Armed) of a kind that has no script class of
// its own (a wall): such an object is reached through T, and as an "Object"
// directly, since luabind knows no way between the two.
template <class T> class TypedObjectHolder : public luabind::detail::instance_holder
{
public:
    TypedObjectHolder(GameObject* object, class_id dynamicId, void* dynamicPointer)
        : instance_holder(false), reference(object), dynamicId(dynamicId), dynamicPointer(dynamicPointer)
    {
    }

    std::pair<void*, int> get(const cast_graph& casts, class_id target) const override
    {
        if (target == registered_class<ObjectRef<GameObject>>::id) return {&reference, 0};
        GameObject* const object = reference.get();
        if (!object) return {nullptr, -1};
        if (target == registered_class<GameObject>::id) return {object, 0};
        T* const typed = dynamic_cast<T*>(object);
        if (!typed) return {nullptr, -1};
        const std::pair<void*, int> result =
            casts.cast(typed, registered_class<T>::id, target, dynamicId, dynamicPointer);
        if (result.second >= 0) return result;
        return casts.cast(object, registered_class<GameObject>::id, target, dynamicId, dynamicPointer);
    }

    void release() override { throw std::runtime_error("luabind: level objects belong to their level"); }

private:
    mutable ObjectRef<GameObject> reference;
    class_id dynamicId;
    void* dynamicPointer;
};

template <class T> T& registryValue(lua_State* state, char* tag)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, tag);
    T* const value = static_cast<T*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (!value) throw std::runtime_error("luabind is not open on this state");
    return *value;
}

bool derivesFrom(const class_rep* cls, const class_rep* base)
{
    if (cls == base) return true;
    for (const class_rep* parent : cls->bases())
        if (derivesFrom(parent, base)) return true;
    return false;
}

luabind::object nil(lua_State* state)
{
    lua_pushnil(state);
    luabind::object value(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return value;
}

// The object as a T, in the class of its own kind when that class is bound
// and is a T in Lua too, else in the class of T itself.
template <class T> luabind::object asClass(lua_State* state, GameObject* object, const char* className)
{
    if (!object || !dynamic_cast<T*>(object)) return nil(state);
    using namespace luabind::detail;
    class_id_map& ids = registryValue<class_id_map>(state, &classid_map_tag);
    const class_map& classes = registryValue<class_map>(state, &class_map_tag);
    const class_id dynamicId = ids.get_local(typeid(*object));
    class_rep* const own = classes.get(dynamicId);
    class_rep* const wanted = classes.get(registered_class<T>::id);
    if (!wanted) throw std::runtime_error(std::string("Klasse ") + className + " ist nicht registriert");
    class_rep* const cls = own && derivesFrom(own, wanted) ? own : wanted;

    using Holder = TypedObjectHolder<T>;
    object_rep* const instance = push_new_instance(state, cls);
    void* const storage = instance->allocate(sizeof(Holder));
    instance->set_instance(new (storage) Holder(object, dynamicId, dynamic_cast<void*>(object)));
    luabind::object value(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return value;
}

// Registers "to" + the class name for the bound class T.
template <class T> luabind::scope cast(const char* functionName)
{
    // The Lua class name: the function's name without "to".
    static const char* const className = functionName + 2;
    return luabind::def(
        functionName,
        +[](lua_State* state, GameObject* object) { return asClass<T>(state, object, className); });
}

// The identity of a value that areEqual compares.
struct Identity
{
    enum Kind
    {
        Nil,
        Object,
        Script
    } kind;
    const void* address;
};

Identity identify(const luabind::object& value)
{
    if (luabind::type(value) == LUA_TNIL) return {Identity::Nil, nullptr};
    if (const auto object = luabind::object_cast_nothrow<GameObject*>(value); object && *object)
        return {Identity::Object, *object};
    if (const auto script = luabind::object_cast_nothrow<ScriptObject*>(value); script && *script)
        return {Identity::Script, *script};
    // Anything else, a deleted object included, is an error in the script,
    // as for every call whose arguments fit no overload.
    throw std::invalid_argument("areEqual: Objekte oder Skriptobjekte erwartet");
}

// Two nils are equal, as nil == nil is in Lua: a script that compares two
// lookups that both found nothing gets an answer instead of an ambiguous
// call between the object and the script object forms.
bool areEqual(const luabind::object& a, const luabind::object& b)
{
    const Identity first = identify(a);
    const Identity second = identify(b);
    return first.kind == second.kind && first.address == second.address;
}

// The counter comes back as the very value the script passed: script
// objects reach Lua already in the class of their own kind.
luabind::object toCounter(lua_State* state, const luabind::object& value)
{
    if (luabind::type(value) == LUA_TNIL) return nil(state);
    const auto script = luabind::object_cast_nothrow<ScriptObject*>(value);
    if (!script || !*script) throw std::invalid_argument("toCounter: Skriptobjekt erwartet");
    return dynamic_cast<ScriptObj_Counter*>(*script) ? value : nil(state);
}

} // namespace

luabind::scope bindAreEqual()
{
    return luabind::def("areEqual", &areEqual);
}

luabind::scope bindCasts()
{
    return cast<Damagable>("toDamagable"), cast<Armed>("toArmed"), cast<Obj_Player>("toPlayer"),
           cast<Obj_Enemy>("toEnemy"), cast<Obj_Laser>("toLaser"), cast<Obj_EnergyNode>("toEnergyNode"),
           cast<Obj_LevelTarget>("toLevelTarget"), cast<Obj_PowerUp>("toPowerUp"),
           cast<Obj_Checkpoint>("toCheckpoint"), cast<Obj_Projectile>("toProjectile"),
           cast<Obj_Garage>("toGarage"), cast<Obj_Mine>("toMine"), cast<Obj_Accelerator>("toAccelerator"),
           luabind::def("toCounter", &toCounter);
}

} // namespace ScriptApi
