/*
 * Exposes ScriptObject to Lua as the class "ScriptObject": a read-only "type" property and a
 * "kill" method.
 */
#include "Bindings.h"

#include "ObjectRefHolder.h"
#include "ScriptObject.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindScriptObject()
{
    using luabind::class_;
    return class_<ScriptObject>("ScriptObject")
        .property("type", &ScriptObject::getType)
        .def("kill", &ScriptObject::kill);
}

} // namespace ScriptApi
