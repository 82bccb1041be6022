#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// The class "Level": the running level as its script sees it.
luabind::scope bindLevel();

} // namespace ScriptApi
