#pragma once

#include "GameObject.h"

class Level;
class TiXmlElement;

// A mine. While armed, the first damageable object that touches it (a ship,
// a wall, the level target) loses all its health and the mine goes up with
// it; an unarmed mine is drawn grey and harmless. It marks itself as a danger
// zone that steering enemies keep away from.
//
//   <Object type="Mine" id="m" x="0" y="0" dynamic="0" activated="1"/>
class Obj_Mine : public GameObject
{
public:
    // The avoidance circle that enemies probe, and its rank among the
    // level's shapes.
    static constexpr float dangerRadius = 5;
    static constexpr int dangerPriority = 1000;

    Obj_Mine(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "Mine"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;
    void addLevelShapes() override;

    bool isActivated() const { return activated; }
    void setActivated(bool on) { activated = on; }
    bool isDynamic() const { return dynamic; }

    // The explosion, without harm to anything around it; the mine is gone
    // afterwards. Nothing for a mine that is gone already.
    void detonate();

private:
    bool dynamic = false;
    bool activated = true;
    float spin = 0;
};
