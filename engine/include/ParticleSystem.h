#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Base.h"
#include "Particle.h"
#include "ParticleStyle.h"
#include "Vec.h"

class ParticleEmitter;
class SimpleEmitter;
class Video;

// Simulates and draws the particles of one Video. It runs a fixed tick of
// its own, fed by the engine's tick: update() is called once per engine tick
// and runs as many own ticks as the engine time allows. Particles are kept
// per style, oldest first; their total is capped by the capacity, and a
// global rate below 1 thins out new particles at random.
//
// The system owns its emitters and deletes a finished one in the own tick in
// which it finishes, without notice: whoever keeps an emitter pointer asks
// isEmitterValid before each use.
class ParticleSystem : public Base
{
public:
    // The live particles of one style, oldest first.
    class ParticleRange
    {
    public:
        ParticleRange(const Particle* first, const Particle* last) : first(first), last(last) {}
        const Particle* begin() const { return first; }
        const Particle* end() const { return last; }
        std::size_t size() const { return static_cast<std::size_t>(last - first); }
        bool empty() const { return first == last; }
        const Particle& operator[](std::size_t i) const { return first[i]; }

    private:
        const Particle* first;
        const Particle* last;
    };

    ParticleSystem(Video& video, unsigned int tickDuration);
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;
    ~ParticleSystem() override;

    // 1 when the id is taken (the old style stays), else 0.
    int registerParticleStyle(unsigned int id, const ParticleStyle& style);
    // 1 for an unknown id; else the style goes with all its particles, 0.
    int unregisterParticleStyle(unsigned int id);

    // The particle's rates are per second. 1 for an unregistered style, else
    // 0, also when the particle was thinned out by the global rate or found
    // the system full without a particle of its style to replace.
    int addParticle(unsigned int styleId, const Particle& particle);

    // Once per engine tick.
    void update();
    // The non-additive styles when normal, the additive ones when additive,
    // each style in ascending id order, one quad batch per style.
    void render(bool normal, bool additive);

    SimpleEmitter* createSimpleEmitter();
    // 1 when it is not one of this system's emitters; else deletes it, 0.
    int destroyEmitter(ParticleEmitter* emitter);
    bool isEmitterValid(ParticleEmitter* emitter) const;

    void clearParticles();

    Video& getVideo() const { return video; }
    unsigned int getTickDuration() const { return tickDuration; }
    float getTickDurationInSeconds() const { return tickDurationInSeconds; }
    float getTicksPerSecond() const { return ticksPerSecond; }

    // Lowering the capacity removes nothing; new particles then only replace
    // old ones of their style until dying particles bring the count down.
    std::uint32_t getCapacity() const { return capacity; }
    void setCapacity(std::uint32_t newCapacity) { capacity = newCapacity; }
    std::uint32_t getNumParticles() const { return numParticles; }
    // Empty for an unknown id.
    ParticleRange getParticles(unsigned int styleId) const;

    float getGlobalRate() const { return globalRate; }
    void setGlobalRate(float rate) { globalRate = rate; }
    const Vec2f& getGravity() const { return gravity; }
    void setGravity(const Vec2f& newGravity) { gravity = newGravity; }
    std::size_t getNumEmitters() const { return emitters.size(); }

private:
    // A style and its particles. The particles before `first` are dead:
    // giving up the oldest particle only moves `first`, and the next own tick
    // closes the gap while it compacts the list anyway. So adding and
    // removing particles allocates nothing once the storage has grown.
    struct StyleEntry
    {
        ParticleStyle style;
        std::vector<Particle> particles;
        std::size_t first = 0;

        std::size_t size() const { return particles.size() - first; }
    };

    void runOwnTick();
    void updateEmitters();
    void advanceParticles(StyleEntry& entry);
    void drawStyle(const StyleEntry& entry);
    static ParticleRange getParticles(const StyleEntry& entry);

    Video& video;
    std::uint32_t numParticles = 0;
    std::uint32_t capacity = 4096;
    std::map<unsigned int, StyleEntry> styles;
    std::set<ParticleEmitter*> emitters;
    Vec2f gravity{0.0f, 0.0f};
    float globalRate = 1;
    unsigned int tickDuration;
    float tickDurationInSeconds;
    float ticksPerSecond;
    unsigned int timeAccumulator = 0;
};
