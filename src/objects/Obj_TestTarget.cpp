/*
 * Runs the test-arena ball, which is pushed by a random force each update, jumps to a random place
 * after contacts that made joints, and counts the projectiles that reach it. onCollision only
 * flags the jump; the next unfrozen update makes it after adding its force. The constructor places
 * the ball at once.
 */
#include "Obj_TestTarget.h"

#include <cstring>

#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <GL/gl.h>
#include <ode/ode.h>

Obj_TestTarget::Obj_TestTarget(Level* level, const std::string& id)
    : GameObject(level, nullptr, true, id), Controllable(level->getGameContext())
{
    setMaterial("Rubber");
    setCollisionBits(CollisionBits::Object, CollisionBits::All);
    addSphere(Vec2f(0.0f, 0.0f), 2);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
    setMass(0.01f);
    setFrictions(0.5f, 0.5f);
    setGravityInfluence(false);
    reposition();
}

void Obj_TestTarget::reposition()
{
    // One draw per statement: a seeded arena repeats only when the draws
    // come in a fixed order.
    const float x = randFloat(5, 35);
    // x lies in 5..35 and y in 5..25; each velocity axis lies in -10..10.
    const float y = randFloat(5, 25);
    setPosition(Vec2f(x, y));
    const float vx = randFloat(-10, 10);
    const float vy = randFloat(-10, 10);
    setVelocity(Vec2f(vx, vy));
}

void Obj_TestTarget::update()
{
    // A frozen target draws no force and keeps any pending jump waiting.
    if (isFrozen()) return;
    const float fx = randFloat(-100, 100);
    const float fy = randFloat(-100, 100);
    if (dBodyID body = getBody()) dBodyAddForce(body, fx, fy, 0);
    if (repositionPending) {
        reposition();
        repositionPending = false;
    }
}

void Obj_TestTarget::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    if (contact.noJoint || !other) return;
    repositionPending = true;
    // Projectiles are recognised by their type name.
    if (std::strcmp(other->getType(), "Projectile") == 0) ++hits;
}

void Obj_TestTarget::render(int pass)
{
    // Drawn in passes 3 and 5, as a 128x128 cell scaled by 4.
    if (pass != 3 && pass != 5) return;
    glPushMatrix();
    setupGLMatrix();
    glScalef(4.0f, 4.0f, 1.0f);
    getVideo()->drawSprite(Vec2i(384, 384), Vec2i(128, 128), Vec2f(1.0f, 1.0f));
    glPopMatrix();
}
