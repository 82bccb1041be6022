/*
 * Builds the particle settings records for the game's emitters, one function per kind. Each starts
 * from a default-constructed SimpleEmitterSettings and overwrites only the fields that kind needs.
 * Several kinds share the falling-spark recipe in sparks and differ only in the arguments they
 * pass, and the trail and flame kinds aim their particles with backward. No state is kept, so each
 * call returns a fresh record that the caller may still change before handing it on.
 */
#include "EmitterKinds.h"

#include <cmath>

namespace EmitterKinds {

namespace {

using Settings = SimpleEmitterSettings;

// The particle direction (0, -1), the emitter's forward, as
// SimpleEmitter::setParticleDirection stores it.
Settings::Spread<float> backward(float spread)
{
    // atan2(-1, 0) is -π/2, so the negated angle is π/2, and the second value is the spread passed
    // in: backward(0.3f) yields {π/2, 0.3}.
    return {-std::atan2(-1.0f, 0.0f), spread};
}

// Sparks that fall and slow down, keeping their colour and shrinking to
// nothing.
Settings sparks(unsigned style, Settings::Spread<float> life, float radius, Settings::Spread<float> speed,
                const Vec4f& colour, const Vec4f& colourSpread, Settings::Spread<float> startSize)
{
    // Callers choose only style, lifetime, emission radius, speed, colours and start size. Gravity
    // {8, 1} and friction {0.25, 0.1} are the same for every spark kind, and no direction is set,
    // so that field keeps the record's default.
    Settings s;
    s.particleStyles = {style};
    s.particleTimeToLive = life;
    s.particlePositionRadius = radius;
    s.particleSpeed = speed;
    s.particleStartColor = {colour, colourSpread};
    s.particleEndColor = {colour, colourSpread};
    s.particleStartSize = startSize;
    s.particleEndSize = {0, 0};
    s.particleGravity = {8, 1};
    s.particleFriction = {0.25f, 0.1f};
    return s;
}

} // namespace

Settings collisionImpact()
{
    Settings s;
    // Unlike the sparks, these particles grow from 0.75 to 1.5 while the colour shifts and its
    // alpha falls to 0.
    s.particleStyles = {3};
    s.particleTimeToLive = {0.5f, 0.05f};
    s.particlePositionRadius = 0.25f;
    s.particleSpeed = {2, 0.1f};
    s.particleStartColor = {Vec4f(1, 0.85f, 0.85f, 0.75f), Vec4f(0.1f, 0.1f, 0.1f, 0.5f)};
    s.particleEndColor = {Vec4f(0.85f, 1, 0.85f, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {0.75f, 0.25f};
    s.particleEndSize = {1.5f, 0.5f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings collisionScratch()
{
    // Same arguments as laserSparks except the lifetime, 0.5 here against 0.3, so scraping sparks
    // last longer.
    return sparks(4, {0.5f, 0.2f}, 0.1f, {20, 5}, Vec4f(1, 1, 1, 0.5f), Vec4f(0.25f, 0.25f, 0.25f, 0.25f),
                  {1, 0.05f});
}

Settings explosionFire(float radius, float size)
{
    Settings s;
    s.particleStyles = {7};
    s.particleTimeToLive = {0.4f, 0.1f};
    // With radius 2 and size 1.5 this gives a position radius of 4, a start size of 6 with spread
    // 1.5 and an end size of 12 with spread 6.
    s.particlePositionRadius = 2 * radius;
    s.particleSpeed = {5, 2};
    s.particleStartColor = {Vec4f(1, 0.5f, 0, 5), Vec4f(0.2f, 0.2f, 0.1f, 1)};
    s.particleEndColor = {Vec4f(3, 3, 3, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {4 * size, size};
    s.particleEndSize = {8 * size, 4 * size};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings explosionSmoke(float radius, float size)
{
    Settings s;
    s.particleStyles = {8};
    s.particleTimeToLive = {0.4f, 0.1f};
    s.particlePositionRadius = 2 * radius;
    s.particleSpeed = {4, 1};
    s.particleStartColor = {Vec4f(1, 1, 1, 1), Vec4f(0.35f, 0.35f, 0.35f, 0.1f)};
    // An all-zero end colour with no spread fades every smoke particle to transparent black,
    // whatever its start colour.
    s.particleEndColor = {Vec4f(0, 0, 0, 0), Vec4f(0, 0, 0, 0)};
    s.particleStartSize = {3 * size, size};
    s.particleEndSize = {7 * size, 2 * size};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings debrisSmoke()
{
    Settings s;
    s.particleStyles = {1};
    s.particleTimeToLive = {0.3f, 0.2f};
    s.particlePositionRadius = 0.25f;
    s.particleSpeed = {3, 2};
    s.particleStartColor = {Vec4f(1, 0.5f, 0, 1), Vec4f(0.1f, 0.1f, 0.1f, 0.75f)};
    s.particleEndColor = {Vec4f(3, 3, 3, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {1, 0.1f};
    s.particleEndSize = {2, 0.5f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings burst(const Vec4f& startColour)
{
    Settings s;
    // The start colour comes from the caller, but the end colour is a fixed red with alpha 0, so
    // every burst ends alike however it starts.
    s.particleStyles = {4, 8};
    s.particleTimeToLive = {0.4f, 0.2f};
    s.particlePositionRadius = 2;
    s.particleSpeed = {8, 2};
    s.particleStartColor = {startColour, Vec4f(0.4f, 0.4f, 0.4f, 0.25f)};
    s.particleEndColor = {Vec4f(1, 0, 0, 0), Vec4f(0.4f, 0, 0, 0)};
    s.particleStartSize = {2, 0.5f};
    s.particleEndSize = {5, 1};
    // Gravity and friction are set by hand here, because burst keeps its own sizes and colours
    // rather than going through sparks.
    s.particleGravity = {4, 1};
    s.particleFriction = {0.25f, 0.1f};
    return s;
}

Settings garageSparks()
{
    Settings s;
    s.particleStyles = {5};
    s.particleTimeToLive = {0.15f, 0.05f};
    s.particlePositionRadius = 0.1f;
    // A spread of 0.3 lies between the 0.15 of the missile trail and ship exhaust and the 0.5 of
    // missileFlame.
    s.particleDirection = backward(0.3f);
    s.particleSpeed = {5, 1};
    s.particleStartColor = {Vec4f(0.5f, 0.5f, 1, 1), Vec4f(0.25f, 0.25f, 0.25f, 0.5f)};
    s.particleEndColor = {Vec4f(0.5f, 0.5f, 1, 0), Vec4f(0.25f, 0.25f, 0.25f, 0)};
    s.particleStartSize = {1, 0.1f};
    s.particleEndSize = {4, 0.2f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings laserSparks()
{
    return sparks(4, {0.3f, 0.1f}, 0.1f, {20, 5}, Vec4f(1, 1, 1, 0.5f), Vec4f(0.25f, 0.25f, 0.25f, 0.25f),
                  {1, 0.05f});
}

Settings wallVapour()
{
    Settings s;
    // Mixes two styles over a 2-unit emission radius and fades to an all-zero colour, like the
    // explosion smoke.
    s.particleStyles = {1, 7};
    s.particleTimeToLive = {0.5f, 0.25f};
    s.particlePositionRadius = 2;
    s.particleSpeed = {4, 2};
    s.particleStartColor = {Vec4f(1, 1, 1, 0.6f), Vec4f(0.15f, 0.15f, 0.15f, 0.2f)};
    s.particleEndColor = {Vec4f(0, 0, 0, 0), Vec4f(0, 0, 0, 0)};
    s.particleStartSize = {1, 0.5f};
    s.particleEndSize = {4, 2};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings projectileImpact(unsigned style, const Vec4f& colour, const Vec4f& colourSpread)
{
    // The caller's style and colours go straight into sparks; lifetime, radius, speed and start
    // size are the same for every projectile kind.
    return sparks(style, {0.3f, 0.2f}, 0.25f, {10, 4}, colour, colourSpread, {2, 0.5f});
}

Settings missileTrail()
{
    Settings s;
    s.particleStyles = {1};
    s.particleTimeToLive = {0.4f, 0.1f};
    s.particlePositionRadius = 0.05f;
    // Trail and flame aim the same way but differ in life and size: the flame lives 0.05 and
    // starts at size 2, while the trail lives 0.4 and grows from 0.25 to 2.
    s.particleDirection = backward(0.15f);
    s.particleSpeed = {3, 0.1f};
    s.particleStartColor = {Vec4f(1, 0.5f, 0, 1), Vec4f(0.1f, 0.1f, 0.1f, 0.5f)};
    s.particleEndColor = {Vec4f(2, 2, 4, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {0.25f, 0.1f};
    s.particleEndSize = {2, 0.2f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings missileFlame()
{
    Settings s;
    s.particleStyles = {2};
    s.particleTimeToLive = {0.05f, 0.01f};
    s.particlePositionRadius = 0.05f;
    s.particleDirection = backward(0.5f);
    s.particleSpeed = {5, 0.1f};
    s.particleStartColor = {Vec4f(1, 1, 1, 1), Vec4f(0.1f, 0.1f, 0.1f, 0.5f)};
    s.particleEndColor = {Vec4f(1, 1, 1, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {2, 0.5f};
    s.particleEndSize = {4, 0.5f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings shipExhaust()
{
    Settings s;
    s.particleStyles = {1};
    s.particleTimeToLive = {1, 0.25f};
    s.particlePositionRadius = 0.1f;
    s.particleDirection = backward(0.15f);
    s.particleSpeed = {5, 0.1f};
    s.particleStartColor = {Vec4f(1, 0.5f, 0, 1), Vec4f(0.1f, 0.1f, 0.1f, 0.5f)};
    s.particleEndColor = {Vec4f(2, 2, 2, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {0.75f, 0.1f};
    s.particleEndSize = {3, 0.2f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings shipFlame()
{
    Settings s;
    s.particleStyles = {2};
    // Same lifetime and colours as missileFlame, but ten times the emission radius and twice the
    // sizes.
    s.particleTimeToLive = {0.05f, 0.01f};
    s.particlePositionRadius = 0.5f;
    s.particleDirection = backward(0.25f);
    s.particleSpeed = {5, 0.1f};
    s.particleStartColor = {Vec4f(1, 1, 1, 1), Vec4f(0.1f, 0.1f, 0.1f, 0.5f)};
    s.particleEndColor = {Vec4f(1, 1, 1, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {4, 0.5f};
    s.particleEndSize = {8, 0.5f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

Settings shipSmoke()
{
    Settings s;
    s.particleStyles = {1};
    s.particleTimeToLive = {1, 0.25f};
    // No direction is set, so the record's default applies. A wide 1.5 emission radius and a start
    // alpha of 0.25 set this kind apart from shipExhaust, whose sizes and end colour it shares.
    s.particlePositionRadius = 1.5f;
    s.particleSpeed = {2, 0.5f};
    s.particleStartColor = {Vec4f(0.5f, 0.5f, 0.5f, 0.25f), Vec4f(0.5f, 0.5f, 0.5f, 0.1f)};
    s.particleEndColor = {Vec4f(2, 2, 2, 0), Vec4f(0.1f, 0.1f, 0.1f, 0)};
    s.particleStartSize = {0.75f, 0.1f};
    s.particleEndSize = {3, 0.2f};
    s.particleGravity = {0, 0.1f};
    s.particleAnimFrame = {0, 10};
    return s;
}

} // namespace EmitterKinds
