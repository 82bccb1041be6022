#include "ParticleEmitter.h"

#include "ParticleSystem.h"
#include "Video.h"

ParticleEmitter::ParticleEmitter(ParticleSystem& system) : particleSystem(system)
{
}

ParticleEmitter::~ParticleEmitter() = default;

void ParticleEmitter::setVisibilityBehavior(bool emitAlways, float radius)
{
    alwaysEmit = emitAlways;
    visibilityRadius = radius;
}

void ParticleEmitter::update()
{
    const float dt = particleSystem.getTickDurationInSeconds();
    if (startDelay <= age) {
        // A spent budget finishes the emitter: left alive, it would only be
        // asked for nothing every tick until its time ran out, or forever.
        if (numEmitted >= maxNumParticles) {
            timeToLive = -1;
        } else if (alwaysEmit ||
                   particleSystem.getVideo().isCircleVisible(getAbsPosition(), visibilityRadius)) {
            numEmitted += doWork(maxNumParticles - numEmitted);
        }
    }
    if (timeToLive > 0) {
        timeToLive -= dt;
        // 0 means unlimited, so running out exactly must not read as that.
        if (timeToLive == 0) timeToLive = -1;
    }
    age += dt;
}
