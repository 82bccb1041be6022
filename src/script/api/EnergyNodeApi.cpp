/*
 * Registers Obj_EnergyNode as the class "EnergyNode" with no members of its own; scripts get
 * everything from its GameObject and Damagable bases.
 */
#include "Bindings.h"

#include "Damagable.h"
#include "GameObject.h"
#include "Obj_EnergyNode.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindEnergyNode()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_EnergyNode, bases<GameObject, Damagable>>("EnergyNode");
}

} // namespace ScriptApi
