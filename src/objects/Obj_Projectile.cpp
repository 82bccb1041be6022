/*
 * Builds, flies and ends the projectiles that weapons fire. The constructor takes shape, mass,
 * frictions and damage from a Kind row chosen by subtype, picks a sprite cell, loads the impact
 * sound and, for missiles, attaches trail and flame emitters. onCollision damages what it touches,
 * plays the impact effects and sets timeToLive to 0; the next update sees the expired time and
 * ends the projectile, bursting AA shells into flak and exploding missiles. Until then update ages
 * it, lifts the owner exclusion, and either steers a missile or turns other kinds along their
 * velocity.
 */
#include "Obj_Projectile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Damagable.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Intercept.h"
#include "Level.h"
#include "Obj_Enemy.h"
#include "ObjectFactory.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>

namespace {

// The physics and damage values of one projectile kind, read once by the constructor.
struct Kind
{
    float radius; // of the sphere; the missile is a capsule of this radius
    float mass;
    float movementFriction, rotationFriction;
    // A hit subtracts damage from the victim's health, varied by up to plus or minus damageSpread.
    float damage, damageSpread;
    // When set, only contacts flagged as impacts count as hits; the missile takes any contact that
    // made joints.
    bool impactOnly;
    const char* impactSound; // null: none
};

// Any type without its own row gets the blue row, BlasterBlue included. The rows are
// function-local statics, so the returned reference stays valid.
const Kind& kindOf(int type)
{
    static const Kind blue{0.25f, 0.025f, 0.99f, 0, 2, 0.5f, true, "data\\impact1.ogg"};
    static const Kind green{0.25f, 0.025f, 0.99f, 0, 2, 0.5f, true, "data\\impact1.ogg"};
    static const Kind shell{0.4f, 0.2f, 0.99f, 0, 2, 0.5f, true, "data\\impact1.ogg"};
    static const Kind missile{0.1f, 0.2f, 0.5f, 0.001f, 7.5f, 1, false, nullptr};
    static const Kind ball{0.3f, 0.25f, 0.7f, 0, 9, 1, true, "data\\impact2.ogg"};
    switch (type) {
    case ProjectileType::BlasterGreen:
        return green;
    case ProjectileType::AAShell:
        return shell;
    case ProjectileType::Missile:
        return missile;
    case ProjectileType::CannonBall:
        return ball;
    default:
        return blue;
    }
}

// A number outside BlasterBlue..CannonBall becomes BlasterBlue, so a bad type from a caller makes
// a blue bolt.
int knownType(int type)
{
    return type >= ProjectileType::BlasterBlue && type <= ProjectileType::CannonBall
               ? type
               : ProjectileType::BlasterBlue;
}

bool isEnemy(GameObject* object)
{
    // Any object whose dynamic type derives from Obj_Enemy counts.
    return dynamic_cast<Obj_Enemy*>(object) != nullptr;
}

// Particle effects only where particles are drawn: a headless level never
// advances its particle system, so emitters made there would only pile up.
ParticleSystem* effectsOf(const Level* level)
{
    return level->isHeadless() ? nullptr : level->getParticleSystem();
}

// The short puff of sparks or dust at a point of impact.
void emitImpactParticles(Level& level, const Vec2f& position, float rate, unsigned style, const Vec4f& colour,
                         const Vec4f& colourSpread)
{
    SimpleEmitter* emitter = level.createEmitter();
    // No emitter means no puff; the hit still counts.
    if (!emitter) return;
    emitter->setPosition(position);
    // A tenth of a second at the given rate: 50 per second gives about five particles.
    emitter->setTimeToLive(0.1f);
    emitter->setRate(rate);
    emitter->setVisibilityBehavior(false, 2);
    emitter->setSettings(EmitterKinds::projectileImpact(style, colour, colourSpread));
}

} // namespace

