/*
 * Turns level objects into luabind instances and checks the numbers that scripts pass in.
 * pushObject builds the Lua instance itself from luabind's registry tables and picks the class of
 * the object's own kind, else the nearest bound class. It wraps the object in an ObjectRef holder.
 * objectValue and scriptObjectValue return such values as luabind::object. Each number helper
 * either returns the converted value or calls refuse, which throws std::invalid_argument with the
 * member's name in front.
 */
#include "ApiSupport.h"

#include <cmath>
#include <stdexcept>
#include <typeinfo>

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
#include "ScriptApi.h"
#include "ScriptObject.h"

#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/inheritance.hpp>
#include <luabind/detail/object_rep.hpp>
#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

using luabind::detail::class_id;
using luabind::detail::registered_class;

// The script class of a kind that has none of its own (the enemy kinds, the
// walls): the nearest bound class above it.
class_id nearestBoundClass(GameObject* object)
{
    // The first dynamic_cast that succeeds decides, so a kind listed earlier wins over any listed
    // later. An object that matches none is shown as GameObject.
    if (dynamic_cast<Obj_Player*>(object)) return registered_class<Obj_Player>::id;
    if (dynamic_cast<Obj_Enemy*>(object)) return registered_class<Obj_Enemy>::id;
    if (dynamic_cast<Obj_Laser*>(object)) return registered_class<Obj_Laser>::id;
    if (dynamic_cast<Obj_EnergyNode*>(object)) return registered_class<Obj_EnergyNode>::id;
    if (dynamic_cast<Obj_LevelTarget*>(object)) return registered_class<Obj_LevelTarget>::id;
    if (dynamic_cast<Obj_PowerUp*>(object)) return registered_class<Obj_PowerUp>::id;
    if (dynamic_cast<Obj_Checkpoint*>(object)) return registered_class<Obj_Checkpoint>::id;
    if (dynamic_cast<Obj_Projectile*>(object)) return registered_class<Obj_Projectile>::id;
    if (dynamic_cast<Obj_Garage*>(object)) return registered_class<Obj_Garage>::id;
    if (dynamic_cast<Obj_Mine*>(object)) return registered_class<Obj_Mine>::id;
    if (dynamic_cast<Obj_Accelerator*>(object)) return registered_class<Obj_Accelerator>::id;
    return registered_class<GameObject>::id;
}

template <class T> T& registryValue(lua_State* state, char* tag)
{
    // Luabind keeps its class tables as userdata in the registry, under the address of a tag. On a
    // state where they are missing, the null pointer becomes a runtime_error instead of a
    // dereference.
    lua_rawgetp(state, LUA_REGISTRYINDEX, tag);
    T* value = static_cast<T*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (!value) throw std::runtime_error("luabind is not open on this state");
    return *value;
}

} // namespace

void pushObject(lua_State* state, GameObject* object)
{
    using namespace luabind::detail;
    if (!object) {
        lua_pushnil(state);
        return;
    }
    // What luabind's own make_instance does, except for the class when the
    // object's own kind is not bound: luabind would fall back to the static
    // class and show an enemy as a plain "Object" without its health.
    class_id_map& ids = registryValue<class_id_map>(state, &classid_map_tag);
    const class_map& classes = registryValue<class_map>(state, &class_map_tag);
    // classes.get can return null for this id when the object's own kind has no script class. The
    // two fallbacks below then try the nearest bound class, and after it GameObject.
    const class_id dynamicId = ids.get_local(typeid(*object));
    // dynamic_cast to void* gives the address of the most derived object. Luabind's casts need it
    // together with dynamicId to reach a base from the object's real kind.
    void* const dynamicPointer = dynamic_cast<void*>(object);
    class_rep* cls = classes.get(dynamicId);
    if (!cls) cls = classes.get(nearestBoundClass(object));
    if (!cls) cls = classes.get(registered_class<GameObject>::id);
    if (!cls) throw std::runtime_error("the class \"Object\" is not registered");

    using Holder = pointer_holder<ObjectRef<GameObject>>;
    object_rep* instance = push_new_instance(state, cls);
    // The holder is placed in memory that the instance allocates inside itself. It keeps an
    // ObjectRef instead of the raw pointer, along with the dynamic id and address used for casts.
    void* storage = instance->allocate(sizeof(Holder));
    instance->set_instance(new (storage) Holder(ObjectRef<GameObject>(object), dynamicId, dynamicPointer));
}

luabind::object objectValue(lua_State* state, GameObject* object)
{
    pushObject(state, object);
    // from_stack takes its own reference to the pushed value, so the pop afterwards leaves the
    // stack as the caller had it.
    luabind::object value(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return value;
}

luabind::object scriptObjectValue(lua_State* state, ScriptObject* object)
{
    // A null script object becomes an empty luabind::object, the same as nil for the script.
    if (!object) return luabind::object();
    return luabind::object(state, ScriptObjectRef<ScriptObject>(object));
}

void refuse(const char* member, const std::string& text)
{
    throw std::invalid_argument(std::string(member) + ": " + text);
}

float finite(double value, const char* member)
{
    // The value is narrowed to float before the check. A double beyond float's range, such as
    // 1e300, becomes infinite and is refused too.
    const float result = static_cast<float>(value);
    if (!std::isfinite(result)) refuse(member, "keine endliche Zahl");
    return result;
}

Vec2f finite(const Vec2f& value, const char* member)
{
    // A vector is only checked, never converted. Either component that is not a number or infinite
    // refuses the whole vector.
    if (!std::isfinite(value.x()) || !std::isfinite(value.y())) refuse(member, "kein endlicher Vektor");
    return value;
}

float inRange(double value, const ValueRanges::Range& range, const char* member)
{
    if (!range.contains(value)) refuse(member, "au\xDF" "erhalb von " + range.text());
    return static_cast<float>(value);
}

Vec2f inRange(const Vec2f& value, const ValueRanges::Range& range, const char* member)
{
    if (!range.contains(value.x()) || !range.contains(value.y()))
        refuse(member, "au\xDF" "erhalb von " + range.text());
    return value;
}

int toInt(double value, const char* member)
{
    if (std::isnan(value)) refuse(member, "keine Zahl");
    // Only not a number is refused, so infinities saturate. For example, 3e9 gives 2147483647,
    // -1e12 gives -2147483648, and 2.7 and -2.7 truncate to 2 and -2.
    if (value <= -2147483648.0) return -2147483647 - 1;
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<int>(value);
}

std::uint32_t toUnsigned(double value, const char* member)
{
    if (std::isnan(value)) refuse(member, "keine Zahl");
    // Worked through the lines below: 5e9 gives 0xFFFFFFFF and -3e9 gives 0x80000000. -1.0 becomes
    // int64 -1 and then 0xFFFFFFFF, and 5.9 becomes 5.
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    if (value <= -2147483648.0) return 0x80000000u;
    // A negative count has the bits of the same signed number: -1 is
    // 0xFFFFFFFF, the marker for no limit.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

int toBits(double value, const char* member)
{
    // Unlike the saturating conversions, a mask outside -2^31 to 2^32-1 is refused. Both ends pass
    // through int64, so 4294967295 and -1 give the same bits 0xFFFFFFFF, kept as the int -1.
    if (!std::isfinite(value)) refuse(member, "keine endliche Zahl");
    if (value < -2147483648.0 || value > 4294967295.0) refuse(member, "keine 32-Bit-Maske");
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
    return static_cast<int>(bits);
}

} // namespace ScriptApi
