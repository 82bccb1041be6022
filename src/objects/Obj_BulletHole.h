#pragma once

#include "GameObject.h"
#include "Vec.h"

// The marks that hits leave on the ground.
namespace BulletHoleType {
enum Type : int
{
    BlueScorch = 1,
    GreenScorch = 2,
    Crater = 3
};
} // namespace BulletHoleType

// A scorch mark of a blaster bolt or the crater of an explosion, drawn below
// everything else. Static and without a shape; it fades out and removes
// itself when its time is up: scorches after seconds, craters after minutes.
class Obj_BulletHole : public GameObject
{
public:
    bool isScenery() const override { return true; }
    // kind: a BulletHoleType value. Place it, then hand it to Level::spawn.
    Obj_BulletHole(int kind, Level* level);

    const char* getType() const override { return "BulletHole"; }
    void update() override;
    void render(int pass) override;

    int getKind() const { return kind; }
    float getScale() const { return scale; }
    float getLifeLeft() const { return lifeLeft; }

private:
    int kind;
    Vec2i spriteOrigin{0, 0};
    Vec2i spriteSize{64, 64};
    float scale;
    float lifeLeft; // seconds, also the alpha
};
