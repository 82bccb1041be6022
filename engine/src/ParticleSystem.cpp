#include "ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include <GL/gl.h>

#include "Engine.h"
#include "ParticleAngle.h"
#include "ParticleEmitter.h"
#include "ParticleQuad.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "Video.h"

static_assert(sizeof(Particle) == 20 * sizeof(float), "a particle is 20 floats");

ParticleSystem::ParticleSystem(Video& video, unsigned int tickDuration)
    // A zero own tick would never use up the time handed to update.
    : video(video), tickDuration(std::max(tickDuration, 1u)),
      tickDurationInSeconds(this->tickDuration * 0.001f), ticksPerSecond(1000.0f / this->tickDuration)
{
}

ParticleSystem::~ParticleSystem()
{
    for (ParticleEmitter* emitter : emitters)
        delete emitter;
}

int ParticleSystem::registerParticleStyle(unsigned int id, const ParticleStyle& style)
{
    const bool inserted = styles.try_emplace(id, StyleEntry{style, {}, 0}).second;
    return inserted ? 0 : 1;
}

int ParticleSystem::unregisterParticleStyle(unsigned int id)
{
    const auto found = styles.find(id);
    if (found == styles.end()) return 1;
    numParticles -= static_cast<std::uint32_t>(found->second.size());
    styles.erase(found);
    return 0;
}

int ParticleSystem::addParticle(unsigned int styleId, const Particle& particle)
{
    if (globalRate < 1.0f && RandomGenerator::inst().nextReal() > globalRate) return 0;

    const auto found = styles.find(styleId);
    if (found == styles.end()) return 1;
    StyleEntry& entry = found->second;

    if (numParticles >= capacity) {
        // A full system makes room by giving up the oldest particle of the
        // same style; a style with none to give up gets none in.
        if (entry.size() == 0) return 0;
        ++entry.first;
        // Without own ticks (a paused game that still adds) the dead front
        // must not grow without bound.
        if (entry.first > entry.particles.size() / 2) {
            entry.particles.erase(entry.particles.begin(),
                                  entry.particles.begin() + static_cast<std::ptrdiff_t>(entry.first));
            entry.first = 0;
        }
    } else {
        ++numParticles;
    }

    // Per second to per own tick, once, so that advancing a particle needs
    // no pow and no division.
    const float dt = tickDurationInSeconds;
    Particle& stored = entry.particles.emplace_back(particle);
    stored.velocity = particle.velocity * dt;
    stored.angularVelocity = particle.angularVelocity * dt;
    stored.colorDelta = particle.colorDelta * dt;
    stored.sizeDelta = particle.sizeDelta * dt;
    // A negative factor has no meaning as friction and would make pow give
    // NaN; it stops the particle like 0 does.
    if (particle.friction != 1.0f) stored.friction = std::pow(std::max(particle.friction, 0.0f), dt);
    stored.gravityFactor = particle.gravityFactor * dt * dt;
    return 0;
}

void ParticleSystem::update()
{
    timeAccumulator += video.getEngine().getTickDuration();
    while (timeAccumulator >= tickDuration) {
        runOwnTick();
        timeAccumulator -= tickDuration;
    }
}

void ParticleSystem::runOwnTick()
{
    // Emitters first: what they emit now moves in this tick already.
    updateEmitters();
    if (numParticles == 0) return;
    for (auto& [id, entry] : styles)
        advanceParticles(entry);
}

void ParticleSystem::updateEmitters()
{
    for (auto it = emitters.begin(); it != emitters.end();) {
        ParticleEmitter* emitter = *it;
        emitter->update();
        if (emitter->isToBeDeleted()) {
            it = emitters.erase(it);
            delete emitter;
        } else {
            ++it;
        }
    }
}

void ParticleSystem::advanceParticles(StyleEntry& entry)
{
    const bool rotated = entry.style.mode == ParticleRenderMode::ROTATED;
    const float frameStep = entry.style.framesPerSecond * tickDurationInSeconds;

    // Advances the live particles and moves them down over the dead ones in
    // one pass, keeping them oldest first.
    Particle* out = entry.particles.data();
    Particle* const end = out + entry.particles.size();
    for (Particle* in = out + entry.first; in != end; ++in) {
        Particle p = *in;
        // Written as negations so that a particle gone NaN goes too.
        if (!(p.timeToLive >= 0.0f) || !(p.size > 0.0f)) {
            --numParticles;
            continue;
        }
        p.timeToLive -= tickDurationInSeconds;
        p.position += p.velocity;
        if (rotated) {
            p.angle += p.angularVelocity;
            if (std::fabs(p.angle) > particleAngleLimit) p.angle = wrapParticleAngle(p.angle);
        }
        p.color += p.colorDelta;
        p.size += p.sizeDelta;
        p.animFrame += frameStep;
        p.velocity += gravity * p.gravityFactor;
        if (p.friction != 1.0f) {
            p.velocity = p.velocity * p.friction;
            if (rotated) p.angularVelocity *= p.friction;
        }
        *out++ = p;
    }
    entry.particles.resize(static_cast<std::size_t>(out - entry.particles.data()));
    entry.first = 0;
}

void ParticleSystem::render(bool normal, bool additive)
{
    if (numParticles == 0) return;
    for (const auto& [id, entry] : styles) {
        const bool styleAdditive = entry.style.isAdditive();
        if ((normal && !styleAdditive) || (additive && styleAdditive)) drawStyle(entry);
    }
}

void ParticleSystem::drawStyle(const StyleEntry& entry)
{
    const ParticleStyle& style = entry.style;
    video.setTexture(style.texture, false);
    video.setupAlphaBlending(true, style.srcBlend, style.dstBlend);

    ParticleQuad quad;
    glBegin(GL_QUADS);
    for (const Particle& particle : getParticles(entry)) {
        if (!quad.build(style, particle, ticksPerSecond)) continue;
        glColor4fv(quad.color.data());
        for (int i = 0; i < 4; ++i) {
            glTexCoord2i(quad.texCoords[i].x(), quad.texCoords[i].y());
            glVertex2fv(quad.corners[i].data());
        }
    }
    glEnd();
}

SimpleEmitter* ParticleSystem::createSimpleEmitter()
{
    SimpleEmitter* emitter = new SimpleEmitter(*this);
    emitters.insert(emitter);
    return emitter;
}

int ParticleSystem::destroyEmitter(ParticleEmitter* emitter)
{
    if (emitters.erase(emitter) == 0) return 1;
    delete emitter;
    return 0;
}

bool ParticleSystem::isEmitterValid(ParticleEmitter* emitter) const
{
    return emitters.count(emitter) != 0;
}

void ParticleSystem::clearParticles()
{
    for (auto& [id, entry] : styles) {
        entry.particles.clear();
        entry.first = 0;
    }
    numParticles = 0;
}

ParticleSystem::ParticleRange ParticleSystem::getParticles(unsigned int styleId) const
{
    const auto found = styles.find(styleId);
    if (found == styles.end()) return ParticleRange(nullptr, nullptr);
    return getParticles(found->second);
}

ParticleSystem::ParticleRange ParticleSystem::getParticles(const StyleEntry& entry)
{
    const Particle* data = entry.particles.data();
    return ParticleRange(data + entry.first, data + entry.particles.size());
}
