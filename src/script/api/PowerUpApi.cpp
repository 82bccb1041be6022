/*
 * Binds Obj_PowerUp as the class "PowerUp": subType is read-only, and reward and shieldDuration
 * are writable through wrappers that check the script's number first.
 */
#include "Bindings.h"

#include "ApiSupport.h"
#include "GameObject.h"
#include "Obj_PowerUp.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

void setReward(Obj_PowerUp& powerUp, double points)
{
    // toInt turns the Lua double into an integer under the label "reward"; shieldDuration below
    // only goes through finite.
    powerUp.setReward(toInt(points, "reward"));
}

void setShieldDuration(Obj_PowerUp& powerUp, double seconds)
{
    powerUp.setShieldDuration(finite(seconds, "shieldDuration"));
}

} // namespace

luabind::scope bindPowerUp()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_PowerUp, bases<GameObject>>("PowerUp")
        .property("subType", &Obj_PowerUp::getSubType)
        .property("reward", &Obj_PowerUp::getReward, &setReward)
        .property("shieldDuration", &Obj_PowerUp::getShieldDuration, &setShieldDuration);
}

} // namespace ScriptApi
