#include "Bindings.h"

#include "ApiSupport.h"
#include "Armed.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Obj_Player.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

std::uint32_t getScore(const Obj_Player& player)
{
    return static_cast<std::uint32_t>(player.getScore());
}

// A signed number, so that a negative score arrives as one and ends at 0;
// beyond the largest score it stays at the largest.
void setScore(Obj_Player& player, double score)
{
    player.setScore(toInt(score, "score"));
}

void setFuel(Obj_Player& player, double fuel)
{
    player.setFuel(finite(fuel, "fuel"));
}

void setShield(Obj_Player& player, double seconds)
{
    player.setShield(finite(seconds, "shield"));
}

} // namespace

luabind::scope bindPlayer()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Player, bases<GameObject, Damagable, Armed>>("Player")
        .property("score", &getScore, &setScore)
        .property("fuel", &Obj_Player::getFuel, &setFuel)
        .property("shield", &Obj_Player::getShield, &setShield)
        .property("mouseAiming", &Obj_Player::getMouseAiming, &Obj_Player::setMouseAiming);
}

} // namespace ScriptApi