Obj_Projectile::Obj_Projectile(GameObject* owner, Level* level, int type)
    : GameObject(level, nullptr, true), owner(owner), subType(knownType(type))
{
    const Kind& kind = kindOf(subType);
    // Projectiles sit in their own category but test against every category.
    setCollisionBits(CollisionBits::Projectile, CollisionBits::All);
    setMaterial("Projectile");
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2);
    // The capsule runs along local y; forward is local -y, so its ends lie front and back.
    if (subType == ProjectileType::Missile)
        addCapsule(Vec2f(0.0f, -0.6f), Vec2f(0.0f, 0.6f), kind.radius);
    else
        addSphere(Vec2f(0.0f, 0.0f), kind.radius);
    setMass(kind.mass);
    setFrictions(kind.movementFriction, kind.rotationFriction);
    damage = kind.damage;
    damageSpread = kind.damageSpread;
    impactOnly = kind.impactOnly;

    switch (subType) {
    case ProjectileType::BlasterBlue: {
        // Two random bits pick one of four 32x32 cells: i = 1, j = 0 gives the origin (160, 0).
        const int i = randInt(0, 1);
        const int j = randInt(0, 1);
        spriteOrigin = Vec2i(128 + 32 * i, 32 * j);
        break;
    }
    case ProjectileType::BlasterGreen:
    case ProjectileType::AAShell: {
        const int i = randInt(0, 1);
        const int j = randInt(0, 1);
        // Green bolts and AA shells share the cells from y = 64: i = 0, j = 1 gives (128, 96).
        spriteOrigin = Vec2i(128 + 32 * i, 64 + 32 * j);
        break;
    }
    case ProjectileType::Missile:
        spriteOrigin = Vec2i(192, 0);
        // One 32x64 cell, which render draws at twice the height of its width.
        spriteSize = Vec2i(32, 64);
        break;
    case ProjectileType::CannonBall: {
        const int i = randInt(0, 1);
        // i picks (192, 64) or (192, 96).
        spriteOrigin = Vec2i(192, 64 + 32 * i);
        break;
    }
    }

    // Sound is presentation: a headless level plays none.
    if (kind.impactSound && !level->isHeadless()) {
        impactSound = getGameContext()->engine->getSoundManager().get(kind.impactSound);
        if (impactSound) {
            impactSound->setDefaultSoundGroupName("SFX");
            level->addSound(impactSound);
        }
    }

    // Creates nothing when the level is headless.
    if (subType == ProjectileType::Missile) createMissileEmitters();

    // Collisions with the owner stay off until restoreOwnerCollisions; excludedOwner keeps the key
    // needed to turn them back on.
    if (owner) {
        setCollisionEnabled(owner, false);
        excludedOwner = owner;
    }
}

Obj_Projectile::~Obj_Projectile()
{
    // The emitters are children of this object; they go while its transform
    // still answers.
    if (ParticleSystem* particles = getLevel()->getParticleSystem()) {
        // An emitter is destroyed only while the particle system still reports it valid.
        for (SimpleEmitter* emitter : {flameEmitter, trailEmitter})
            if (emitter && particles->isEmitterValid(emitter)) particles->destroyEmitter(emitter);
    }
}

void Obj_Projectile::createMissileEmitters()
{
    ParticleSystem* particles = effectsOf(getLevel());
    if (!particles) return;

    // Both emitters start silent at rate 0; steerMissile sets their rates from the thrust each
    // update. Their positions lie toward local +y, the tail.
    trailEmitter = particles->createSimpleEmitter();
    attachChild(trailEmitter, false);
    trailEmitter->setPosition(Vec2f(0.0f, 0.3f));
    trailEmitter->setRate(0);
    trailEmitter->setSettings(EmitterKinds::missileTrail());

    flameEmitter = particles->createSimpleEmitter();
    attachChild(flameEmitter, false);
    flameEmitter->setPosition(Vec2f(0.0f, 0.4f));
    flameEmitter->setRate(0);
    flameEmitter->setSettings(EmitterKinds::missileFlame());
}

void Obj_Projectile::restoreOwnerCollisions()
{
    // With the pointer cleared below, a second call does nothing.
    if (!excludedOwner) return;
    // The set only compares the key; an owner that is gone is not touched.
    setCollisionEnabled(excludedOwner, true);
    excludedOwner = nullptr;
}

void Obj_Projectile::update()
{
    const float dt = getGameContext()->tickDuration;
    age += dt;
    // An owner that has left the level must not leave its address behind in
    // the exclusions, where a new object could come to live under it.
    if (excludedOwner && (age > 1 || !owner)) restoreOwnerCollisions();

    timeToLive -= dt;
    // A hit also lands here, because onCollision sets timeToLive to 0. The AA shell bursts into 8
    // to 12 fragments, the missile explodes, and other kinds simply die; the return skips steering
    // after kill.
    if (timeToLive <= 0) {
        if (subType == ProjectileType::AAShell) {
            burstIntoFlak(randInt(8, 12));
        } else if (subType == ProjectileType::Missile) {
            const float volume = randFloat(0.8f, 0.9f);
            const float pitch = randFloat(0.9f, 1.1f);
            explode(0, 1, 0.25f, 0.5f, false, 3, volume, pitch);
        }
        kill();
        return;
    }

    if (subType == ProjectileType::Missile) {
        steerMissile();
    } else {
        // A resting projectile keeps its heading.
        const Vec2f velocity = getVelocity();
        // The direction is the reverse of the velocity, matching steerMissile, which takes
        // -getDirection() as forward.
        if (!velocity.isZero()) setDirection(-velocity);
    }
}

