/*
 * A trigger sphere that, while activated, pushes each body touching it toward targetSpeed along
 * its local -y, with a force scaled by the body's mass, by strength and by glow. onCollision
 * applies that force, records the body in touchedNow and raises glow. update runs once per tick:
 * it moves touchedNow into touchedBefore and lets glow fade, so a body that keeps touching the
 * field does not start the sound again. render pulses the field's alpha with glow.
 */
#include "Obj_Accelerator.h"

#include <cmath>
#include <string>

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "RandomGenerator.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <ode/ode.h>
#include <tinyxml.h>

Obj_Accelerator::Obj_Accelerator(Level* level, const TiXmlElement* element)
    : GameObject(level, element, false)
{
    setMaterial("Trigger");
    setCollisionBits(CollisionBits::None, CollisionBits::Player | CollisionBits::Enemy |
                                              CollisionBits::Projectile | CollisionBits::Object);

    // ODE takes a sphere of radius 0 (a field that touches nothing), not a
    // negative one; a refused number keeps its default.
    const AttributeReader attributes(element, getGameContext()->logger, "Beschleuniger " + getId());
    // A refused value leaves the member's default in place.
    attributes.number("radius", ValueRanges::size, radius);
    attributes.number("targetSpeed", ValueRanges::velocity, targetSpeed);
    attributes.number("strength", ValueRanges::strength, strength);
    attributes.flag("activated", activated);
    addSphere(Vec2f(0.0f, 0.0f), radius);
    setBoundingCircle(Vec2f(0.0f, 0.0f), radius);

    if (level->isHeadless()) return;
    sound = getGameContext()->engine->getSoundManager().get("data\\accelerator.ogg");
    if (sound) {
        sound->setDefaultSoundGroupName("SFX");
        sound->setMaxPlayingInstances(4);
    }
}

void Obj_Accelerator::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    if (!activated || !other || !other->getBody()) return;

    const Vec2f v = absDirectionToRelDirection(other->getVelocity());
    const float m = other->getMass();
    // Example: targetSpeed 50, local velocity (0, -20), mass 2, strength 1 and glow 0.5 give (0,
    // -30) * 10 = (0, -300). A body already moving at (0, -60) would get (0, 100), which the next
    // step cuts to 0. Glow starts at 0, so the first contact pushes nothing.
    Vec2f force = (Vec2f(0.0f, -targetSpeed) - v) * (m * strength * 10 * glow);
    // The field only pushes forward.
    if (force.y() > 0) force = Vec2f(force.x(), 0.0f);
    const Vec2f world = relDirectionToAbsDirection(force);
    if (ValueRanges::isFinite(world)) dBodyAddForce(other->getBody(), world.x(), world.y(), 0);

    touchedNow.insert(other);
    // Only a body that was absent from the last tick's contacts starts the sound, at a slightly
    // lowered random pitch.
    if (!touchedBefore.count(other) && sound) {
        if (SoundInstance* instance = sound->createInstance(false)) {
            instance->attachTo(this, true);
            instance->setPitch(randFloat(0.75f, 0.85f));
            instance->play();
        }
    }

    const float f = 10 * getGameContext()->tickDuration;
    // Each contact moves glow a share f of the way to 1. With a tick of 0.01 s, f = 0.1 and 0.5
    // becomes 0.55; ticks of 0.1 s or more set glow straight to 1.
    glow = f >= 1 ? 1 : f + (1 - f) * glow;
}

void Obj_Accelerator::update()
{
    touchedBefore = touchedNow;
    touchedNow.clear();
    const float x = 10 * getGameContext()->tickDuration;
    glow = x >= 1 ? 0 : (1 - x) * glow;
}

void Obj_Accelerator::render(int pass)
{
    if (pass != 0) return;
    glPushMatrix();
    setupGLMatrix();
    if (activated)
        glColor4f(1, 1, 1, (std::sin(50 * getLevel()->getTime()) + 1) * glow * 0.5f + 0.35f);
    else
        glColor4f(0.5f, 0.5f, 0.5f, 0.35f);
    getVideo()->drawSprite(Vec2i(128, 864), Vec2i(128, 128), Vec2f(2 * radius, 2 * radius));
    glPopMatrix();
}
