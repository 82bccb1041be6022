#pragma once

#include "Damagable.h"
#include "GameObject.h"

class Level;
class TiXmlElement;

// A small pylon that powers the lasers listing its id. It takes five points
// of damage; destroyed, it explodes and gives 100 points, and the lasers it
// powered find it gone at their next count.
class Obj_EnergyNode : public GameObject, public Damagable
{
public:
    static constexpr int score = 100;

    Obj_EnergyNode(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "EnergyNode"; }
    void update() override;
    void render(int pass) override;
};
