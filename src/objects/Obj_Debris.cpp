/*
 * A small physical fragment with a random size, a lifetime of 1 to 5 s and a random sprite; it
 * collides only with static geometry and carries a smoke emitter attached as a child. update hands
 * the emitter the current smoke rate, then lowers that rate by smokeDecay per second, and kills
 * the object once lifeLeft is spent. The destructor destroys the emitter if the particle system
 * still holds it.
 */
#include "Obj_Debris.h"

#include "CollisionBits.h"
#include "EmitterKinds.h"
#include "GameContext.h"
#include "Level.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "Video.h"

#include <GL/gl.h>

Obj_Debris::Obj_Debris(int kind, Level* level) : GameObject(level, nullptr, true), kind(kind)
{
    setCollisionBits(CollisionBits::None, CollisionBits::Static);
    lifeLeft = randFloat(1, 5);
    const int a = randInt(0, 3);
    const int b = randInt(0, 1);
    // a picks one of four 32-pixel columns and b one of two rows. Kinds 4, 5 and 6 shift to other
    // blocks; for example, kind 4 with b = 1 starts at y 160 + 128 = 288.
    spriteOrigin = Vec2i(256 + 32 * a, 128 + 32 * b);
    if (kind == 5) spriteOrigin[1] += 64;
    if (kind == 4) spriteOrigin[1] += 128;
    if (kind == 6) spriteOrigin[0] += 128;
    scale = randFloat(0.25f, 2);
    // Shape and mass grow with scale: scale 2 gives a radius of 0.5 and a mass of 0.1.
    addSphere(Vec2f(0.0f, 0.0f), scale * 0.25f);
    setMass(scale * 0.05f);
    setFrictions(0.75f, 0.5f);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2);

    smokeRate = randFloat(80, 100);
    smokeDecay = randFloat(40, 50);

    // A headless level never advances its particles.
    ParticleSystem* particles = level->isHeadless() ? nullptr : level->getParticleSystem();
    if (!particles) return;
    smokeEmitter = particles->createSimpleEmitter();
    attachChild(smokeEmitter, false);
    smokeEmitter->setRate(smokeRate);
    smokeEmitter->setSettings(EmitterKinds::debrisSmoke());
}

Obj_Debris::~Obj_Debris()
{
    // A child of this object; it goes while the body still gives the transform.
    ParticleSystem* particles = getLevel()->getParticleSystem();
    if (particles && smokeEmitter && particles->isEmitterValid(smokeEmitter))
        particles->destroyEmitter(smokeEmitter);
}

void Obj_Debris::update()
{
    const float dt = getGameContext()->tickDuration;
    ParticleSystem* particles = getLevel()->getParticleSystem();
    if (particles && smokeEmitter && particles->isEmitterValid(smokeEmitter))
        smokeEmitter->setRate(smokeRate);
    // Example: a rate of 90 falling by 45 per second reaches 0 after 2 s.
    smokeRate -= dt * smokeDecay;
    if (lifeLeft <= 0)
        kill();
    else
        lifeLeft -= dt;
}

void Obj_Debris::render(int pass)
{
    if (pass != 3 && pass != 5) return;
    // Only the last second fades, with the level's render colour and its alpha scaled by lifeLeft;
    // before that the colour already set is used.
    if (lifeLeft < 1) {
        const Vec4f& colour = getLevel()->getRenderColor();
        glColor4f(colour.r(), colour.g(), colour.b(), colour.a() * lifeLeft);
    }
    glPushMatrix();
    setupGLMatrix();
    glScalef(scale, scale, 1);
    getVideo()->drawSprite(spriteOrigin, spriteSize, Vec2f(1.0f, 1.0f));
    glPopMatrix();
}
