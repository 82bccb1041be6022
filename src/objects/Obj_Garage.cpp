/*
 * A static repair and refuelling pad for the player ship. Each tick update clears the sparks rate
 * and the serving flag, then visit checks the ship's pose in the garage frame. A ship in the
 * approach zone is pulled toward the pad until its visit is over, and a ship resting docked long
 * enough is serviced. Service draws down the garage's capacities and charges score for what the
 * ship really took. updateServiceSound then raises sparks and a hum while serving, and updateNeon
 * drives a flickering sign with its own sound. dockTime and serviced carry the visit across ticks
 * and reset when the ship leaves the zone or no ship exists.
 */
#include "Obj_Garage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "Obj_Player.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "SoundControllerTarget.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <ode/ode.h>
#include <tinyxml.h>

namespace {

// Where the sparks fly from, in the garage's frame; the service hum sits
// there too.
const Vec2f sparksPosition(2.5f, -0.5f);
// The middle of the pad's top face, which the ship is pulled toward, and the
// ship's tail, where the pull takes hold.
const Vec2f padCentre(1.0f, 2.0f);
// Used with padCentre in pull to place the force on the ship.
const Vec2f shipTail(0.0f, 2.0f);
// Scales the pull force; see pull.
constexpr float pullStrength = 3.5f;
// The fade rate for every volume and pitch target set here.
constexpr float soundFadeSpeed = 10;

} // namespace

Obj_Garage::Obj_Garage(Level* level, const TiXmlElement* element) : GameObject(level, element, false)
{
    setMaterial("Garage");
    // Collides only with non-static objects.
    setCollisionBits(CollisionBits::Static, ~CollisionBits::Static);

    // A pad open at the top, its face at local y 2.
    const std::vector<Vec2f> outline = {Vec2f(-2.0f, 3.0f), Vec2f(-1.0f, 2.0f), Vec2f(3.0f, 2.0f),
                                        Vec2f(4.0f, 3.0f)};
    addPolygon(outline, true, 0.5f, 0);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 6);

    const AttributeReader attributes(element, getGameContext()->logger, "Garage " + getId());
    // Each value is read as a finite number into the matching capacity or price.
    attributes.number("repair", ValueRanges::finite, repairCapacity);
    attributes.number("fuel", ValueRanges::finite, refuelCapacity);
    attributes.number("repairPrice", ValueRanges::finite, repairPrice);
    attributes.number("fuelPrice", ValueRanges::finite, refuelPrice);

    // A headless level gets no emitter and no sounds; the validity checks then fail and the sound
    // handles stay empty.
    if (level->isHeadless()) return;
    if (ParticleSystem* particles = level->getParticleSystem()) {
        emitter = particles->createSimpleEmitter();
        attachChild(emitter, false);
        emitter->setPosition(sparksPosition);
        emitter->setDirection(Vec2f(-2.0f, 1.0f));
        // No sparks until updateServiceSound raises the rate while serving.
        emitter->setRate(0);
        emitter->setSettings(EmitterKinds::garageSparks());
    }
    SoundManager& sounds = getGameContext()->engine->getSoundManager();
    serviceSound = sounds.get("data\\garage.ogg");
    if (serviceSound) serviceSound->setDefaultSoundGroupName("SFX");
    neonSound = sounds.get("data\\neon1.ogg");
    if (neonSound) {
        neonSound->setDefaultSoundGroupName("SFX");
        neonSound->setDefaultDistances(5, 10000);
    }
}

Obj_Garage::~Obj_Garage()
{
    // Destroyed only while the particle system still knows the emitter.
    if (isEmitterValid()) getLevel()->getParticleSystem()->destroyEmitter(emitter);
    emitter = nullptr;
    // The hum is stopped only if its instance still exists.
    if (isServiceValid()) serviceInstance->stop();
    serviceInstance = nullptr;
    neon = nullptr;
    serviceSound.reset();
    neonSound.reset();
}

bool Obj_Garage::isEmitterValid() const
{
    ParticleSystem* particles = getLevel()->getParticleSystem();
    return emitter && particles && particles->isEmitterValid(emitter);
}

bool Obj_Garage::isServiceValid() const
{
    return serviceInstance && serviceSound && serviceSound->isInstanceValid(serviceInstance);
}

