/*
 * A ground decal that picks one of four 64-pixel variants from the row of its kind, a random scale
 * and a random lifetime. It counts lifeLeft down each tick until it kills itself; craters draw in
 * pass 1 and scorches in pass 2.
 */
#include "Obj_BulletHole.h"

#include <algorithm>

#include "GameContext.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <GL/gl.h>

Obj_BulletHole::Obj_BulletHole(int kind, Level* level) : GameObject(level, nullptr, false), kind(kind)
{
    const int k = randInt(0, 3);
    const int row = kind == BulletHoleType::Crater ? 256 : kind == BulletHoleType::GreenScorch ? 192 : 128;
    spriteOrigin = Vec2i(64 * k, row);
    if (kind == BulletHoleType::Crater) {
        scale = randFloat(2.5f, 3.5f);
        lifeLeft = randFloat(600, 1200);
        // Upside down; upright only when the two draws add up to exactly 0.
        const float tilt = randFloat(-0.05f, 0.05f);
        const int flip = randInt(0, 1);
        setAngle((tilt + static_cast<float>(flip)) == 0 ? 0.0f : 3.141f);
    } else {
        scale = randFloat(1.5f, 2.5f);
        lifeLeft = randFloat(5, 6);
        // Scorches take any angle.
        setAngle(randFloat(0, 6.282f));
    }
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2);
}

void Obj_BulletHole::update()
{
    lifeLeft -= getGameContext()->tickDuration;
    if (lifeLeft <= 0) kill();
}

void Obj_BulletHole::render(int pass)
{
    const bool crater = kind == BulletHoleType::Crater;
    if (pass != (crater ? 1 : 2)) return;
    glPushMatrix();
    setupGLMatrix();
    // Scorches shrink away over their last 0.75 s.
    const float size = crater ? scale : std::min(lifeLeft + 0.25f, 1.0f) * scale;
    glScalef(size, size, 1);
    glColor4f(1, 1, 1, lifeLeft);
    getVideo()->drawSprite(spriteOrigin, spriteSize, Vec2f(1.0f, 1.0f));
    glPopMatrix();
}
