/*
 * Turns a level file's object type string into a new object of the matching class through a table
 * of maker functions, and offers helpers that create debris, bullet holes and projectiles or cast
 * a GameObject to a projectile or player. construct returns the new object without adding it to
 * the level. spawnDebris and spawnBulletHole pass theirs to Level::spawn and return what it
 * returns, while makeProjectile calls no spawn.
 */
#include "ObjectFactory.h"

#include <map>

#include "GameObject.h"
#include "Level.h"
#include "Obj_Accelerator.h"
#include "Obj_BulletHole.h"
#include "Obj_Checkpoint.h"
#include "Obj_Debris.h"
#include "Obj_Dummy.h"
#include "Obj_EnergyNode.h"
#include "Obj_Enemy_AAStation.h"
#include "Obj_Enemy_Eraser.h"
#include "Obj_Garage.h"
#include "Obj_Laser.h"
#include "Obj_LevelTarget.h"
#include "Obj_Mine.h"
#include "Obj_Player.h"
#include "Obj_PowerUp.h"
#include "Obj_Projectile.h"
#include "Obj_StaticImage.h"
#include "Obj_Wall.h"
#include "ScriptApi.h"

namespace {

using Maker = GameObject* (*)(Level*, const TiXmlElement&);

// One instantiation per kind gives every entry the same Maker signature; the element goes by
// address because the constructors take a pointer.
template <class T> GameObject* make(Level* level, const TiXmlElement& element)
{
    return new T(level, &element);
}

// The level file's type strings, compared exactly. A new kind joins with one
// line here.
const std::map<std::string, Maker>& kinds()
{
    // A function-local static, built once on the first call and shared by every later lookup.
    static const std::map<std::string, Maker> table = {
        {"Accelerator", make<Obj_Accelerator>},
        {"Checkpoint", make<Obj_Checkpoint>},
        {"Dummy", make<Obj_Dummy>},
        {"EnergyNode", make<Obj_EnergyNode>},
        {"Enemy_AAStation", make<Obj_Enemy_AAStation>},
        {"Enemy_Eraser", make<Obj_Enemy_Eraser>},
        {"Garage", make<Obj_Garage>},
        {"Laser", make<Obj_Laser>},
        {"LevelTarget", make<Obj_LevelTarget>},
        {"Mine", make<Obj_Mine>},
        {"Player", make<Obj_Player>},
        {"PowerUp", make<Obj_PowerUp>},
        {"StaticImage", make<Obj_StaticImage>},
        {"Wall", make<Obj_Wall>},
    };
    return table;
}

} // namespace

namespace ObjectFactory {

GameObject* construct(const std::string& type, Level* level, const TiXmlElement& element)
{
    auto kind = kinds().find(type);
    // An unknown type yields nullptr and allocates nothing, so callers must check before use.
    return kind == kinds().end() ? nullptr : kind->second(level, element);
}

void publish(lua_State* state, GameObject* object)
{
    // The script classes, most specific first; the rest are plain "Object"s.
    ScriptApi::setGlobal(state, object->getId(), object);
}

GameObject* spawnDebris(Level* level, int debrisType)
{
    // The sprite sheet has six looks; any other kind looks as the first.
    return level->spawn(new Obj_Debris(debrisType, level));
}

GameObject* spawnBulletHole(Level* level, int bulletHoleType, const Vec2f& position)
{
    // Kinds outside BlueScorch..Crater return nullptr before anything is allocated.
    if (bulletHoleType < BulletHoleType::BlueScorch || bulletHoleType > BulletHoleType::Crater)
        return nullptr;
    auto* hole = new Obj_BulletHole(bulletHoleType, level);
    // Static: placed before it is handed over.
    hole->setPosition(position);
    return level->spawn(hole);
}

GameObject* makeProjectile(GameObject* owner, Level* level, int projectileType)
{
    return new Obj_Projectile(owner, level, projectileType);
}

Obj_Projectile* asProjectile(GameObject* object)
{
    // Yields nullptr for a null pointer or any object that is not a projectile.
    return dynamic_cast<Obj_Projectile*>(object);
}

Obj_Player* asPlayer(GameObject* object)
{
    return dynamic_cast<Obj_Player*>(object);
}

} // namespace ObjectFactory
