/*
 * The player's ship: a physics body driven by the Thrust, Steering and Fire channels, which are
 * bound to keys or set from the mouse, with three weapons fired from a child muzzle. update runs
 * once a tick in a fixed order: control and reload clocks, death, mouse steering, thrust and fuel,
 * emitter rates, thrust smoothing, steering torque, engine sound, firing, weapon choice, shield
 * countdown and mouse aim. The aim computed last is what the next tick's mouse fire uses. Score,
 * fuel and shield have clamping setters, and the shield also switches invincibility and a fading
 * sound. Emitters and sounds exist only outside headless levels and are checked for validity
 * before each use.
 */
#include "Obj_Player.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "CartoonRenderer.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Input.h"
#include "Intercept.h"
#include "Level.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <ode/ode.h>

namespace {

// Full thrust burns one unit per second, so a full tank gives 100 s of it.
constexpr float maxFuel = 100;
constexpr float thrustForce = 32.5f;
constexpr float steeringTorque = 47.5f;
// How fast the applied thrust follows the channel, per second.
constexpr float thrustRate = 5;
// Below this much armour the ship smokes and its steering jitters.
constexpr float damagedHealth = 10;
// Mouse steering gives full thrust from this distance on.
constexpr float fullThrustDistance = 7.5f;
// A pointer closer to the ship than this shows no direction to steer in.
constexpr float minSteeringDistance = 1e-4f;
constexpr float soundFadeSpeed = 5;

// The hull, nose first; the capsules along it are as thick as the radius.
const Vec2f hull[] = {Vec2f(0.0f, -1.5f), Vec2f(0.5f, 1.2f), Vec2f(0.85f, 1.5f), Vec2f(-0.85f, 1.5f),
                      Vec2f(-0.5f, 1.2f)};

// One of the engine's three emitters, at its place in the ship's frame.
SimpleEmitter* createEmitter(ParticleSystem& particles, Placeable& ship, const Vec2f& position,
                             const SimpleEmitterSettings& settings)
{
    SimpleEmitter* emitter = particles.createSimpleEmitter();
    // Attached without keeping its world position, so the position set next is in the ship's
    // frame.
    ship.attachChild(emitter, false);
    emitter->setPosition(position);
    // Nothing until the first update sets the rates.
    emitter->setRate(0);
    emitter->setSettings(settings);
    return emitter;
}

// NaN, which passes no comparison, becomes low.
float clampTo(float value, float low, float high)
{
    if (!(value > low)) return low;
    return value < high ? value : high;
}

// Moves value toward target by at most step.
float approachValue(float value, float target, float step)
{
    // For example, value 0, target 1, step 0.1 gives 0.1; from 0.95 it lands on 1 exactly, with no
    // overshoot.
    return value + std::clamp(target - value, -step, step);
}

} // namespace

Obj_Player::Obj_Player(Level* level, const TiXmlElement* element)
    : GameObject(level, element, true), Controllable(level->getGameContext()), Armed(level->getGameContext())
{
    setTurnToZombie(true);
    setMaterial("Player");
    setKeyMode();
    setCollisionBits(CollisionBits::Player, CollisionBits::All);

    // The hull's mass lies toward the tail, off the ship's origin: setMass
    // moves the body to the centre of mass and keeps the ship's pose.
    addPolygon(std::vector<Vec2f>(std::begin(hull), std::end(hull)), true, 0.5f, 0);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
    setMass(1);
    setFrictions(0.75f, 0.001f);

    // Steering keys give −1 or +1 within its −1..1 range; Thrust keys give 1.
    addChannel("Thrust", ChannelKind::Output, 0, 1);
    addChannel("Steering", ChannelKind::Output, -1, 1);
    addChannel("Fire", ChannelKind::Other, 0, 1);
    bindKey("Thrust", static_cast<int>(Key::Up), 1);
    bindKey("Thrust", static_cast<int>(Key::W), 1);
    bindKey("Steering", static_cast<int>(Key::Left), -1);
    bindKey("Steering", static_cast<int>(Key::A), -1);
    bindKey("Steering", static_cast<int>(Key::Right), 1);
    bindKey("Steering", static_cast<int>(Key::D), 1);
    bindKey("Fire", static_cast<int>(Key::Space), 1);

    attachChild(&muzzle, false);
    // The muzzle sits at the hull's nose, and weapons set up with a zero offset fire from it.
    muzzle.setPosition(Vec2f(0.0f, -1.5f));
    setDefaultMount(&muzzle);
    setupWeapon(WeaponType::BlasterBlue, Vec2f(0.0f, 0.0f), nullptr);
    setupWeapon(WeaponType::Missile, Vec2f(0.0f, 0.0f), nullptr);
    setupWeapon(WeaponType::Cannon, Vec2f(0.0f, 0.0f), nullptr);
    // Only the blaster is given unlimited ammo, which is why selectWeapon falls back to it.
    setAmmo(WeaponType::BlasterBlue, WeaponSlot::unlimitedAmmo);
    setWeapon(WeaponType::BlasterBlue);

    // Presentation only where there is something to see and hear.
    if (!level->isHeadless()) {
        createEmitters();
        createSounds();
    }

    // Starting on the ship, the target is at distance 0, so steerTowardMouse does nothing until
    // aimAtMouse first reads the pointer.
    mouseTarget = getPosition();
    // The longest predicted path, so that drawing it never allocates.
    pathPoints.reserve(16);
    pathColours.reserve(16);
}

