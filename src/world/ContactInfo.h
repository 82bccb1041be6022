#pragma once

#include "Vec.h"

struct MaterialPair;

// The summary of one object pair's contacts in one tick, as seen from the
// object that receives it in its onCollision.
struct ContactInfo
{
    bool noJoint = true; // no contact joint was made for the pair this tick
    bool impact = false;
    Vec2f position{0.0f, 0.0f}; // depth-weighted mean of the contact points
    Vec2f normal{0.0f, 0.0f};   // depth-weighted mean normal, normalised
    // The other object's velocity at the position minus this object's.
    Vec2f relativeVelocity{0.0f, 0.0f};
    // Normal component of the relative velocity for an impact, tangential
    // component for a scratch.
    float speed = 0;
    bool effectPlayed = false;
    const MaterialPair* materialPair = nullptr; // null when no registered pair applied
};
