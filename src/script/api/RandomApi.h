#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "randInt", "randReal" and "randDir": draws from the engine's one random
// generator, so that a level with a fixed seed plays the same every time.
luabind::scope bindRandom();

} // namespace ScriptApi
