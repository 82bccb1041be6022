#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "beginColor" and "endColor": the colour codes that the fonts and the
// console read inside texts.
luabind::scope bindColors();

} // namespace ScriptApi
