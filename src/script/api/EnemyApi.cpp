#include "Bindings.h"

#include "Armed.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Obj_Enemy.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

// The enemy kinds (the eraser, the AA station) reach scripts as this class.
luabind::scope bindEnemy()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Enemy, bases<GameObject, Damagable, Armed>>("Enemy");
}

} // namespace ScriptApi
