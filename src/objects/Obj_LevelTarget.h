#pragma once

#include "BasicResourceHandle.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Sound.h"

class SoundInstance;

// The goal of a level: the nose of the player's ship touching it ends the run
// with the finish bonus, and the target blows up for 5000 points. It hums and
// pulses while it waits.
class Obj_LevelTarget : public GameObject, public Damagable
{
public:
    Obj_LevelTarget(Level* level, const TiXmlElement* element);
    ~Obj_LevelTarget() override;

    const char* getType() const override { return "LevelTarget"; }
    void update() override;
    void render(int pass) override;
    void onCollision(GameObject* other, const ContactInfo& contact) override;
    // The explosion, 5000 points and the end; nothing once dead. Invincible
    // or not.
    void blowUp();

private:
    void explodeAndEnd();
    bool isJammerValid() const;

    BasicResourceHandle<Sound> jammerSound;
    SoundInstance* jammer = nullptr;
    float flash = 0;
};
