/*
 * Binds Obj_Checkpoint as "Checkpoint", derived from "Object". activated and activationTime are
 * read-only. Each setter first refuses a number that is not finite or, for number, one that
 * Obj_Checkpoint::toNumber rejects, with a Lua error naming the property.
 */
#include "Bindings.h"

#include <cmath>

#include "ApiSupport.h"
#include "GameObject.h"
#include "Obj_Checkpoint.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// Unsigned 32-bit as in the level file: -1 is the highest number.
void setNumber(Obj_Checkpoint& checkpoint, double number)
{
    unsigned converted = 0;
    // toNumber decides which doubles count as 32-bit numbers and writes the result into converted.
    // When it fails, refuse throws before setNumber, so the checkpoint keeps its number.
    if (!Obj_Checkpoint::toNumber(number, converted)) refuse("number", "keine 32-Bit-Zahl");
    checkpoint.setNumber(converted);
}

void setShieldDuration(Obj_Checkpoint& checkpoint, double seconds)
{
    // No range is imposed here, only finiteness, so negative or very large durations and amounts
    // pass through to the checkpoint.
    checkpoint.setShieldDuration(finite(seconds, "shieldDuration"));
}

void setHealthAmount(Obj_Checkpoint& checkpoint, double amount)
{
    checkpoint.setHealthAmount(finite(amount, "healthAmount"));
}

void setFuelAmount(Obj_Checkpoint& checkpoint, double amount)
{
    checkpoint.setFuelAmount(finite(amount, "fuelAmount"));
}

} // namespace

luabind::scope bindCheckpoint()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Checkpoint, bases<GameObject>>("Checkpoint")
        .property("activated", &Obj_Checkpoint::isActivated)
        .property("activationTime", &Obj_Checkpoint::getActivationTime)
        .property("number", &Obj_Checkpoint::getNumber, &setNumber)
        .property("shieldDuration", &Obj_Checkpoint::getShieldDuration, &setShieldDuration)
        .property("healthAmount", &Obj_Checkpoint::getHealthAmount, &setHealthAmount)
        .property("fuelAmount", &Obj_Checkpoint::getFuelAmount, &setFuelAmount);
}

} // namespace ScriptApi