// Example: health 2 at price 10 and fuel 3 at price 5 cost 35. The double sum is truncated toward
// zero and clamped to plus or minus INT_MAX.
int Obj_Garage::serviceCost(float health, float fuel, float repairPrice, float refuelPrice)
{
    const double cost = static_cast<double>(fuel) * refuelPrice + static_cast<double>(health) * repairPrice;
    // A script may set any price; the cast below must stay defined.
    if (!ValueRanges::isFinite(cost)) return 0;
    return static_cast<int>(
        std::clamp(std::trunc(cost), -static_cast<double>(INT_MAX), static_cast<double>(INT_MAX)));
}

void Obj_Garage::update()
{
    // Sparks are reset each tick and come back only while serving.
    if (isEmitterValid()) emitter->setRate(0);
    serving = false;

    // Only the real ship is serviced: whatever else a script registered as
    // "player" has no armour or tank to fill.
    if (Obj_Player* ship = getLevel()->getPlayerShip()) {
        visit(*ship);
    } else {
        // Without a ship, any visit in progress is forgotten.
        dockTime = 0;
        serviced = false;
    }

    updateServiceSound();
    updateNeon();
}

void Obj_Garage::visit(Obj_Player& ship)
{
    // The ship's pose in the garage frame, so a rotated garage checks the same box.
    const Vec2f r = absPositionToRelPosition(ship.getAbsPosition());
    const float a = std::fabs(absAngleToRelAngle(ship.getAbsAngle()));
    const Vec2f v = ship.getVelocity();

    // The approach zone: tilt below 0.4 radians, local x between -1 and 3, local y between -5 and
    // 0.
    const bool inZone = a < 0.4f && r.x() > -1 && r.x() < 3 && r.y() > -5 && r.y() < 0;
    if (!inZone) {
        dockTime = 0;
        serviced = false;
        return;
    }

    // Docked is stricter: tilt below 0.2 radians, local y above -0.75 and speed below 0.5 (0.25
    // squared).
    const bool docked = a < 0.2f && r.y() > -0.75f && v.dot(v) < 0.25f;
    if (docked) {
        dockTime += getGameContext()->tickDuration;
        // Service runs from serviceDelay until dockTime reaches finished; moving off resets the
        // delay.
        if (dockTime >= serviceDelay && dockTime < finished) service(ship);
    } else {
        dockTime = 0;
    }

    // The pull continues while docked and stops once the visit is served, until the ship leaves
    // the zone.
    if (!serviced) pull(ship);
}

void Obj_Garage::service(Obj_Player& ship)
{
    const float dt = getGameContext()->tickDuration;
    const float health0 = ship.getHealth();
    const float fuel0 = ship.getFuel();
    // A ship with a score of 0 gets nothing, which ends the visit at once.
    if (ship.getScore() != 0) {
        if (repairCapacity > 0) ship.addHealth(repairRate * dt);
        if (refuelCapacity > 0) ship.addFuel(refuelRate * dt);
    }
    // What the ship really took, after its own limits.
    const float dh = ship.getHealth() - health0;
    const float df = ship.getFuel() - fuel0;
    if (dh > 0 || df > 0) {
        repairCapacity -= dh;
        refuelCapacity -= df;
        // Charged as negative score at the garage's position.
        getLevel()->addPlayerScore(-serviceCost(dh, df, repairPrice, refuelPrice), getAbsPosition(), false);
        serving = true;
    } else {
        // Full, broke, or nothing left here: the visit is over.
        serviced = true;
        // Setting dockTime to finished keeps the service check in visit from passing again.
        dockTime = finished;
    }
}

void Obj_Garage::pull(Obj_Player& ship)
{
    dBodyID body = ship.getBody();
    if (!body) return;
    const Vec2f g = getLevel()->getGravity();
    const float gravity = g.length();
    // The pad's up: its local -y axis. Gravity that presses the ship onto the
    // pad strengthens the pull; on a pad hanging upside down it is no help.
    const Vec2f up = -getAbsDirection();
    // Example with gravity (0, 10): up = (0, -1) gives min(10, 20) = 10, and up = (0, 1) gives
    // min(10, 0) = 0.
    const float w = std::min(gravity, g.dot(-up) + gravity);
    const Vec2f toPad = relPositionToAbsPosition(padCentre) - ship.getAbsPosition();
    const float distance = toPad.length();
    // A ship exactly on the centre, or non-finite values, give no pull.
    if (!(distance > 0) || !ValueRanges::isFinite(distance) || !ValueRanges::isFinite(w)) return;
    // The magnitude is pullStrength * (w + 1): 38.5 for w = 10, 3.5 for w = 0.
    const Vec2f force = toPad * (pullStrength * (w + 1) / distance);
    const Vec2f at = ship.relPositionToAbsPosition(shipTail);
    if (!ValueRanges::isFinite(force) || !ValueRanges::isFinite(at)) return;
    dBodyAddForceAtPos(body, force.x(), force.y(), 0, at.x(), at.y(), 0);
}

