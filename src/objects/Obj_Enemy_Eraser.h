#pragma once

#include "BasicResourceHandle.h"
#include "Obj_Enemy.h"
#include "Sound.h"

class SoundInstance;

// A hovering flat craft without gravity: it steers with the enemy state
// machine toward its goal, leans into its horizontal steering, shoots green
// blaster bolts at its target and hums with an engine that follows its
// steering. Destroying it gives 1000 points.
class Obj_Enemy_Eraser : public Obj_Enemy
{
public:
    Obj_Enemy_Eraser(Level* level, const TiXmlElement* element);
    ~Obj_Enemy_Eraser() override;

    const char* getType() const override { return "Enemy_Eraser"; }
    void update() override;
    void onKill() override;
    void onReanimate() override;
    void addLevelShapes() override;

    // The steering think, then hand steering toward the goal on top of it.
    void think() override;

private:
    bool isEngineValid() const;

    // Kept so that the instance can be asked after: its sound deletes it
    // once it has finished.
    BasicResourceHandle<Sound> engineSound;
    SoundInstance* engine = nullptr;
    ChannelKeys steeringKeys{{"SteeringX", "SteeringY", "Fire"}};
};
