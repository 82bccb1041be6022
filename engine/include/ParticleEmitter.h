#pragma once

#include <cstdint>

#include "Placeable.h"

class ParticleSystem;

// A point in the transform tree that feeds a ParticleSystem. It waits for
// its start delay, then emits once per own tick of its system while it is
// on screen (or always, when asked to), and finishes when its time to live
// runs out or its particle budget is spent. Emitters are made and deleted
// only by their system.
class ParticleEmitter : public Placeable
{
public:
    ParticleSystem& getParticleSystem() const { return particleSystem; }

    // Seconds from the emitter's creation, not from the end of its start
    // delay; 0 means unlimited.
    float getTimeToLive() const { return timeToLive; }
    void setTimeToLive(float seconds) { timeToLive = seconds; }
    float getStartDelay() const { return startDelay; }
    void setStartDelay(float seconds) { startDelay = seconds; }
    float getAge() const { return age; }
    float getRate() const { return rate; }
    void setRate(float particlesPerSecond) { rate = particlesPerSecond; }
    std::uint32_t getMaxNumParticles() const { return maxNumParticles; }
    void setMaxNumParticles(std::uint32_t budget) { maxNumParticles = budget; }
    std::uint32_t getNumEmitted() const { return numEmitted; }

    // An emitter off screen stays silent unless alwaysEmit; it counts as on
    // screen while the circle of radius around its world position is.
    void setVisibilityBehavior(bool alwaysEmit, float radius);

    virtual bool isToBeDeleted() const { return timeToLive < 0; }

protected:
    explicit ParticleEmitter(ParticleSystem& system);
    ~ParticleEmitter() override;

    // One own tick of the system.
    void update();

    // Emits at most maxNumParticles and returns how many it tried to add,
    // counting those that the system dropped.
    virtual std::uint32_t doWork(std::uint32_t maxNumParticles) = 0;

private:
    friend class ParticleSystem;

    ParticleSystem& particleSystem;
    float timeToLive = 0;
    float startDelay = 0;
    float age = 0;
    float rate = 1;
    std::uint32_t maxNumParticles = 0xFFFFFFFF;
    std::uint32_t numEmitted = 0;
    bool alwaysEmit = false;
    float visibilityRadius = 0;
};
