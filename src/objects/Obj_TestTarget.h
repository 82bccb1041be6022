#pragma once

#include <string>

#include "Controllable.h"
#include "GameObject.h"

class Level;

// The drifting ball of the test arena: pushed about by a random force every
// tick, it jumps to a fresh random place after every contact that made
// joints, and counts the projectiles that reach it. The arena builds it in
// code; it has no XML form.
class Obj_TestTarget : public GameObject, public Controllable
{
public:
    Obj_TestTarget(Level* level, const std::string& id);

    const char* getType() const override { return "TestTarget"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;

    int getHits() const { return hits; }

private:
    void reposition();

    bool repositionPending = false;
    int hits = 0;
};
