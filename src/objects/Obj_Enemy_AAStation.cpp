#include "Obj_Enemy_AAStation.h"

#include <algorithm>
#include <vector>

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "GameContext.h"
#include "Intercept.h"
#include "Level.h"
#include "Obj_Projectile.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// The station's own aim reaches further than its view of the target.
constexpr float aimRange = 30;
constexpr float turnSpeed = 1.25f; // radians per second at full turning
constexpr float turretLimit = 1;   // radians either side of the rest angle
constexpr float recoilDecay = 5;   // per second
constexpr float maxRecoil = 0.25f;
constexpr float barrelRest = -1.75f;
constexpr float missileSpeed = 40;
constexpr float missileGravityFactor = 2.5f;
constexpr int score = 2500;

const Vec2f hull[] = {Vec2f(-1.5f, 1.0f), Vec2f(0.0f, -1.25f), Vec2f(1.5f, 1.0f)};

// 1 and every number that names no station weapon give the AA gun, so that
// the station never takes a slot outside the weapon table.
int stationWeapon(const AttributeReader& attributes)
{
    int weapon = 1;
    attributes.integer("weapon", ValueRanges::finite, weapon);
    return weapon == 2 ? WeaponType::Missile : WeaponType::AA;
}

} // namespace

Obj_Enemy_AAStation::Obj_Enemy_AAStation(Level* level, const TiXmlElement* element)
    : Obj_Enemy(level, element, false),
      weaponType(
          stationWeapon(AttributeReader(element, level->getGameContext()->logger, "AA-Station " + getId())))
{
    setMaxHealth(10);
    setHealth(10);
    setMaterial("Metal");
    setCollisionBits(CollisionBits::Static | CollisionBits::Enemy, -2);
    // Static: the pose from the level file is already set, so the shapes
    // land in the world where the station stands.
    addPolygon(std::vector<Vec2f>(std::begin(hull), std::end(hull)), true, 0.5f, 0);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 3);

    turret.setPosition(Vec2f(0.0f, 0.4f));
    barrel.setPosition(Vec2f(0.0f, barrelRest));
    turret.attachChild(&barrel, false);
    attachChild(&turret, false);

    addChannel("Turning", ChannelKind::Output, -1, 1);
    addChannel("Fire", ChannelKind::Other, 0, 1);
    addChannel("BurstTime", ChannelKind::Other, 0.5f, 5);

    setupWeapon(weaponType, Vec2f(0.0f, -1.5f), &barrel);
    setAmmo(weaponType, WeaponSlot::unlimitedAmmo);
    setWeapon(weaponType);
}

void Obj_Enemy_AAStation::think()
{
    GameObject* target = getTarget();
    if (!target || !canSee(target, aimRange, Vec2f(0.0f, -2.5f))) return;

    const bool aa = weaponType == WeaponType::AA;
    const Vec2f gravity = getLevel()->getGravity();
    Vec2f acceleration = gravity;
    float speed = 0;
    if (aa) {
        const WeaponSlot* slot = getWeaponSlot(WeaponType::AA);
        speed = slot ? slot->speed : 0;
    } else {
        acceleration = gravity * missileGravityFactor;
        speed = missileSpeed;
    }

    float time = 0;
    Vec2f launch;
    if (!solveIntercept(getPosition(), Vec2f(0.0f, 0.0f), target->getPosition(), target->getVelocity(), speed,
                        acceleration, &time, &launch))
        return;

    const Vec2f local = barrel.absDirectionToRelDirection(launch);
    const int* key = aimKeys.of(*this);
    if (std::abs(local.x()) > 0.01f) setChannelValue(key[0], local.x());

    // The barrel points along its local -y axis: a launch direction against
    // its Placeable direction is one it is aimed at.
    const float tolerance = aa ? -0.95f : -0.75f;
    if (launch.normalized().dot(barrel.getAbsDirection()) < tolerance) {
        setChannelValue(key[1], 1);
        if (aa) setChannelValue(key[2], time);
    }
}

void Obj_Enemy_AAStation::update()
{
    const float dt = getGameContext()->tickDuration;
    if (!isFrozen()) {
        Controllable::update();
        advanceReloadClock();
    }

    if (getHealth() <= 0) {
        getLevel()->addPlayerScore(score, getPosition(), false);
        explode(randInt(15, 20), 4, 2, 1, true, 1, 1, 1);
        kill();
        return;
    }
    if (isFrozen()) return;

    barrel.setPosition(Vec2f(0.0f, std::min(recoil, maxRecoil) + barrelRest));
    recoil = std::max(0.0f, recoil - recoilDecay * dt);

    const int* key = aimKeys.of(*this);
    const float turning = getChannelValue(key[0]);
    if (turning != 0) {
        const float angle = turret.getAngle() + dt * turning * turnSpeed;
        turret.setAngle(std::clamp(angle, -turretLimit, turretLimit));
    }

    if (getChannelValue(key[1]) > 0) {
        if (Obj_Projectile* projectile = fire(Vec2f(0.0f, -1.0f), false)) {
            // The shell bursts where the solver expects the target to be.
            if (weaponType == WeaponType::AA) projectile->setTimeToLive(getChannelValue(key[2]));
            // Missiles home on it.
            projectile->setTargetId(getTargetId());
            recoil = 1;
        }
    }
}

void Obj_Enemy_AAStation::render(int pass)
{
    if (pass != 3 && pass != 5) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    glPushMatrix();
    turret.setupGLMatrix();
    barrel.setupGLMatrix();
    video->drawSprite(Vec2i(256, 320), Vec2i(64, 96), Vec2f(2.0f, 3.0f));
    glPopMatrix();
    // The base covers the foot of the barrel.
    video->drawSprite(Vec2i(256, 416), Vec2i(128, 96), Vec2f(4.0f, 3.0f));
    glPopMatrix();
}

void Obj_Enemy_AAStation::addLevelShapes()
{
    getLevel()->addCircleShape(getTransform(), 1, this, Vec2f(0.0f, 0.0f), 6);
}
