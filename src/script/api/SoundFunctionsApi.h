#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "loadSound", "playSound" and "playMusic". They reach the engine through the
// game context of the calling script's level, or the one that start-up gave
// the runtime; without either, or whenever no sound results, they give nil.
// Their file names are paths from the working folder, as the game's own
// sounds are named (data\beep.ogg, in Lua "data\\beep.ogg"); a name that
// does not stay inside "data\" gives nil and an ERROR line.
luabind::scope bindSoundFunctions();

} // namespace ScriptApi
