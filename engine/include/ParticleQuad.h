#pragma once

#include "Vec.h"

struct Particle;
struct ParticleStyle;

// The quad that one particle draws: its colour and four corners, each with
// its texel coordinate, in the order top-left, top-right, bottom-right,
// bottom-left of the frame. Building it needs no OpenGL, so what the screen
// will show can be checked without a window.
struct ParticleQuad
{
    Vec4f color;
    Vec2i texCoords[4];
    Vec2f corners[4];

    // False when the particle draws nothing: an unknown render mode, a style
    // without frames, or a stretched particle that stands still (its length
    // is zero). ticksPerSecond scales the stored per-tick velocity back to a
    // per-second length for VELOCITY_STRETCHED.
    bool build(const ParticleStyle& style, const Particle& particle, float ticksPerSecond);
};
