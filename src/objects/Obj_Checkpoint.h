#pragma once

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"

class SoundInstance;

// Activated once by the player's ship passing through it; the ship is revived
// at the activated checkpoint with the highest number.
class Obj_Checkpoint : public GameObject
{
public:
    Obj_Checkpoint(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "Checkpoint"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;

    bool isActivated() const { return activated; }
    float getActivationTime() const { return activationTime; }
    unsigned getNumber() const { return number; }
    void setNumber(unsigned n) { number = n; }
    // The number is unsigned 32-bit: a whole value from -2^31 to 2^32 - 1
    // (a fraction dropped toward zero) is taken as its 32 bits, so -1 is
    // 4294967295 and outranks every other checkpoint. False for anything
    // else, NaN included.
    static bool toNumber(double value, unsigned& number);
    float getShieldDuration() const { return shieldDuration; }
    void setShieldDuration(float seconds) { shieldDuration = seconds; }
    float getHealthAmount() const { return healthAmount; }
    void setHealthAmount(float amount) { healthAmount = amount; }
    float getFuelAmount() const { return fuelAmount; }
    void setFuelAmount(float amount) { fuelAmount = amount; }

    enum Error
    {
        NoError = 0,
        BadNumber = 1
    };

private:
    BasicResourceHandle<Sound> touchSound;
    BasicResourceHandle<Sound> neonSound;
    SoundInstance* neon = nullptr;
    float glow = 0;
    bool activated = false;
    float activationTime = 0;
    unsigned number = 0;
    float shieldDuration = 3;
    float healthAmount = 100;
    float fuelAmount = 100;
};
