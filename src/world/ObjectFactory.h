#pragma once

#include <string>

#include "Vec.h"

class GameObject;
class Obj_Player;
class Level;
class TiXmlElement;
struct lua_State;

// The one place that knows every kind of level object. Nothing else in the
// game world names an Obj_ class.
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

// The object when it is the player's ship, else null.
Obj_Player* asPlayer(GameObject* object);

} // namespace ObjectFactory
