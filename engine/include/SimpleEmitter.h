#pragma once

#include <cstdint>

#include "ParticleEmitter.h"
#include "SimpleEmitterSettings.h"
#include "Vec.h"

// The emitter that the game configures: it emits at its rate, each particle
// drawn from its settings. An emitter usually rides on a moving object, so it
// spreads each batch of new particles over the path between its pose at the
// previous emission and its pose now: a fast emitter leaves a continuous
// trail rather than clumps.
//
// The random draws of one particle come in a fixed order (place on the path,
// time to live, radius offset, angle, direction, speed, spin, colours, sizes,
// friction, gravity, frame, style), so a seeded generator gives the same
// particles every time.
class SimpleEmitter : public ParticleEmitter
{
public:
    const SimpleEmitterSettings& getSettings() const { return settings; }
    void setSettings(const SimpleEmitterSettings& newSettings) { settings = newSettings; }

    void addParticleStyle(unsigned int styleId) { settings.particleStyles.push_back(styleId); }

    void setParticleTimeToLive(float value, float spread) { settings.particleTimeToLive = {value, spread}; }
    void setParticleSpeed(float value, float spread) { settings.particleSpeed = {value, spread}; }
    void setParticleAngle(float value, float spread) { settings.particleAngle = {value, spread}; }
    void setParticleAngularVelocity(float value, float spread)
    {
        settings.particleAngularVelocity = {value, spread};
    }
    void setParticleStartSize(float value, float spread) { settings.particleStartSize = {value, spread}; }
    void setParticleEndSize(float value, float spread) { settings.particleEndSize = {value, spread}; }
    void setParticleFriction(float value, float spread) { settings.particleFriction = {value, spread}; }
    void setParticleGravity(float value, float spread) { settings.particleGravity = {value, spread}; }
    void setParticleAnimFrame(float value, float spread) { settings.particleAnimFrame = {value, spread}; }
    void setParticleStartColor(const Vec4f& value, const Vec4f& spread)
    {
        settings.particleStartColor = {value, spread};
    }
    void setParticleEndColor(const Vec4f& value, const Vec4f& spread)
    {
        settings.particleEndColor = {value, spread};
    }
    void setParticlePositionRadius(float radius) { settings.particlePositionRadius = radius; }
    void setUseRelativeVelocity(bool use) { settings.useRelativeVelocity = use; }

    // Stores the direction as the angle -atan2(y, x) relative to the
    // emitter; a particle's angle a sends it along (cos a, sin a). So (1, 0)
    // sends particles along +x and (0, 1) along -y. A zero vector is angle 0.
    void setParticleDirection(const Vec2f& direction, float spread);

protected:
    std::uint32_t doWork(std::uint32_t maxNumParticles) override;

private:
    friend class ParticleSystem;

    explicit SimpleEmitter(ParticleSystem& system);
    ~SimpleEmitter() override;

    // turn: the emitter's change of angle since the last emission.
    void emitParticle(const Vec2f& position, float turn, const Vec2f& emitterVelocity);

    float accumulator = 0; // particles owed but not yet emitted
    Vec2f lastPosition;    // at the end of the previous emission; none yet while FLT_MAX
    float lastAngle = 0;
    SimpleEmitterSettings settings;
};
