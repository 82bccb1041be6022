/*
 * A gravity-free enemy craft that turns the base steering goal into movement. think runs the base
 * state machine, then writes SteeringX and SteeringY toward the goal with small noise. update
 * reads those channels back to push and lean the physics body, fires when Fire is raised, and
 * handles death by scoring, exploding and killing the object. An optional looping engine sound,
 * attached to the craft, follows steering and speed. Its instance is checked against its sound
 * before each use, and onKill and onReanimate mute and unmute it.
 */
#include "Obj_Enemy_Eraser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"

#include <ode/ode.h>

namespace {

constexpr float steeringForce = 7.5f;
constexpr float leanTorque = 10;
constexpr float soundFadeSpeed = 2.5f;
constexpr int score = 1000;

const Vec2f hull[] = {Vec2f(-2.0f, -0.3f), Vec2f(2.0f, -0.3f), Vec2f(2.0f, 0.3f), Vec2f(-2.0f, 0.3f)};

} // namespace

Obj_Enemy_Eraser::Obj_Enemy_Eraser(Level* level, const TiXmlElement* element)
    : Obj_Enemy(level, element, true)
{
    setGravityInfluence(false);

    setMaxHealth(5);
    setHealth(5);
    setMaterial("Rubber");
    addPolygon(std::vector<Vec2f>(std::begin(hull), std::end(hull)), true, 0.5f, 0);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
    setMass(1);
    setFrictions(0.5f, 0.001f);
    spriteOrigin = Vec2i(256, 0);
    spriteSize = Vec2i(128, 128);
    spriteScale = 6;
    viewRange = 25;
    setThinkMode();

    addChannel("SteeringX", ChannelKind::Output, -1, 1);
    // Each bound key drives SteeringX to the given value of -1 or 1.
    bindKey("SteeringX", 276, -1);
    bindKey("SteeringX", 275, 1);
    addChannel("SteeringY", ChannelKind::Output, -1, 1);
    bindKey("SteeringY", 273, -1);
    bindKey("SteeringY", 274, 1);
    addChannel("Fire", ChannelKind::Other, 0, 1);
    bindKey("Fire", 32, 1);

    setupWeapon(WeaponType::BlasterGreen, Vec2f(0.0f, 0.0f), nullptr);
    setAmmo(WeaponType::BlasterGreen, WeaponSlot::unlimitedAmmo);
    setWeapon(WeaponType::BlasterGreen);

    // Sound is presentation: a headless level plays none.
    if (level->isHeadless()) return;
    engineSound = getGameContext()->engine->getSoundManager().get("data\\engine1.ogg");
    // Without a sound or an instance, engine stays null and every later isEngineValid call fails.
    if (!engineSound) return;
    engineSound->setDefaultSoundGroupName("SFX");
    engineSound->setDefaultDistances(10, 10000);
    engine = engineSound->createInstance(false);
    if (!engine) return;
    // Attached so that the sound stays at the craft's position.
    attachChild(engine, false);
    engine->setPosition(Vec2f(0.0f, 0.0f));
    // Silent until the first update sets a volume target.
    engine->setVolume(0);
    engine->play(true);
}

Obj_Enemy_Eraser::~Obj_Enemy_Eraser()
{
    // A finished instance is deleted by its sound, so it is stopped only while still valid.
    if (isEngineValid()) engine->stop();
    engine = nullptr;
}

bool Obj_Enemy_Eraser::isEngineValid() const
{
    // The sound is asked too, because a non-null pointer may outlive its instance.
    return engine && engineSound && engineSound->isInstanceValid(engine);
}

void Obj_Enemy_Eraser::think()
{
    Obj_Enemy::think();

    // Full steering along the larger component of the way to the goal. A
    // goal on the enemy itself (an avoidance push of nothing, a wander step
    // of length 0) gives no way to go: no steering rather than 0 / 0.
    const Vec2f d = goal - getPosition();
    const int* key = steeringKeys.of(*this);
    const float larger = std::max(std::fabs(d.x()), std::fabs(d.y()));
    // The negated comparison also catches NaN. Example: d = (3, -6) gives larger = 6 and steering
    // (0.5, -1).
    if (!(larger > 0) || !ValueRanges::isFinite(larger)) {
        setChannelValue(key[0], 0);
        setChannelValue(key[1], 0);
        return;
    }
    const Vec2f steering = d / larger;
    // Noise of up to 0.1 per axis, X drawn before Y.
    const float noiseX = randFloat(-0.1f, 0.1f);
    const float noiseY = randFloat(-0.1f, 0.1f);
    setChannelValue(key[0], steering.x() + noiseX);
    setChannelValue(key[1], steering.y() + noiseY);
}

void Obj_Enemy_Eraser::update()
{
    // The death check below runs even while frozen.
    if (!isFrozen()) {
        Controllable::update();
        advanceReloadClock();
    }

    if (getHealth() <= 0) {
        getLevel()->addPlayerScore(score, getPosition(), false);
        explode(randInt(15, 20), 3, 2, 1, true, 1, 1, 1);
        kill();
        return;
    }
    if (isFrozen()) return;

    const int* key = steeringKeys.of(*this);
    const float sx = getChannelValue(key[0]);
    const float sy = getChannelValue(key[1]);
    if (dBodyID body = getBody()) {
        // Leans toward the angle sx radians.
        const float torque = leanTorque * (sx - getAngle());
        // A tick with any non-finite value applies neither force nor torque.
        if (ValueRanges::isFinite(sx) && ValueRanges::isFinite(sy) && ValueRanges::isFinite(torque)) {
            dBodyAddForce(body, steeringForce * sx, steeringForce * sy, 0);
            dBodyAddTorque(body, 0, 0, torque);
        }
    }

    if (getChannelValue(key[2]) > 0) fireAt(getTarget());

    if (!isEngineValid()) {
        // Drops the pointer to an instance its sound has deleted.
        engine = nullptr;
        return;
    }
    const float s = Vec2f(sx, sy).length();
    const float w = getVelocity().length();
    // Example: s = 1, w = 10 gives a volume of 0.72 and a pitch target of 0.97.
    const float volume = s * (0.02f * w + s) * 0.6f;
    engine->setVolumeTarget(volume, soundFadeSpeed);
    engine->setPitchTarget(volume + 0.25f, soundFadeSpeed);
}

void Obj_Enemy_Eraser::onKill()
{
    if (isEngineValid()) engine->setMuted(true);
}

void Obj_Enemy_Eraser::onReanimate()
{
    if (isEngineValid()) engine->setMuted(false);
}

void Obj_Enemy_Eraser::addLevelShapes()
{
    getLevel()->addCircleShape(getTransform(), 1, this, Vec2f(0.0f, 0.0f), 4);
}
