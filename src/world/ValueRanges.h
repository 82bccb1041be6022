#pragma once

// The ranges of the numbers that go on into the physics, into a particle
// emitter or into an allocation. ODE checks its values with asserts that end
// the program, a rate drives a loop over the particles to emit, and a count
// a loop over new objects: every such number, from a level file or from a
// script, is held to its range here. The ranges are far wider than anything
// the game's levels use (a level is a few hundred units across, a ship flies
// at a few dozen units per second) and narrow enough that a tick stays short
// and every sum in it finite.

#include <string>

class TiXmlElement;

namespace ValueRanges {

struct Range
{
    double min;
    double max;

    // False for NaN.
    constexpr bool contains(double value) const { return value >= min && value <= max; }
    // NaN becomes the lower end.
    constexpr double clamp(double value) const
    {
        return value >= min ? (value <= max ? value : max) : min;
    }
    // "[min, max]", for the log and for script errors.
    std::string text() const;
};

// Any number a float holds; for values that reach no loop and no physics.
constexpr Range finite{-3.4028234e38, 3.4028234e38};
// Positions and offsets in level units, per component.
constexpr Range position{-1e5, 1e5};
// Radii of shapes, sizes of blasts.
constexpr Range size{0, 1e3};
// Angles in radians; further out a float keeps no fraction of a turn.
constexpr Range angle{-1e5, 1e5};
// Factors on a length, such as a wall's shift by its radius.
constexpr Range factor{-1e3, 1e3};
// Linear speeds in units per second, per component.
constexpr Range velocity{-1e4, 1e4};
// Rotation speeds in radians per second.
constexpr Range angularVelocity{-1e4, 1e4};
// Factors on a force, such as an accelerator's strength.
constexpr Range strength{-1e3, 1e3};
// Gravity in units per second squared, per component.
constexpr Range gravity{-1e4, 1e4};
// Factors per second on a speed; a negative one has no real power.
constexpr Range friction{0, 100};
// Masses of bodies.
constexpr Range mass{1e-6, 1e6};
// Particles per second of one emitter.
constexpr Range emitterRate{0, 1e4};
// Pieces of debris of one blast.
constexpr Range debrisCount{0, 256};

// The running world: a body further out than this, or faster (in units or
// radians per second), has left the game for good.
constexpr double worldExtent = 1e6;
constexpr double worldSpeed = 1e6;

enum class Attribute
{
    Missing, // absent or not a number: the value keeps its default
    Read,
    Refused // a number outside the range (NaN and infinity included)
};

// A number attribute of a level file's element, held to its range.
Attribute read(const TiXmlElement& element, const char* name, const Range& range, double& value);
Attribute read(const TiXmlElement& element, const char* name, const Range& range, float& value);
// The reason for the log line of a refused attribute:
// "<name> außerhalb von [min, max]: <the attribute's text>".
std::string refusal(const TiXmlElement& element, const char* name, const Range& range);

} // namespace ValueRanges
