#pragma once

#include "Base.h"
#include "Placeable.h"
#include "Vec.h"

class Audio;

// The ear of the 3-D sound: the game places it with the Placeable setters,
// and Audio hands its position and velocity to the sound system every tick.
class Listener : public Base, public Placeable
{
public:
    float getZ() const { return z; }
    // The game's plane is z = 0; a listener above it hears nearby sounds softer.
    void setZ(float newZ) { z = newZ; }

private:
    friend class Audio;

    explicit Listener(Audio& audio);

    void update();

    Audio* audio;
    float z = 0;
    // FLT_MAX until the first update, which therefore reports no velocity.
    Vec<2, float> lastPosition;
};
