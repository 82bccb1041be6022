#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// The constant tables "CollisionBits" and "Weapon" (CollisionBits.Player,
// Weapon.Missile), each an empty class that carries its values.
luabind::scope bindCollisionBits();
luabind::scope bindWeapon();

} // namespace ScriptApi
