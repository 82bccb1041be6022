/*
 * Binds Obj_Accelerator as "Accelerator", derived from "Object". Radius is read-only and activated
 * goes straight to the object, while the setters for speed and strength check their range first.
 */
#include "Bindings.h"

#include "ApiSupport.h"
#include "GameObject.h"
#include "Obj_Accelerator.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// Both end up in the velocities the field gives to ODE's bodies.
void setTargetSpeed(Obj_Accelerator& accelerator, double speed)
{
    // A value outside its range, not a number or infinity included, throws through refuse before
    // the setter runs, so the accelerator keeps its old value and the script gets a Lua error
    // naming the property.
    accelerator.setTargetSpeed(inRange(speed, ValueRanges::velocity, "targetSpeed"));
}

void setStrength(Obj_Accelerator& accelerator, double strength)
{
    accelerator.setStrength(inRange(strength, ValueRanges::strength, "strength"));
}

} // namespace

luabind::scope bindAccelerator()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Accelerator, bases<GameObject>>("Accelerator")
        .property("radius", &Obj_Accelerator::getRadius)
        .property("targetSpeed", &Obj_Accelerator::getTargetSpeed, &setTargetSpeed)
        .property("strength", &Obj_Accelerator::getStrength, &setStrength)
        .property("activated", &Obj_Accelerator::isActivated, &Obj_Accelerator::setActivated);
}

} // namespace ScriptApi