void Obj_Garage::updateServiceSound()
{
    if (serving) {
        if (isEmitterValid()) emitter->setRate(50);
        if (isServiceValid()) return;
        // A new hum is created only when none is playing.
        serviceInstance = serviceSound ? serviceSound->createInstance(false) : nullptr;
        if (!serviceInstance) return;
        attachChild(serviceInstance, false);
        serviceInstance->setPosition(sparksPosition);
        serviceInstance->setVolume(0);
        // It starts low and quiet and fades up to pitch 1 and volume 0.25.
        serviceInstance->setPitch(0.1f);
        serviceInstance->setVolumeTarget(0.25f, soundFadeSpeed);
        serviceInstance->setPitchTarget(1, soundFadeSpeed);
        // Started once per service: playing again would rewind the hum
        // every tick.
        serviceInstance->play(true);
    } else if (isServiceValid()) {
        serviceInstance->setVolumeTarget(0, soundFadeSpeed);
        serviceInstance->setPitchTarget(0.1f, soundFadeSpeed);
        // It fades out and stops by itself; the pointer is dropped at once, so a new service
        // creates a new hum.
        serviceInstance->setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
        serviceInstance = nullptr;
    } else {
        // Clears a pointer to an instance its sound has deleted.
        serviceInstance = nullptr;
    }
}

void Obj_Garage::updateNeon()
{
    const float dt = getGameContext()->tickDuration;
    if (neonGlow > 0) {
        const float h = 5 * dt;
        // Glow decays each tick toward -0.1: with dt = 0.01, h = 0.05 and 5 becomes 4.745. An h of
        // 1 or more jumps straight to -0.1.
        neonGlow = h >= 1 ? -0.1f : (1 - h) * neonGlow - 0.1f * h;
        return;
    }
    // Once dark, the glow drops by dt per tick; it relights below -0.25, about a quarter second
    // after crossing zero.
    neonGlow -= dt;
    // An empty garage's sign stays dark.
    if (neonGlow > -0.25f || !(repairCapacity > 0 || refuelCapacity > 0)) return;
    // The sign relights even when no neon sound can be created.
    neonGlow = 5;
    neon = neonSound ? neonSound->createInstance(false) : nullptr;
    if (!neon) return;
    attachChild(neon, false);
    // Each flash gets its own random volume and pitch.
    neon->setVolume(randFloat(0.25f, 0.3f));
    neon->setPitch(randFloat(1, 1.1f));
    neon->play();
}

void Obj_Garage::render(int pass)
{
    // Drawn in passes 3 and 4; only pass 4 tints and adds the neon.
    if (pass != 3 && pass != 4) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    if (pass == 4) {
        float c = 1;
        // Each empty supply dims the sprite by 0.25, so with both empty c = 0.5.
        if (repairCapacity <= 0) c -= 0.25f;
        if (refuelCapacity <= 0) c -= 0.25f;
        glColor3f(c, c, c);
    }
    video->drawSprite(Vec2i(0, 320), Vec2i(256, 192), Vec2f(8.0f, 6.0f));
    if (pass == 4 && neonGlow > 0) {
        // The neon is blended additively; standard alpha blending is set back afterwards.
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
        // Each colour channel jitters by up to 0.1 per frame.
        const float b = randFloat(-0.1f, 0.1f);
        const float g = randFloat(-0.1f, 0.1f);
        const float r = randFloat(-0.1f, 0.1f);
        glColor3f(neonGlow + r, neonGlow + g, neonGlow + b);
        glTranslatef(0, 0.25f, 0);
        video->drawSprite(Vec2i(2, 514), Vec2i(284, 220), Vec2f(9.0f, 7.0f));
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glPopMatrix();
}