// Thrust and steering run only between 0.4 s and 3.4 s of age; outside that window the thrust is
// 0, no force is applied and both emitters go silent. Inside it, the torque follows a sine wobble
// unless a visible target with a solvable intercept takes over.
void Obj_Projectile::steerMissile()
{
    GameObject* target = getTarget();
    float thrust = 0;
    if (age > 0.4f && age < 3.4f) {
        thrust = 1;
        float wobble = std::sin(age * 20) * 0.4f;
        const Vec2f forward = -getDirection();
        bool steered = false;
        if (target && canSee(target, 25, Vec2f(0.0f, 0.0f))) {
            const Vec2f velocity = getVelocity();
            // Intercept speed: the current speed plus 7.5, at most 50. A speed of 20 gives 27.5,
            // 45 gives 50.
            const float speed = std::min(velocity.length() + 7.5f, 50.0f);
            Vec2f launch;
            if (solveLinearIntercept(getPosition(), Vec2f(0.0f, 0.0f), target->getPosition(),
                                     target->getVelocity(), speed, nullptr, nullptr, &launch)) {
                // Taking off 85% of its own velocity aims the thrust at correcting the current
                // drift, not only at the intercept point.
                const Vec2f aim = (launch - velocity * 0.85f).normalized();
                const Vec2f local = absDirectionToRelDirection(aim);
                // Forward is local -y: a point with y of 0.5 and more lies behind.
                if (local.y() < 0.5f) {
                    wobble = local.x();
                    // Thrust is at least 0.35 and reaches 1 when the aim lies straight ahead.
                    thrust = std::max(0.35f, forward.dot(aim));
                    steered = true;
                }
            }
        }
        // A lost or unreachable non-player target is dropped so that a new enemy is sought below;
        // a "player" target is kept even while out of sight.
        if (!steered && getTargetId() != "player") {
            setTargetId("");
            target = nullptr;
        }
        const Vec2f force = forward * (thrust * 10);
        const float torque = wobble * 1.5f;
        // Force and torque reach ODE only when both are finite.
        if (dBodyID body = getBody(); body && ValueRanges::isFinite(torque) && ValueRanges::isFinite(force)) {
            dBodyAddTorque(body, 0, 0, torque);
            dBodyAddForce(body, force.x(), force.y(), 0);
        }
    }

    ParticleSystem* particles = getLevel()->getParticleSystem();
    // Full thrust gives 120 trail and 50 flame particles per second; no thrust turns both off.
    if (particles && trailEmitter && particles->isEmitterValid(trailEmitter))
        trailEmitter->setRate(thrust * 120);
    if (particles && flameEmitter && particles->isEmitterValid(flameEmitter))
        flameEmitter->setRate(thrust * 50);

    if (!target) acquireEnemyTarget();
}

// Picks the visible, living enemy most straight ahead. The score is the cosine between forward and
// the direction to the enemy, and it must beat 0.25, so anything more than about 75.5 degrees off
// the nose is never chosen.
void Obj_Projectile::acquireEnemyTarget()
{
    const Vec2f position = getPosition();
    const Vec2f forward = -getDirection();
    GameObject* best = nullptr;
    float bestScore = 0.25f;
    for (GameObject* object : getLevel()->getObjects()) {
        if (object == this || object->isDead() || !isEnemy(object)) continue;
        if (!canSee(object, 25, Vec2f(0.0f, 0.0f))) continue;
        const float score = forward.dot((object->getPosition() - position).normalized());
        if (score > bestScore) {
            bestScore = score;
            best = object;
        }
    }
    if (best) setTargetId(best->getId());
}

void Obj_Projectile::burstIntoFlak(int fragments)
{
    const float pitch = randFloat(0.75f, 1.25f);
    explode(0, 1, 1, 0.5f, false, 3, 0.8f, pitch);

    // Back from the wall the shell hit, so that the flak is not born inside it.
    Vec2f origin = getPosition();
    // impactVelocity is set only by a hit. A shell that timed out in the air keeps its own
    // position as the origin.
    if (!impactVelocity.isZero()) origin -= impactVelocity.normalized() * 1.5f;

    Level* level = getLevel();
    std::vector<Obj_Projectile*> flak;
    flak.reserve(static_cast<std::size_t>(std::max(fragments, 0)));
    for (int n = 0; n < fragments; ++n) {
        // Fragments are green bolts owned by the shell's owner, which is null if the owner is
        // gone, so they also skip collisions with that owner.
        auto* fragment = new Obj_Projectile(owner.get(), level, ProjectileType::BlasterGreen);
        const Vec2f direction = randVec2fDir();
        const float speed = randFloat(30, 40);
        const float life = randFloat(0.5f, 0.75f);
        fragment->setPosition(origin);
        fragment->setVelocity(direction * speed);
        fragment->setTimeToLive(life);
        // spawn may return null; only the fragments it accepted are kept.
        if ((fragment = level->spawn(fragment))) flak.push_back(fragment);
    }
    // Every pair of fragments ignores each other, since all start at one point; 12 fragments make
    // 66 pairs.
    for (std::size_t i = 0; i < flak.size(); ++i)
        for (std::size_t j = i + 1; j < flak.size(); ++j)
            flak[i]->setCollisionEnabled(flak[j], false);

    const float volume = randFloat(0.4f, 0.5f);
    const float soundPitch = randFloat(0.5f, 1);
    playImpactSound(getPosition(), volume, soundPitch);
}

