#pragma once

#include <vector>

#include "Armed.h"
#include "BasicResourceHandle.h"
#include "Controllable.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Placeable.h"
#include "Sound.h"
#include "Vec.h"

class SimpleEmitter;
class SoundInstance;

// The ship the player flies, read from the level's <Object type="Player">;
// levels name it "player", and the level, its camera and the in-game state
// find it under that id.
//
// Each tick the control channels "Thrust", "Steering" and "Fire" (keys by
// default) become force, torque and shots; thrust burns fuel, the shield
// runs down one second per second and makes the ship invincible while it
// lasts. With mouse aiming the right button steers toward the pointer and
// the left one fires where the pointer is. Crashes cost armour; at none left
// the ship explodes, leaves its score as the level's result and stays in the
// level as a zombie, which a checkpoint can revive.
class Obj_Player : public GameObject, public Controllable, public Damagable, public Armed
{
public:
    Obj_Player(Level* level, const TiXmlElement* element);
    ~Obj_Player() override;

    const char* getType() const override { return "Player"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;
    void onKill() override;
    void onReanimate() override;
    void addLevelShapes() override;

    int getScore() const { return score; }
    // Never below 0.
    void setScore(int newScore);
    void addScore(int points);

    float getFuel() const { return fuel; }
    // Kept within 0 to 100.
    void setFuel(float newFuel);
    void addFuel(float amount);

    // Seconds of shield left.
    float getShield() const { return shield; }
    // Never below 0; invincible while above 0. Raising it from 0 starts the
    // shield's hum, letting it reach 0 fades the hum out.
    void setShield(float seconds);
    void addShield(float seconds);

    bool getMouseAiming() const { return mouseAiming; }
    void setMouseAiming(bool on) { mouseAiming = on; }
    // The world point under the mouse pointer, as of the last tick with mouse
    // aiming; whether the shot toward it leaves within the forward cone, and
    // along which direction.
    const Vec2f& getMouseTarget() const { return mouseTarget; }
    bool isAimOk() const { return aimOk; }
    const Vec2f& getAimDirection() const { return aimDirection; }

    // The smoothed thrust 0..1 that the engine gives now.
    float getThrust() const { return thrust; }
    const Placeable& getMuzzle() const { return muzzle; }

    // At the level target: fuel and armour left become points, then both
    // are used up (an invincible ship keeps its armour).
    void addFinishBonus();

private:
    void createEmitters();
    void createSounds();
    void steerTowardMouse();
    void updateSounds(float speed);
    void selectWeapon();
    void aimAtMouse(const Vec2f& forward);
    void renderShip(int pass);
    void renderAim();
    void setEmitterRates(float exhaust, float flame, float smoke);
    bool isEmitterValid(SimpleEmitter* emitter) const;
    bool isEngineSoundValid() const;
    bool isShieldSoundValid() const;

    float thrust = 0;
    float fuel = 100;
    float shield = 0;
    bool mouseAiming = false;
    Vec2f mouseTarget{0.0f, 0.0f};
    bool aimOk = false;
    Vec2f aimDirection{0.0f, -1.0f};
    int score = 0;
    SimpleEmitter* exhaustEmitter = nullptr;
    SimpleEmitter* flameEmitter = nullptr;
    SimpleEmitter* smokeEmitter = nullptr;
    // Kept so that the instance can be asked after: its sound deletes it
    // once it has finished.
    BasicResourceHandle<Sound> engineSoundResource;
    SoundInstance* engineSound = nullptr;
    BasicResourceHandle<Sound> shieldSoundResource;
    SoundInstance* shieldSound = nullptr;
    Placeable muzzle;
    // The predicted path of a ballistic weapon, kept between frames so that
    // drawing it allocates nothing.
    std::vector<Vec2f> pathPoints;
    std::vector<Vec4f> pathColours;
};
