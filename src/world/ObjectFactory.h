#pragma once

#include <string>

#include "Vec.h"

class GameObject;
class Obj_Player;
class Obj_Projectile;
class Level;
class TiXmlElement;
struct lua_State;

// The one place that makes level objects and knows every kind. The world
// below the objects builds none itself and knows them as GameObject, but
// for the player's ship and its checkpoints (LevelPlayer.cpp) and the type
// of the projectile a weapon hands back.
namespace ObjectFactory {

// A new object of the kind named by the level file's type string, built from
// its element; null for an unknown type. The object is not registered yet.
GameObject* construct(const std::string& type, Level* level, const TiXmlElement& element);

// Sets the Lua global named by the object's id, typed as the most specific
// script class the object is.
void publish(lua_State* state, GameObject* object);

// Run-time objects of the explosions, registered with the level; null when
// the level refused them.
GameObject* spawnDebris(Level* level, int debrisType);
GameObject* spawnBulletHole(Level* level, int bulletHoleType, const Vec2f& position);
// A projectile of the weapon table's kind, fired by the owner; not
// registered yet, so that the weapon can place and aim it first.
GameObject* makeProjectile(GameObject* owner, Level* level, int projectileType);

// The object when it is the player's ship, else null.
Obj_Player* asPlayer(GameObject* object);
// The object when it is a projectile, else null.
Obj_Projectile* asProjectile(GameObject* object);

} // namespace ObjectFactory
