/*
 * Binds Armed as the script class "Armed" through free functions. Each converts the script's
 * numbers with toInt, toUnsigned, finite or inRange before calling the object. Fired projectiles
 * come back through objectValue, so they arrive in their own script class, or as nil for a null
 * result.
 */
#include "Bindings.h"

#include <string>

#include "ApiSupport.h"
#include "Armed.h"
#include "GameObject.h"
#include "Obj_Projectile.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

int getWeapon(const Armed& armed)
{
    return armed.getWeapon();
}

void setWeapon(Armed& armed, double weapon)
{
    armed.setWeapon(toInt(weapon, "weapon"));
}

// Only the seven slots exist; the script hears of any other number.
void setupWeapon(Armed& armed, double weapon, const Vec2f& offset)
{
    const int type = toInt(weapon, "setupWeapon");
    // The offset must lie in ValueRanges::position before the call. A false result from
    // setupWeapon becomes a Lua error that names the refused number.
    if (!armed.setupWeapon(type, inRange(offset, ValueRanges::position, "setupWeapon"), nullptr))
        refuse("setupWeapon", "keine Waffe mit der Nummer " + std::to_string(type));
}

void setAmmo(Armed& armed, double weapon, double ammo)
{
    // Both numbers saturate instead of failing. An ammo value of -1 turns into 0xFFFFFFFF, the
    // marker for no limit.
    armed.setAmmo(toInt(weapon, "setAmmo"), toUnsigned(ammo, "setAmmo"));
}

std::uint32_t getAmmo(const Armed& armed, double weapon)
{
    return armed.getAmmo(toInt(weapon, "getAmmo"));
}

luabind::object fire(Armed& armed, const Vec2f& direction, bool absolute, lua_State* state)
{
    // The direction only has to be finite and absolute is passed on unchanged. A null projectile
    // reaches the script as nil.
    return objectValue(state, armed.fire(finite(direction, "fire"), absolute));
}

luabind::object fireAt(Armed& armed, GameObject* target, lua_State* state)
{
    return objectValue(state, armed.fireAt(target));
}

} // namespace

luabind::scope bindArmed()
{
    using luabind::class_;
    return class_<Armed>("Armed")
        .property("weapon", &getWeapon, &setWeapon)
        .def("setupWeapon", &setupWeapon)
        .def("setAmmo", &setAmmo)
        .def("getAmmo", &getAmmo)
        .def("fire", &fire)
        .def("fireAt", &fireAt);
}

} // namespace ScriptApi
