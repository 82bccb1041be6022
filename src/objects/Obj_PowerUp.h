#pragma once

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"
#include "Vec.h"

class Level;
class TiXmlElement;

// What a power-up gives the player's ship. The values are the level file's
// "subType" numbers.
namespace PowerUpType {
enum Type : int
{
    None = 0, // no kind: a touch gives nothing but the burst, as any unknown number
    MissileAmmo = 1,
    CannonAmmo = 2,
    Shield = 10,
    MouseAiming = 11
};
} // namespace PowerUpType

// A spinning pickup. The first touch of the player's ship applies its effect,
// scores its reward and ends it in a burst of sparks; anything else touching
// it only runs the script hook.
//
//   <Object type="PowerUp" id="p" x="0" y="0" subType="10" shieldDuration="4"/>
//
// A subType that is none of the kinds above gets an ERROR line: the pickup
// stays and keeps the number, but gives nothing for it and shows only its
// glow.
class Obj_PowerUp : public GameObject
{
public:
    // Ammunition given per pickup.
    static constexpr unsigned missileAmmo = 10;
    static constexpr unsigned cannonAmmo = 30;
    static constexpr int knownReward = 500;
    static constexpr float defaultShieldDuration = 10;

    Obj_PowerUp(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "PowerUp"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;

    int getSubType() const { return subType; }
    bool isDynamic() const { return dynamic; }
    int getReward() const { return reward; }
    void setReward(int points) { reward = points; }
    float getShieldDuration() const { return shieldDuration; }
    void setShieldDuration(float seconds) { shieldDuration = seconds; }
    float getSpin() const { return spin; }

    static bool isKnownType(int type);

private:
    void readSubType(const TiXmlElement& element);
    void playPickupSound();
    void burst();

    int subType = PowerUpType::None;
    bool dynamic = false;
    int reward = 0;
    float shieldDuration = 0;
    Vec2i spriteOrigin{0, 0};
    BasicResourceHandle<Sound> sound;
    float spin = 0;
};
