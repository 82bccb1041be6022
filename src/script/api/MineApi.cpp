/*
 * Binds Obj_Mine as the class "Mine": a detonate method and an "activated" property, both going
 * straight to the mine's own members.
 */
#include "Bindings.h"

#include "GameObject.h"
#include "Obj_Mine.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindMine()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Mine, bases<GameObject>>("Mine")
        .def("detonate", &Obj_Mine::detonate)
        .property("activated", &Obj_Mine::isActivated, &Obj_Mine::setActivated);
}

} // namespace ScriptApi
