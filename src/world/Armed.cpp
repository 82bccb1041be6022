#include "Armed.h"

#include <cmath>

#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "ObjectFactory.h"
#include "Placeable.h"
#include "RandomGenerator.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"

namespace {

struct WeaponRow
{
    int type;
    int projectileType;
    float speed, aimSpeed, speedSpread, angleSpread, reloadTime;
    bool ballistic;
    float projectileFriction;
    const char* sound;
    float volume, volumeSpread, pitch, pitchSpread;
};

// The auto gun (and the unnamed 4) have no row: setting them up leaves their
// numbers as they were, so they fire like a slot that was never set up.
// clang-format off
constexpr WeaponRow weaponTable[] = {
    // weapon, projectile, speed, aim speed, speed and angle spread, reload, ballistic, friction,
    // sound, volume +- spread, pitch +- spread
    {WeaponType::BlasterBlue,  ProjectileType::BlasterBlue,  40, 40, 2.5f, 0.05f, 0.2f,  false, 1,
     "data\\fire1.ogg", 0.75f, 0.05f, 1,    0.25f},
    {WeaponType::Missile,      ProjectileType::Missile,      10, 30, 1,    0.05f, 1,     false, 1,
     "data\\fire3.ogg", 0.75f, 0.05f, 1,    0.3f},
    {WeaponType::Cannon,       ProjectileType::CannonBall,   75, 75, 0,    0,     1.5f,  true,  0.7f,
     "data\\fire4.ogg", 0.9f,  0.05f, 1,    0.2f},
    {WeaponType::BlasterGreen, ProjectileType::BlasterGreen, 25, 25, 5,    0.25f, 0.6f,  false, 1,
     "data\\fire2.ogg", 0.75f, 0.05f, 1,    0.25f},
    {WeaponType::AA,           ProjectileType::AAShell,      25, 25, 5,    0.15f, 0.75f, false, 1,
     "data\\fire2.ogg", 0.95f, 0.05f, 0.8f, 0.1f},
};
// clang-format on

const WeaponRow* findRow(int type)
{
    for (const WeaponRow& row : weaponTable)
        if (row.type == type) return &row;
    return nullptr;
}

bool isSlot(int type)
{
    return type >= 0 && type < Armed::numSlots;
}

} // namespace

Armed::Armed(GameContext* context) : context(context)
{
}

bool Armed::setupWeapon(int type, const Vec2f& mountOffset, Placeable* mount)
{
    if (!isSlot(type)) return false;
    WeaponSlot& slot = weapons[type];
    if (const WeaponRow* row = findRow(type)) {
        slot.projectileType = row->projectileType;
        slot.speed = row->speed;
        slot.aimSpeed = row->aimSpeed;
        slot.speedSpread = row->speedSpread;
        slot.angleSpread = row->angleSpread;
        slot.reloadTime = row->reloadTime;
        slot.ballistic = row->ballistic;
        slot.projectileFriction = row->projectileFriction;
        slot.volume = row->volume;
        slot.volumeSpread = row->volumeSpread;
        slot.pitch = row->pitch;
        slot.pitchSpread = row->pitchSpread;
        slot.sound = context->engine->getSoundManager().get(row->sound);
        if (slot.sound) slot.sound->setDefaultSoundGroupName("SFX");
    }
    slot.configured = true;
    slot.mountOffset = mountOffset;
    slot.mount = mount ? mount : defaultMount;
    return true;
}

std::uint32_t Armed::getAmmo(int type) const
{
    return isSlot(type) ? weapons[type].ammo : 0;
}

void Armed::setAmmo(int type, std::uint32_t ammo)
{
    if (isSlot(type)) weapons[type].ammo = ammo;
}

void Armed::addAmmo(int type, std::uint32_t ammo)
{
    if (!isSlot(type)) return;
    std::uint32_t& count = weapons[type].ammo;
    if (count == WeaponSlot::unlimitedAmmo) return;
    const std::uint32_t room = WeaponSlot::unlimitedAmmo - 1 - count;
    count += ammo < room ? ammo : room;
}

const WeaponSlot* Armed::getWeaponSlot(int type) const
{
    return isSlot(type) ? &weapons[type] : nullptr;
}

void Armed::advanceReloadClock()
{
    reloadClock += context->tickDuration;
}

GameObject* Armed::owner()
{
    return dynamic_cast<GameObject*>(this);
}

WeaponSlot* Armed::readySlot()
{
    if (!isSlot(weapon)) return nullptr;
    WeaponSlot& slot = weapons[weapon];
    // Being set up is no condition: a slot fires with the numbers it has,
    // those of its construction when it was never set up.
    if (slot.ammo == 0 || slot.reloadTime > reloadClock) return nullptr;
    return &slot;
}

Obj_Projectile* Armed::fire(const Vec2f& direction, bool absolute)
{
    WeaponSlot* slot = readySlot();
    GameObject* self = owner();
    // A dead owner fires too (a ship killed from outside shoots in its last
    // update): its projectile holds it weakly and its sound follows a
    // placeable that detaches its children when it goes.
    if (!slot || !self) return nullptr;
    Placeable* mount = slot->mount ? slot->mount : self;

    // A zero direction would give the body a rotation without axes.
    const Vec2f forward = (absolute ? direction : mount->relDirectionToAbsDirection(direction)).normalized();
    if (forward.isZero() || !ValueRanges::isFinite(forward)) return nullptr;
    // A level at its bound of objects makes no shot (and the weapon keeps
    // its ammunition).
    if (self->getLevel()->roomForObjects(1) == 0) return nullptr;

    GameObject* projectile = ObjectFactory::makeProjectile(self, self->getLevel(), slot->projectileType);
    // The projectile looks along its local -y axis.
    projectile->setPosition(mount->relPositionToAbsPosition(slot->mountOffset));
    projectile->setDirection(-forward);
    const float turn = randFloat(-slot->angleSpread, slot->angleSpread);
    projectile->setAngle(projectile->getAngle() + turn);

    const float speed = slot->speed + randFloat(-slot->speedSpread, slot->speedSpread);
    projectile->setVelocity(-projectile->getDirection() * speed + self->getVelocity());

    projectile = self->getLevel()->spawn(projectile);
    if (!projectile) return nullptr;

    // Sound is presentation: a headless level plays none.
    if (slot->sound && !self->getLevel()->isHeadless()) {
        if (SoundInstance* instance = slot->sound->createInstance(false)) {
            instance->setPosition(projectile->getPosition());
            // It follows the shooter.
            mount->attachChild(instance, true);
            const float volume = slot->volume + randFloat(-slot->volumeSpread, slot->volumeSpread);
            const float pitch = slot->pitch + randFloat(-slot->pitchSpread, slot->pitchSpread);
            instance->setVolume(volume);
            instance->setPitch(pitch);
            instance->play();
        }
    }

    if (slot->ammo != WeaponSlot::unlimitedAmmo) --slot->ammo;
    reloadClock = 0;
    return ObjectFactory::asProjectile(projectile);
}

Obj_Projectile* Armed::fireAt(GameObject* target)
{
    WeaponSlot* slot = readySlot();
    GameObject* self = owner();
    if (!target || !slot || !self) return nullptr;
    Placeable* mount = slot->mount ? slot->mount : self;
    const Vec2f muzzle = mount->relPositionToAbsPosition(slot->mountOffset);

    Vec2f launch;
    if (!solveIntercept(muzzle, self->getVelocity(), target->getPosition(), target->getVelocity(),
                        slot->aimSpeed, self->getLevel()->getGravity(), nullptr, &launch))
        return nullptr;
    return fire(launch, true);
}
