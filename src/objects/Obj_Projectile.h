#pragma once

#include "Armed.h"
#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"
#include "Vec.h"

class SimpleEmitter;

// Everything that weapons fire: blaster bolts that scorch the ground,
// anti-aircraft shells that burst into flak, homing missiles and cannon
// balls. A projectile ends at the update after its first hit (everything it
// touched in that tick is hit), or when its time runs out. It does not
// collide with its owner during its first second.
//
// The owner may be gone long before the projectile: it is held by a
// reference that answers null from then on, never by a bare pointer.
class Obj_Projectile : public GameObject
{
public:
    // A type outside the ProjectileType values makes a blue blaster bolt.
    // Hand the result to Level::spawn.
    Obj_Projectile(GameObject* owner, Level* level, int type);
    ~Obj_Projectile() override;

    const char* getType() const override { return "Projectile"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;

    int getSubType() const { return subType; }
    // Null once the owner has left the level.
    GameObject* getOwner() const { return owner.get(); }
    float getTimeToLive() const { return timeToLive; }
    void setTimeToLive(float seconds) { timeToLive = seconds; }
    float getAge() const { return age; }
    float getDamage() const { return damage; }
    float getDamageSpread() const { return damageSpread; }
    bool isImpactOnly() const { return impactOnly; }
    const Vec2f& getImpactVelocity() const { return impactVelocity; }

private:
    void createMissileEmitters();
    void steerMissile();
    void acquireEnemyTarget();
    void burstIntoFlak(int fragments);
    void restoreOwnerCollisions();
    void playImpactSound(const Vec2f& position, float volume, float pitch);

    ObjectRef<GameObject> owner;
    // The owner as the key of the collision exclusion set while the exclusion
    // stands. Only ever compared, never followed: the owner may be gone.
    GameObject* excludedOwner = nullptr;
    SimpleEmitter* flameEmitter = nullptr;
    SimpleEmitter* trailEmitter = nullptr;
    int subType;
    Vec2i spriteOrigin{0, 0};
    Vec2i spriteSize{32, 32};
    BasicResourceHandle<Sound> impactSound;
    float age = 0;
    float damage = 0;
    float damageSpread = 0;
    float timeToLive = 30;
    Vec2f impactVelocity{0.0f, 0.0f};
    bool impactOnly = true;
};
