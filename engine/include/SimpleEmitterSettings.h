#pragma once

#include <vector>

#include "Vec.h"

// What a SimpleEmitter gives each particle. Most properties are a value and
// a spread s: every particle draws its own uniformly from [value - s,
// value + s]. A plain record, copied member-wise; the defaults make a
// particle that lives 1 s, leaves in any direction at 80 to 120 units per
// second, turns and spins at random, and fades from opaque white at size 10
// to transparent black at size 0.
struct SimpleEmitterSettings
{
    template <class T> struct Spread
    {
        T value;
        T spread;
    };

    std::vector<unsigned int> particleStyles;             // drawn from uniformly
    Spread<float> particleTimeToLive{1.0f, 0.0f};         // seconds
    float particlePositionRadius = 0;                     // world units around the emitter
    Spread<float> particleDirection{0.0f, 6.2832f};       // radians, relative to the emitter
    Spread<float> particleSpeed{100.0f, 20.0f};           // units per second
    Spread<float> particleAngle{0.0f, 6.2832f};           // radians, relative to the emitter
    Spread<float> particleAngularVelocity{0.0f, 6.2832f}; // radians per second
    Spread<Vec4f> particleStartColor{Vec4f(1, 1, 1, 1), Vec4f(0, 0, 0, 0)};
    Spread<Vec4f> particleEndColor{Vec4f(0, 0, 0, 0), Vec4f(0, 0, 0, 0)};
    Spread<float> particleStartSize{10.0f, 0.0f};
    Spread<float> particleEndSize{0.0f, 0.0f};
    Spread<float> particleFriction{1.0f, 0.0f};  // velocity factor per second
    Spread<float> particleGravity{0.0f, 0.0f};   // multiplier of the system's gravity
    Spread<float> particleAnimFrame{0.0f, 0.0f}; // start frame
    bool useRelativeVelocity = false;            // adds the emitter's own velocity
};
