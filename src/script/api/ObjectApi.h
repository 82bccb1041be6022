#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// The class "Object": what every level object offers scripts.
luabind::scope bindObject();

} // namespace ScriptApi
