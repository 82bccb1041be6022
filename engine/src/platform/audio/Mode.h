#pragma once

#include <cstdint>

namespace audio {

// How a sound is created and how a channel plays it. The bits combine with |;
// of each pair at most one may be given.
using Mode = std::uint32_t;

constexpr Mode ModeDefault = 0;
constexpr Mode ModeLoopOff = 1u << 0;
constexpr Mode ModeLoopNormal = 1u << 1;
constexpr Mode Mode2D = 1u << 2;
constexpr Mode Mode3D = 1u << 3;
// Both are mixed by the same software mixer; the request is kept in the mode.
constexpr Mode ModeHardware = 1u << 4;
constexpr Mode ModeSoftware = 1u << 5;
// A sample is decoded into memory once; a stream is decoded while it plays.
constexpr Mode ModeCreateStream = 1u << 6;
constexpr Mode ModeCreateSample = 1u << 7;

constexpr Mode ModeLoopBits = ModeLoopOff | ModeLoopNormal;
constexpr Mode ModeDimensionBits = Mode2D | Mode3D;

} // namespace audio