Obj_Player::~Obj_Player()
{
    // Instances are stopped and emitters destroyed while their owners still vouch for them; the
    // resource handles are released last because the validity checks go through them.
    if (isEngineSoundValid()) engineSound->stop();
    if (isShieldSoundValid()) shieldSound->stop();
    engineSound = shieldSound = nullptr;
    if (ParticleSystem* particles = getLevel()->getParticleSystem()) {
        for (SimpleEmitter* emitter : {exhaustEmitter, flameEmitter, smokeEmitter})
            if (emitter && particles->isEmitterValid(emitter)) particles->destroyEmitter(emitter);
    }
    exhaustEmitter = flameEmitter = smokeEmitter = nullptr;
    shieldSoundResource.reset();
    engineSoundResource.reset();
}

void Obj_Player::createEmitters()
{
    ParticleSystem* particles = getLevel()->getParticleSystem();
    if (!particles) return;
    exhaustEmitter = createEmitter(*particles, *this, Vec2f(0.0f, 1.9f), EmitterKinds::shipExhaust());
    flameEmitter = createEmitter(*particles, *this, Vec2f(0.0f, 2.0f), EmitterKinds::shipFlame());
    smokeEmitter = createEmitter(*particles, *this, Vec2f(0.0f, 0.0f), EmitterKinds::shipSmoke());
}

void Obj_Player::createSounds()
{
    SoundManager& sounds = getGameContext()->engine->getSoundManager();
    engineSoundResource = sounds.get("data\\engine3.ogg");
    if (engineSoundResource) {
        engineSoundResource->setDefaultSoundGroupName("SFX");
        engineSound = engineSoundResource->createInstance(true);
        if (engineSound) {
            attachChild(engineSound, false);
            engineSound->setPosition(Vec2f(0.0f, 0.0f));
            engineSound->setVolume(0);
            engineSound->play(true);
        }
    }
    shieldSoundResource = sounds.get("data\\shield.ogg");
    if (shieldSoundResource) shieldSoundResource->setDefaultSoundGroupName("SFX");
}

bool Obj_Player::isEmitterValid(SimpleEmitter* emitter) const
{
    ParticleSystem* particles = getLevel()->getParticleSystem();
    return emitter && particles && particles->isEmitterValid(emitter);
}

bool Obj_Player::isEngineSoundValid() const
{
    return engineSound && engineSoundResource && engineSoundResource->isInstanceValid(engineSound);
}

bool Obj_Player::isShieldSoundValid() const
{
    return shieldSound && shieldSoundResource && shieldSoundResource->isInstanceValid(shieldSound);
}

void Obj_Player::setScore(int newScore)
{
    score = std::max(newScore, 0);
}

void Obj_Player::addScore(int points)
{
    const long long sum = static_cast<long long>(score) + points;
    // The sum is taken in long long so that nothing wraps: score near INT_MAX plus 1000 gives
    // INT_MAX, and 10 − 50 gives 0.
    score = static_cast<int>(std::clamp<long long>(sum, 0, INT_MAX));
}

void Obj_Player::setFuel(float newFuel)
{
    fuel = clampTo(newFuel, 0, maxFuel);
}

void Obj_Player::addFuel(float amount)
{
    setFuel(fuel + amount);
}

