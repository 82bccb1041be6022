/*
 * Binds Obj_Garage as the class "Garage" with four number properties. Reads go straight to the
 * garage's getters. Each write first passes the script's double through finite, labelled with the
 * property's Lua name, before the garage sees it.
 */
#include "Bindings.h"

#include "ApiSupport.h"
#include "GameObject.h"
#include "Obj_Garage.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// The service turns these into the ship's health, fuel and score each tick.
void setRepairPrice(Obj_Garage& garage, double price)
{
    garage.setRepairPrice(finite(price, "repairPrice"));
}

void setRefuelPrice(Obj_Garage& garage, double price)
{
    garage.setRefuelPrice(finite(price, "refuelPrice"));
}

void setRepairCapacity(Obj_Garage& garage, double capacity)
{
    garage.setRepairCapacity(finite(capacity, "repairCapacity"));
}

void setRefuelCapacity(Obj_Garage& garage, double capacity)
{
    garage.setRefuelCapacity(finite(capacity, "refuelCapacity"));
}

} // namespace

luabind::scope bindGarage()
{
    using luabind::bases;
    using luabind::class_;
    // The getters are members and the setters free functions taking the garage first; luabind
    // pairs them as one property all the same.
    return class_<Obj_Garage, bases<GameObject>>("Garage")
        .property("repairPrice", &Obj_Garage::getRepairPrice, &setRepairPrice)
        .property("refuelPrice", &Obj_Garage::getRefuelPrice, &setRefuelPrice)
        .property("repairCapacity", &Obj_Garage::getRepairCapacity, &setRepairCapacity)
        .property("refuelCapacity", &Obj_Garage::getRefuelCapacity, &setRefuelCapacity);
}

} // namespace ScriptApi
