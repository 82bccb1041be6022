#pragma once

#include <cstdint>

#include "BasicResourceHandle.h"
#include "Intercept.h"
#include "Sound.h"
#include "Vec.h"

class GameObject;
class Obj_Projectile;
class Placeable;
struct GameContext;

// The weapons. The values are the slot indices and the script's table
// "Weapon"; 4 has no name, and NoWeapon selects none.
namespace WeaponType {
enum Type : int
{
    BlasterBlue = 0,
    Missile = 1,
    Cannon = 2,
    AutoGun = 3,
    BlasterGreen = 5,
    AA = 6,
    NoWeapon = 7
};
} // namespace WeaponType

// The projectile kinds; the weapon table maps each weapon to one of them.
namespace ProjectileType {
enum Type : int
{
    BlasterBlue = 1,
    BlasterGreen = 2,
    AAShell = 3,
    Missile = 4,
    CannonBall = 5
};
} // namespace ProjectileType

// What one weapon fires and how it sounds. Everything is set to a defined
// value at construction, so that even a slot without a row in the weapon
// table holds no stray data.
struct WeaponSlot
{
    static constexpr std::uint32_t unlimitedAmmo = 0xFFFFFFFF;

    bool configured = false;
    Vec2f mountOffset{0.0f, 0.0f}; // the muzzle in the mount's frame
    std::uint32_t ammo = 0;        // unlimitedAmmo never runs out
    int projectileType = 0;        // 0, no ProjectileType: a blue blaster bolt
    float speed = 0;
    float aimSpeed = 0; // what fireAt's solver assumes the projectile flies at
    float speedSpread = 0;
    float angleSpread = 0; // radians
    float reloadTime = 0;  // seconds between shots
    bool ballistic = false;
    float projectileFriction = 1; // per-second velocity factor for the owner's flight prediction
    BasicResourceHandle<Sound> sound;
    float volume = 1, volumeSpread = 0;
    float pitch = 1, pitchSpread = 0;
    Placeable* mount = nullptr; // null: the owner object
};

// The weapons of a level object: seven slots indexed by WeaponType, the
// current weapon and a reload clock. A class that adds it must also be a
// GameObject, which fires the projectiles and lends its velocity to them.
class Armed
{
public:
    static constexpr int numSlots = 7;

    explicit Armed(GameContext* context);
    virtual ~Armed() = default;

    // Types are WeaponType values; any other number counts as no weapon.
    // Fills the slot from the weapon table and loads its sound. Ammunition
    // and the current weapon stay. A null mount takes the default mount.
    // False, and nothing changes, for a type that is no slot.
    bool setupWeapon(int type, const Vec2f& mountOffset, Placeable* mount);

    int getWeapon() const { return weapon; }
    void setWeapon(int type) { weapon = type; }

    // Outside the slots: 0, and nothing changes.
    std::uint32_t getAmmo(int type) const;
    void setAmmo(int type, std::uint32_t ammo);
    // Saturates instead of wrapping round: an unlimited supply stays
    // unlimited, and a finite one stops just short of becoming unlimited.
    void addAmmo(int type, std::uint32_t ammo);

    const WeaponSlot* getWeaponSlots() const { return weapons; }
    // The slot of a type, or null for a type that is no slot.
    const WeaponSlot* getWeaponSlot(int type) const;

    Placeable* getDefaultMount() const { return defaultMount; }
    void setDefaultMount(Placeable* mount) { defaultMount = mount; }
    float getReloadClock() const { return reloadClock; }

    // Once per tick, from the owner's update.
    void advanceReloadClock();

    // The current weapon's shot along the direction, in the world when
    // absolute, else in the mount's frame, with the slot's numbers whether
    // or not it was set up. Null, and nothing changes, without a weapon or
    // ammunition, while reloading, or for a direction that points nowhere.
    // A dead owner still fires: its shots hold it weakly.
    Obj_Projectile* fire(const Vec2f& direction, bool absolute);
    // A shot aimed where the target will be. Null as for fire, for a null
    // target, or when the projectile cannot reach it.
    Obj_Projectile* fireAt(GameObject* target);

private:
    // The slot that fire may use now, or null.
    WeaponSlot* readySlot();
    GameObject* owner();

    Placeable* defaultMount = nullptr;
    GameContext* context;
    int weapon = WeaponType::NoWeapon;
    WeaponSlot weapons[numSlots];
    float reloadClock = 0;
};
