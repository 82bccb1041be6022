#pragma once

// The ranges of the numbers that go on into the physics, into a particle
// emitter or into an allocation, from a level file or from a script. A range
// holds what is a fault, not what is unusual: a number that is not finite,
// a value ODE asserts on (a negative radius, a mass not above zero), one
// that makes the next sum not a number (a negative friction raised to a
// fraction of a second), or one that drives a loop (an emitter's rate).
// Anything else is used as asked, however far out: what it does to a body,
// the world guard below catches before ODE's next step.

#include <cmath>
#include <string>

#include "Vec.h"

class TiXmlElement;

namespace ValueRanges {

struct Range
{
    double min;
    double max;

    // False for NaN.
    constexpr bool contains(double value) const { return value >= min && value <= max; }
    // NaN becomes the lower end.
    constexpr double clamp(double value) const { return value >= min ? (value <= max ? value : max) : min; }
    // "[min, max]", for the log and for script errors.
    std::string text() const;
};

// The one test of a number or vector for a value that poisons every sum it
// enters: what the game hands to ODE, to an emitter or to a sum of its own
// is checked with these.
inline bool isFinite(double value)
{
    return std::isfinite(value);
}
inline bool isFinite(const Vec2f& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y());
}

// Any number a float holds.
constexpr Range finite{-3.4028234e38, 3.4028234e38};
// Offsets, angles, speeds, forces and their factors, and gravity: ODE and
// the game's sums take any finite value. (Where an object is placed, from a
// level file or a script, is held to the world's extent below: further out
// the float sums of its position overflow before the world guard sees it.)
constexpr Range position = finite;
constexpr Range angle = finite;
constexpr Range factor = finite;
constexpr Range velocity = finite;
constexpr Range angularVelocity = finite;
constexpr Range strength = finite;
constexpr Range gravity = finite;
// Radii of shapes, sizes of blasts: ODE asserts on a negative radius.
constexpr Range size{0, finite.max};
// Factors per second on a speed: a negative one raised to the tick's
// fraction of a second is not a number.
constexpr Range friction{0, finite.max};
// Masses of bodies: ODE asserts on one not above zero (the smallest float
// above zero is its lower end).
constexpr Range mass{1.4e-45, finite.max};
// Particles per second of one emitter: each one is a step of the emitter's
// loop in the tick and a particle held.
constexpr Range emitterRate{0, 1e4};

// The running world: a body further out than this, or faster (in units or
// radians per second), has left the game for good and is killed before the
// physics step. ODE's collision space asserts once a geometry's box reaches
// 2^31 cells of its level: about 1.3e8 units out for small geometries (the
// smallest cell is 1/16 unit), about 6.9e10 for large ones (the largest is
// 32). A body within the extent, moving at most the speed for one tick,
// with geometry no larger and no further from it than the extent, stays
// well inside both.
constexpr double worldExtent = 1e7;
constexpr double worldSpeed = 1e6;
// Radii of the shapes of a body, after the above.
constexpr Range bodySize{0, worldExtent};
// Where an object may be placed, from a level file or a script: further out
// a body has left the world, and the game's float sums of such positions
// (squares of distances) overflow: an AA station placed at 1e30 aims with
// numbers that are not finite and ODE asserts on the ray it casts, before
// the world guard sees the body.
constexpr Range worldReach{-worldExtent, worldExtent};

enum class Attribute
{
    Missing,    // absent: the value keeps its default
    Unreadable, // present but not a number: the value keeps its default
    Read,
    Refused // a number outside the range (NaN and infinity included)
};

// A number attribute of a level file's element, held to its range; into a
// float, a number the float cannot hold is refused too.
Attribute read(const TiXmlElement& element, const char* name, const Range& range, double& value);
Attribute read(const TiXmlElement& element, const char* name, const Range& range, float& value);
// A decimal integer attribute (leading blanks and a sign, the digits up to
// the first other character), held to its range.
Attribute read(const TiXmlElement& element, const char* name, const Range& range, long long& value);
// The reason for the log line of a refused attribute (level objects read
// theirs through the AttributeReader, which logs it):
// "<name> außerhalb von [min, max]: <the attribute's text>".
std::string refusal(const TiXmlElement& element, const char* name, const Range& range);

} // namespace ValueRanges
