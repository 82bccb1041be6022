#pragma once

// The registration of each script class of the level and its objects, one
// file each. ScriptApi::registerAll joins them in their fixed order: a class
// comes after its bases.

#include <luabind/scope.hpp>

namespace ScriptApi {

luabind::scope bindDamagable();
luabind::scope bindArmed();
luabind::scope bindPlayer();
luabind::scope bindEnemy();
luabind::scope bindLaser();
luabind::scope bindEnergyNode();
luabind::scope bindLevelTarget();
luabind::scope bindPowerUp();
luabind::scope bindCheckpoint();
luabind::scope bindProjectile();
luabind::scope bindGarage();
luabind::scope bindMine();
luabind::scope bindAccelerator();
luabind::scope bindScriptObject();
luabind::scope bindCounter();

} // namespace ScriptApi
