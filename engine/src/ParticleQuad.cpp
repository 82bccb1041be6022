#include "ParticleQuad.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Particle.h"
#include "ParticleAngle.h"
#include "ParticleStyle.h"

namespace {

// The inverse square root estimate with one Newton step: no square root and
// no division per particle.
float fastInvSqrt(float q)
{
    std::int32_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    bits = 0x5F3759DF - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * q * y * y);
}

// Taylor polynomials of sine (to a^7) and cosine (to a^8), good enough on
// the range that the simulation keeps rotated particles in.
float polySin(float a)
{
    const float a2 = a * a;
    return a * (((1.0f / 120.0f - a2 / 5040.0f) * a2 - 1.0f / 6.0f) * a2 + 1.0f);
}

float polyCos(float a)
{
    const float a2 = a * a;
    return (((a2 / 40320.0f - 1.0f / 720.0f) * a2 + 1.0f / 24.0f) * a2 - 0.5f) * a2 + 1.0f;
}

// The frame counter runs on cyclically in both directions: frame -1 is the
// last frame. Counters beyond 32 bits or not finite at all never occur in
// play; they still pick a frame rather than misbehave.
std::uint32_t frameIndex(float animFrame, std::uint32_t numFrames)
{
    if (animFrame >= 0.0f && animFrame < 4294967296.0f)
        return static_cast<std::uint32_t>(animFrame) % numFrames;
    if (!std::isfinite(animFrame)) return 0;
    double index = std::fmod(std::trunc(static_cast<double>(animFrame)), static_cast<double>(numFrames));
    if (index < 0) index += numFrames;
    return static_cast<std::uint32_t>(index) % numFrames;
}

} // namespace

bool ParticleQuad::build(const ParticleStyle& style, const Particle& particle, float ticksPerSecond)
{
    if (style.frames.empty()) return false;

    const float h = particle.size * 0.5f;
    Vec2f a, b;
    switch (style.mode) {
    case ParticleRenderMode::ROTATED: {
        // The simulation keeps the angle in range; a particle added directly
        // is drawn before its first tick, so make sure here as well.
        float angle = particle.angle;
        if (std::fabs(angle) > particleAngleLimit) angle = wrapParticleAngle(angle);
        const float s = polySin(angle);
        const float c = polyCos(angle);
        a = Vec2f(c, s) * h;
        b = Vec2f(-s, c) * h;
        break;
    }
    case ParticleRenderMode::VELOCITY_ALIGNED: {
        // A particle at rest has no direction of motion; it is drawn unturned
        // rather than collapsed to nothing.
        const Vec2f& v = particle.velocity;
        const float q = v.x() * v.x() + v.y() * v.y();
        const Vec2f d = q > 0.0f ? v * fastInvSqrt(q) : Vec2f(1.0f, 0.0f);
        a = d * h;
        b = Vec2f(-a.y(), a.x());
        break;
    }
    case ParticleRenderMode::VELOCITY_STRETCHED: {
        // The length grows with the speed, so a particle at rest has none.
        const Vec2f& v = particle.velocity;
        const float q = v.x() * v.x() + v.y() * v.y();
        if (!(q > 0.0f)) return false;
        const float length = q * fastInvSqrt(q);
        const Vec2f w = v * (h / length);
        a = w * (ticksPerSecond * style.stretch * length);
        b = Vec2f(-w.y(), w.x());
        break;
    }
    default:
        return false;
    }

    const std::uint32_t numFrames = static_cast<std::uint32_t>(style.frames.size());
    const Vec2i& o =
        numFrames > 1 ? style.frames[frameIndex(particle.animFrame, numFrames)] : style.frames[0];

    color = particle.color;
    texCoords[0] = o;
    texCoords[1] = Vec2i(o.x() + style.frameWidth, o.y());
    texCoords[2] = Vec2i(o.x() + style.frameWidth, o.y() + style.frameHeight);
    texCoords[3] = Vec2i(o.x(), o.y() + style.frameHeight);
    const Vec2f& p = particle.position;
    corners[0] = p - a - b;
    corners[1] = p + a - b;
    corners[2] = p + a + b;
    corners[3] = p - a + b;
    return true;
}