void Obj_Player::setShield(float seconds)
{
    const float old = shield;
    // Negative or NaN seconds become 0.
    shield = seconds > 0 ? seconds : 0;
    setInvincible(shield > 0);

    // A new instance only when the shield switches on. It fades in from silence at pitch 0.1 and
    // stays muted if the ship is dead.
    if (shield > 0 && old == 0) {
        if (!shieldSoundResource) return;
        shieldSound = shieldSoundResource->createInstance(true);
        if (!shieldSound) return;
        attachChild(shieldSound, false);
        shieldSound->setPosition(Vec2f(0.0f, 0.0f));
        shieldSound->setVolume(0);
        shieldSound->setPitch(0.1f);
        shieldSound->setVolumeTarget(1, soundFadeSpeed);
        shieldSound->setPitchTarget(1, soundFadeSpeed);
        shieldSound->setMuted(isDead());
        shieldSound->play(true);
    } else if (shield == 0 && old > 0) {
        if (isShieldSoundValid()) {
            shieldSound->setVolumeTarget(0, soundFadeSpeed);
            shieldSound->setPitchTarget(0, soundFadeSpeed);
            shieldSound->setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
        }
        // Dropped at once while the old instance fades out and stops on its own, so a shield that
        // comes back gets a fresh instance.
        shieldSound = nullptr;
    }
}

void Obj_Player::addShield(float seconds)
{
    setShield(shield + seconds);
}

void Obj_Player::addFinishBonus()
{
    // A script may have raised the maximum armour beyond what an int holds.
    const double bonus = std::floor(static_cast<double>(fuel) * 20 + static_cast<double>(getHealth()) * 40);
    const int points = bonus >= INT_MAX ? INT_MAX : bonus > 0 ? static_cast<int>(bonus) : 0;
    getLevel()->addPlayerScore(points, getPosition(), false);
    fuel = 0;
    // Empty fuel and health make the next update explode the ship and pass its score to the level.
    setHealth(0);
}

void Obj_Player::update()
{
    Controllable::update();
    advanceReloadClock();

    // Health gone: explosion, kill and the result. The return keeps the wreck from running the
    // rest of the tick.
    if (getHealth() <= 0) {
        explode(randInt(15, 20), 5, 2, 1, true, 1, 1, 1);
        kill();
        getLevel()->setResult(score);
        return;
    }
    // Killed from outside with armour left (a script, a runaway body): the
    // wreck neither flies, fires nor lights its exhaust again.
    if (isFrozen() || isDead()) return;

    const float dt = getGameContext()->tickDuration;
    const Input& input = getGameContext()->engine->getInput();
    dBodyID body = getBody();
    // The nose points along local −y.
    const Vec2f forward = -getDirection();

    if (mouseAiming && input.isMouseButtonDown(MouseButton::Right)) steerTowardMouse();
    // The applied thrust then falls by thrustRate·dt each tick, so the engine dies out over at
    // most 0.2 s; fuel never drops below 0 while it does.
    if (fuel <= 0) setChannelValue("Thrust", 0);

    if (thrust > 0) {
        // The force uses the thrust smoothed in the previous tick; it is moved toward the channel
        // only further down.
        const Vec2f force = forward * (thrust * thrustForce);
        if (body) dBodyAddForce(body, force.x(), force.y(), 0);
        fuel = std::max(0.0f, fuel - dt * thrust);
    }

    const float health = getHealth();
    const float speed = getVelocity().length();
    // 50 particles per unit of thrust, and smoke only when damaged. setEmitterRates clamps all
    // three rates.
    setEmitterRates(thrust * 50, thrust * 50, health < damagedHealth ? (30 - health) * 2 : 0);

    thrust = approachValue(thrust, getChannelValue("Thrust"), thrustRate * dt);

    float steering = getChannelValue("Steering");
    // The jitter grows with speed: at speed 20 up to ±0.5 is added before clamping back to −1..1.
    if (health < damagedHealth) steering = clampTo(steering + randFloat(-1, 1) * speed * 0.025f, -1, 1);
    if (steering != 0 && body) dBodyAddTorque(body, 0, 0, steering * steeringTorque);

    updateSounds(speed);

    // Keys fire straight out of the nose, which is local (0, −1).
    if (getChannelValue("Fire") > 0) fire(Vec2f(0.0f, -1.0f), false);
    // Mouse fire uses the aim worked out at the end of the previous tick.
    if (mouseAiming && aimOk && input.isMouseButtonDown(MouseButton::Left)) fire(aimDirection, true);

    selectWeapon();

    // Counting the shield down through setShield means reaching 0 also ends invincibility and
    // fades out the sound.
    if (shield > 0) setShield(shield - dt);

    if (mouseAiming) aimAtMouse(forward);
}

