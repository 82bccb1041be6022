#pragma once

#include <cmath>

// Rotated particles keep their angle within [-particleAngleLimit,
// particleAngleLimit], where the polynomial sine and cosine of the drawing
// code are accurate. The limit is a single-precision constant slightly
// below pi, so a wrapped angle never lands just outside it again.
constexpr float particleAngleLimit = 3.14159f;
constexpr float particleFullTurn = 6.28318f;

// Brings an angle beyond the limit back into it by whole turns, however many
// turns out it is.
inline float wrapParticleAngle(float angle)
{
    float wrapped = std::fmod(angle, particleFullTurn);
    if (wrapped > particleAngleLimit)
        wrapped -= particleFullTurn;
    else if (wrapped < -particleAngleLimit)
        wrapped += particleFullTurn;
    return wrapped;
}
