#include "ConstantsApi.h"

#include "Armed.h"
#include "CollisionBits.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// Never made; they only give the tables a class to live in.
struct Dummy1
{
};
struct Dummy2
{
};

} // namespace

luabind::scope bindCollisionBits()
{
    using luabind::value;
    return luabind::class_<Dummy1>("CollisionBits")
        .enum_("constants")[value("None", CollisionBits::None), value("Static", CollisionBits::Static),
                            value("Player", CollisionBits::Player), value("Enemy", CollisionBits::Enemy),
                            value("Projectile", CollisionBits::Projectile),
                            value("Laser", CollisionBits::Laser), value("Object", CollisionBits::Object),
                            value("BlockView", CollisionBits::BlockView), value("All", CollisionBits::All)];
}

luabind::scope bindWeapon()
{
    using luabind::value;
    // NoWeapon has no name here: scripts select a weapon, never none.
    return luabind::class_<Dummy2>("Weapon").enum_(
        "constants")[value("BlasterBlue", WeaponType::BlasterBlue), value("Missile", WeaponType::Missile),
                     value("Cannon", WeaponType::Cannon), value("AutoGun", WeaponType::AutoGun),
                     value("BlasterGreen", WeaponType::BlasterGreen), value("AA", WeaponType::AA)];
}

} // namespace ScriptApi
