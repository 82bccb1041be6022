#pragma once

#include <set>

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Sound.h"

// A circular field that drives every body in it toward a target speed along
// its forward direction (local -y). It never slows a body down.
class Obj_Accelerator : public GameObject
{
public:
    Obj_Accelerator(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "Accelerator"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;

    float getRadius() const { return radius; }
    float getTargetSpeed() const { return targetSpeed; }
    void setTargetSpeed(float speed) { targetSpeed = speed; }
    float getStrength() const { return strength; }
    void setStrength(float s) { strength = s; }
    bool isActivated() const { return activated; }
    void setActivated(bool on) { activated = on; }
    float getGlow() const { return glow; }

private:
    float radius = 4;
    float targetSpeed = 50;
    float strength = 1;
    float glow = 0;
    bool activated = true;
    BasicResourceHandle<Sound> sound;
    // Pointers only, compared and never followed: they last one tick.
    std::set<GameObject*> touchedBefore;
    std::set<GameObject*> touchedNow;
};
