/*
 * A destructible static pylon with a capsule shape. update does nothing while health is positive;
 * at zero or below it adds score to the player, explodes and kills itself. It draws one sprite in
 * passes 3 and 4.
 */
#include "Obj_EnergyNode.h"

#include "CollisionBits.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <GL/gl.h>

Obj_EnergyNode::Obj_EnergyNode(Level* level, const TiXmlElement* element) : GameObject(level, element, false)
{
    setMaxHealth(5);
    setMaterial("Metal");
    // Collides with everything that is not static.
    setCollisionBits(CollisionBits::Static | CollisionBits::Object, ~CollisionBits::Static);
    // Static: the pose from the level file is already set.
    addCapsule(Vec2f(0.0f, -1.0f), Vec2f(0.0f, 1.0f), 0.75f);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
}

void Obj_EnergyNode::update()
{
    // A node with health left does nothing this tick.
    if (getHealth() > 0) return;
    getLevel()->addPlayerScore(score, getPosition(), false);
    explode(randInt(10, 15), 6, 1.5f, 1, true, 1, 1, 1);
    kill();
}

void Obj_EnergyNode::render(int pass)
{
    // Drawn only in passes 3 and 4.
    if (pass != 3 && pass != 4) return;
    glPushMatrix();
    setupGLMatrix();
    getVideo()->drawSprite(Vec2i(448, 0), Vec2i(64, 128), Vec2f(2.0f, 4.0f));
    glPopMatrix();
}
