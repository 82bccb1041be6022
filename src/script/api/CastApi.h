#pragma once

#include <luabind/scope.hpp>

namespace ScriptApi {

// "areEqual": whether two values are the same level object or the same
// script object.
luabind::scope bindAreEqual();

// The to-functions ("toPlayer", "toDamagable", ...): the object as one of
// its script classes, or nil when it is not of that kind.
luabind::scope bindCasts();

} // namespace ScriptApi