void Obj_Projectile::playImpactSound(const Vec2f& position, float volume, float pitch)
{
    // There is no sound for missiles or in headless levels.
    if (!impactSound) return;
    SoundInstance* instance = impactSound->createInstance(false);
    if (!instance) return;
    instance->setPosition(position);
    instance->setVolume(volume);
    instance->setPitch(pitch);
    instance->play();
}

void Obj_Projectile::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    // Every object it touches in the tick of its hit takes the hit; the
    // level reports each pair once a tick, and the update that follows ends
    // the flight.
    if (contact.noJoint || (impactOnly && !contact.impact)) return;

    // The health change is spread minus damage: a blue bolt (damage 2, spread 0.5) changes it by
    // -2.5 to -1.5.
    if (auto* victim = dynamic_cast<Damagable*>(other)) {
        const float spread = randFloat(-damageSpread, damageSpread);
        victim->addHealth(spread - damage);
    }
    // The projectile ends at its next update, so every other contact in this tick still takes the
    // hit.
    timeToLive = 0;

    switch (subType) {
    case ProjectileType::BlasterBlue:
    case ProjectileType::BlasterGreen: {
        const bool blue = subType == ProjectileType::BlasterBlue;
        emitImpactParticles(*getLevel(), contact.position, 50, 6,
                            blue ? Vec4f(0.1f, 0.1f, 0.75f, 0.5f) : Vec4f(0.1f, 0.75f, 0.1f, 0.5f),
                            blue ? Vec4f(0.1f, 0.1f, 0.2f, 0.25f) : Vec4f(0.1f, 0.2f, 0.1f, 0.25f));
        // The bullet hole goes at the projectile's position, not at the contact point.
        ObjectFactory::spawnBulletHole(getLevel(), subType, getPosition());
        const float volume = randFloat(0.4f, 0.5f);
        const float pitch = blue ? randFloat(0.75f, 1.25f) : randFloat(0.5f, 1);
        playImpactSound(contact.position, volume, pitch);
        break;
    }
    case ProjectileType::AAShell:
        // Only the first hit's velocity is kept; later contacts in the same tick do not overwrite
        // it.
        if (impactVelocity.isZero()) impactVelocity = getVelocity();
        break;
    case ProjectileType::CannonBall: {
        emitImpactParticles(*getLevel(), contact.position, 150, 9, Vec4f(0.2f, 0.5f, 0, 0.5f),
                            Vec4f(0.1f, 0.1f, 0.1f, 0.25f));
        const float volume = randFloat(0.8f, 0.9f);
        const float pitch = randFloat(0.75f, 1.25f);
        playImpactSound(contact.position, volume, pitch);
        break;
    }
    default: // the missile explodes at its next update
        break;
    }
}

void Obj_Projectile::render(int pass)
{
    // Projectiles are drawn only in passes 3 and 4.
    if (pass != 3 && pass != 4) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    if (subType == ProjectileType::Missile) {
        video->drawSprite(spriteOrigin, spriteSize, Vec2f(1.0f, 2.0f));
    } else {
        // Stretched along the flight, the more the faster.
        const float d = getVelocity().length() * 0.05f + 0.5f;
        if (subType == ProjectileType::AAShell)
            glScalef(1, 2 * d, 1);
        else
            glScalef(0.5f, d, 1);
        // A blaster fades over its last second: its alpha is scaled by the time left, so 0.5 s
        // left halves it.
        if ((subType == ProjectileType::BlasterBlue || subType == ProjectileType::BlasterGreen) &&
            timeToLive < 1) {
            const Vec4f& colour = getLevel()->getRenderColor();
            glColor4f(colour.r(), colour.g(), colour.b(), colour.a() * timeToLive);
        }
        video->drawSprite(spriteOrigin, spriteSize, Vec2f(1.0f, 1.0f));
    }
    glPopMatrix();
}
