/*
 * Binds Obj_Laser as the class "Laser": "active" can be read and written, while "powered" has no
 * setter, so scripts can only read it.
 */
#include "Bindings.h"

#include "GameObject.h"
#include "Obj_Laser.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindLaser()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Laser, bases<GameObject>>("Laser")
        .property("active", &Obj_Laser::isActive, &Obj_Laser::setActive)
        .property("powered", &Obj_Laser::isPowered);
}

} // namespace ScriptApi
