#pragma once

#include "GameObject.h"
#include "Vec.h"

class SimpleEmitter;

// A smoking fragment thrown by an explosion. It hits only static geometry,
// smokes less and less, fades over its last second and removes itself.
class Obj_Debris : public GameObject
{
public:
    // kind: the look of the fragment, 1 to 6 on the sprite sheet (any other
    // looks as 1). Hand it to Level::spawn.
    Obj_Debris(int kind, Level* level);
    ~Obj_Debris() override;

    const char* getType() const override { return "Debris"; }
    void update() override;
    void render(int pass) override;

    int getKind() const { return kind; }
    float getScale() const { return scale; }
    float getLifeLeft() const { return lifeLeft; }
    float getSmokeRate() const { return smokeRate; }

private:
    int kind;
    Vec2i spriteOrigin;
    Vec2i spriteSize{32, 32};
    float scale;
    float lifeLeft;
    SimpleEmitter* smokeEmitter = nullptr;
    float smokeRate;
    float smokeDecay; // per second
};
