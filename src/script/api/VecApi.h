#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// The classes "Vec2r", "Vec3r" and "Vec4r": the engine's float vectors, held
// by value in Lua. Colours are "Vec4r"s.
luabind::scope bindVec2r();
luabind::scope bindVec3r();
luabind::scope bindVec4r();

} // namespace ScriptApi
