/*
 * Registers Obj_LevelTarget as the class "LevelTarget" with no members of its own; it inherits
 * from GameObject and Damagable.
 */
#include "Bindings.h"

#include "Damagable.h"
#include "GameObject.h"
#include "Obj_LevelTarget.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindLevelTarget()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_LevelTarget, bases<GameObject, Damagable>>("LevelTarget");
}

} // namespace ScriptApi