void Obj_Player::steerTowardMouse()
{
    const Vec2f d = mouseTarget - getPosition();
    const float distance = d.length();
    // The pointer on the ship itself (or a target that is no number) points
    // nowhere: the keys keep the controls.
    if (!(distance > minSteeringDistance) || !ValueRanges::isFinite(distance)) return;
    // The direction to the pointer in the ship's frame, where the nose is −y.
    const Vec2f r = absDirectionToRelDirection(d / distance);
    // Behind the ship: turn as hard as the channel allows.
    const float k = r.y() > 0 ? 1000.0f : 1.0f;
    // For example, a pointer behind and to one side at r = (0.6, 0.8) gives Steering 1000·0.6·2 =
    // 1200, and Thrust below zero.
    setChannelValue("Steering", k * r.x() * 2);
    // Thrust is scaled down near the pointer: at 3.75 straight ahead, f = 0.5 and Thrust is
    // 0.5·(−1)·(−2) = 1.
    const float f = distance < fullThrustDistance ? distance / fullThrustDistance : 1.0f;
    setChannelValue("Thrust", f * r.y() * -2);
}

void Obj_Player::setEmitterRates(float exhaust, float flame, float smoke)
{
    auto rate = [](float value) { return static_cast<float>(ValueRanges::emitterRate.clamp(value)); };
    if (isEmitterValid(exhaustEmitter)) exhaustEmitter->setRate(rate(exhaust));
    if (isEmitterValid(flameEmitter)) flameEmitter->setRate(rate(flame));
    if (isEmitterValid(smokeEmitter)) smokeEmitter->setRate(rate(smoke));
}

void Obj_Player::updateSounds(float speed)
{
    if (!isEngineSoundValid()) {
        engineSound = nullptr;
        return;
    }
    // The engine sound scales with thrust and speed: thrust 1 at speed 20 gives m = 2.5, so volume
    // 0.625 and pitch 2.85; with no thrust it falls silent at pitch 0.35.
    const float m = thrust * (speed * 0.075f + thrust);
    engineSound->setVolumeTarget(m * 0.25f, soundFadeSpeed);
    engineSound->setPitchTarget(m + 0.35f, soundFadeSpeed);
}

void Obj_Player::selectWeapon()
{
    // Number keys choose the weapon only in key mode.
    if (getControlMode() == ControlMode::Keys) {
        const Input& input = getGameContext()->engine->getInput();
        if (input.isKeyDown(Key::Num1)) setWeapon(WeaponType::BlasterBlue);
        if (input.isKeyDown(Key::Num2)) setWeapon(WeaponType::Missile);
        if (input.isKeyDown(Key::Num3)) setWeapon(WeaponType::Cannon);
    }
    // An empty weapon falls back to the blaster, whose ammo is unlimited.
    if (getAmmo(getWeapon()) == 0) setWeapon(WeaponType::BlasterBlue);
}

void Obj_Player::aimAtMouse(const Vec2f& forward)
{
    // From the view of the last render: during the tick GL holds whatever
    // projection was set last.
    Vec2f pointer;
    // If the pointer cannot be mapped, the last target is kept.
    if (getLevel()->screenToWorld(getGameContext()->engine->getInput().getMousePosition(), pointer))
        mouseTarget = pointer;

    aimOk = false;
    const WeaponSlot* slot = getWeaponSlot(getWeapon());
    if (!slot) return;
    Vec2f launch;
    // The launch that hits the still pointer from the muzzle, taking the ship's velocity, the
    // weapon's aim speed and gravity into account. With no solution, aimOk stays false.
    if (!solveIntercept(muzzle.getAbsPosition(), getVelocity(), mouseTarget, Vec2f(0.0f, 0.0f),
                        slot->aimSpeed, getLevel()->getGravity(), nullptr, &launch))
        return;
    const Vec2f direction = launch.normalized();
    if (direction.isZero()) return;
    aimDirection = direction;
    // Fire is allowed only within 60° of the nose, since cos 60° = 0.5.
    aimOk = forward.dot(aimDirection) > 0.5f;
}

void Obj_Player::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    if (contact.noJoint || !other || !contact.impact || !contact.materialPair) return;
    // Power-ups do no harm.
    if (std::strcmp(other->getType(), "PowerUp") == 0) return;
    // A static object's mass is the largest float: the factor is 1.
    const float massFactor = std::min(1.0f, other->getMass() / getMass());
    // Damage grows with the square of the impact speed: a hit at speed 10 on a wall with scale 1
    // costs 1 point, and a body of mass 0.1 against the ship's 1 scales that by 0.1.
    const float damage =
        0.01f * contact.speed * contact.speed * other->getPlayerCollisionDamageScale() * massFactor;
    // Non-finite damage is skipped, so it cannot turn the health into NaN or infinity.
    if (ValueRanges::isFinite(damage)) addHealth(-damage);
}

