#pragma once

// What the class registration files share: handing objects to Lua as weak
// references, and the checks at the boundary. A check that fails throws;
// luabind turns the exception into a Lua error in the calling script, which
// the runtime prints, and nothing reaches the game.

#include <cstdint>
#include <string>

#include "ValueRanges.h"
#include "Vec.h"

#include <luabind/object.hpp>

class GameObject;
class ScriptObject;
struct lua_State;

namespace ScriptApi {

// Pushes the object (nil for null) as its own script class, or, for a kind
// without one, as the nearest bound class above it.
void pushObject(lua_State* state, GameObject* object);
// The object as pushObject shows it, bound to the state.
luabind::object objectValue(lua_State* state, GameObject* object);
luabind::object scriptObjectValue(lua_State* state, ScriptObject* object);

// Numbers from scripts that go on into the physics or into integer fields:
// not a number or infinite is refused with the member's name.
float finite(double value, const char* member);
Vec2f finite(const Vec2f& value, const char* member);
// Numbers from scripts that go on into the physics, an emitter or a loop:
// outside the range (not a number and infinity included) is refused with the
// member's name.
float inRange(double value, const ValueRanges::Range& range, const char* member);
Vec2f inRange(const Vec2f& value, const ValueRanges::Range& range, const char* member);
// Saturating conversions; not a number is refused. An unsigned count takes a
// negative number as the signed reading of its bits (-1 is 0xFFFFFFFF, the
// marker for no limit), down to -2^31.
int toInt(double value, const char* member);
std::uint32_t toUnsigned(double value, const char* member);
// A bit mask from a script as the object keeps it, a signed 32-bit value:
// -1 and 4294967295 are the same mask.
int toBits(double value, const char* member);

// Throws the Lua error "<member>: <text>".
[[noreturn]] void refuse(const char* member, const std::string& text);

} // namespace ScriptApi
