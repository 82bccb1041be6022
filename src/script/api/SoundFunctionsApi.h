#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "loadSound", "playSound" and "playMusic". They reach the engine through the
// game context of the calling script's level, or the one that start-up gave
// the runtime; without either, or whenever no sound results, they give nil.
luabind::scope bindSoundFunctions();

} // namespace ScriptApi
