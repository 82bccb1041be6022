#pragma once

#include "Vec.h"

// One particle as the system keeps it: 20 floats. An emitter hands the rates
// over per second; ParticleSystem::addParticle turns them into amounts per
// own tick, so that advancing a particle is additions and multiplications.
struct Particle
{
    float timeToLive;      // seconds left; the particle goes once this is negative
    Vec2f position;        // world units
    Vec2f velocity;        // units per second as given, per tick as stored
    float angle;           // radians
    float angularVelocity; // per second as given, per tick as stored
    Vec4f color;           // RGBA
    Vec4f colorDelta;      // per second as given, per tick as stored
    float size;            // edge length of the quad; the particle goes once it is not positive
    float sizeDelta;       // per second as given, per tick as stored
    float friction;        // velocity factor per second as given, per tick as stored
    float gravityFactor;   // multiplier of the system's gravity; stored times the squared tick
    float animFrame;       // frame counter, a real number
};