void Obj_Player::onKill()
{
    // Emitters stop and sounds are muted rather than destroyed, so that onReanimate can unmute
    // them and the next update relights the exhaust.
    setEmitterRates(0, 0, 0);
    if (isEngineSoundValid()) engineSound->setMuted(true);
    if (isShieldSoundValid()) shieldSound->setMuted(true);
}

void Obj_Player::onReanimate()
{
    if (isEngineSoundValid()) engineSound->setMuted(false);
    if (isShieldSoundValid()) shieldSound->setMuted(false);
}

void Obj_Player::addLevelShapes()
{
    getLevel()->addCircleShape(getTransform(), 100, this, Vec2f(0.0f, 0.0f), 5);
}

void Obj_Player::render(int pass)
{
    // The ship is drawn in passes 3 and 5, with the shield only in 5; the aim is drawn in pass 6.
    if (pass == 3 || pass == 5)
        renderShip(pass);
    else if (pass == 6)
        renderAim();
}

void Obj_Player::renderShip(int pass)
{
    Video& video = *getVideo();
    glPushMatrix();
    setupGLMatrix();
    // Stretched along its motion, the faster the more.
    const Vec2f v = getVelocity();
    const Vec2f r = absDirectionToRelDirection(v.normalized());
    const float q = v.lengthSq();
    // Base scale 4, stretched along the motion: at speed 20 straight along the ship's axis, q =
    // 400 adds 0.2, giving 4.2 along it and 4 across.
    glScalef(q * std::fabs(r.x()) * 0.0005f + 4, q * std::fabs(r.y()) * 0.0005f + 4, 1);
    video.drawSprite(Vec2i(0, 0), Vec2i(128, 128), Vec2f(1.0f, 1.0f));
    if (pass == 5 && shield > 0) {
        // The shield fades over its last second and pulses between 0.2 and 1 times that alpha.
        const float alpha = std::min(shield, 1.0f) * (std::sin(getLevel()->getTime() * 15) * 0.4f + 0.6f);
        glColor4f(1, 1, 1, alpha);
        video.drawSprite(Vec2i(0, 864), Vec2i(128, 160), Vec2f(1.0f, 1.25f));
    }
    glPopMatrix();
}

void Obj_Player::renderAim()
{
    if (mouseAiming) {
        glPushMatrix();
        glTranslatef(mouseTarget.x(), mouseTarget.y(), 0);
        if (aimOk)
            glColor4f(0.25f, 1, 0.25f, 0.75f);
        else
            glColor4f(1, 0.25f, 0.25f, 0.5f);
        getVideo()->drawSprite(Vec2i(448, 928), Vec2i(64, 64), Vec2f(3.0f, 3.0f));
        glPopMatrix();
    }

    const WeaponSlot* slot = getWeaponSlot(getWeapon());
    CartoonRenderer* renderer = getLevel()->getCartoonRenderer();
    if (!slot || !slot->ballistic || !renderer) return;

    // Where a shot fired now would fly, in steps of 0.05 s, fading out.
    Vec2f position = muzzle.getAbsPosition();
    // The shot's velocity is the ship's velocity plus the weapon's speed out of the nose.
    Vec2f velocity = getVelocity() - getDirection() * slot->speed;
    const Vec2f gravity = getLevel()->getGravity();
    // Friction is applied per second, so each 0.05 s step scales the velocity by its 0.05th power.
    const float decay = std::pow(slot->projectileFriction, 0.05f);
    pathPoints.clear();
    pathColours.clear();
    // Alpha runs from 0.9 down in steps of 0.0625, which gives 15 points, within the 16 reserved.
    for (float alpha = 0.9f; alpha > 0; alpha -= 0.0625f) {
        // The first point is transparent, so the line fades in from the muzzle.
        pathColours.push_back(Vec4f(1, 1, 1, pathPoints.empty() ? 0 : alpha));
        pathPoints.push_back(position);
        velocity = velocity * decay;
        velocity += gravity * 0.05f;
        position += velocity * 0.05f;
    }
    if (renderer->setStyle("hud") != 0) return;
    renderer->renderLines(pathPoints, false, 0.5f, Vec4f(1, 1, 1, 1), &pathColours);
}
