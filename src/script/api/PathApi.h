#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "getPathFilename" and "getPathDirectory": the system's own paths, cut at
// the backslash.
luabind::scope bindPaths();

} // namespace ScriptApi
