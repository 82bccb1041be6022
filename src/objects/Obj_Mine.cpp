/*
 * A round metal hazard, static or with a body, that is armed or unarmed from its element. While
 * armed, a damageable object touching it loses all its health, and detonate then plays the
 * explosion and kills the mine. A static mine turns with the level clock each update.
 * addLevelShapes hands the level the danger circle that steering enemies avoid.
 */
#include "Obj_Mine.h"

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Damagable.h"
#include "GameContext.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

constexpr float twoPi = 6.2832f;
constexpr float maxFloat = 3.4028235e38f;

} // namespace

Obj_Mine::Obj_Mine(Level* level, const TiXmlElement* element) : GameObject(level, element, true)
{
    setMaterial("Metal");
    setCollisionBits(CollisionBits::Static | CollisionBits::Object, ~CollisionBits::Static);

    const AttributeReader attributes(element, getGameContext()->logger, "Mine " + getId());
    attributes.flag("dynamic", dynamic);
    attributes.flag("activated", activated);
    if (!dynamic) dropBody();

    addSphere(Vec2f(0.0f, 0.0f), 1);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 1.5f);
    // After dropBody there is no body, so only a dynamic mine gets a mass.
    if (getBody()) setMass(0.1f);

    spin = randFloat(0, twoPi);
    // A dynamic mine only gets this random angle once; its body turns it afterwards.
    if (dynamic) setAngle(spin);
}

void Obj_Mine::update()
{
    // Level time plus a random start angle, so static mines all turn at the same rate but out of
    // step with each other.
    if (!dynamic) setAngle(getLevel()->getTime() + spin);
}

void Obj_Mine::addLevelShapes()
{
    getLevel()->addCircleShape(getAbsTransform(), dangerPriority, this, Vec2f(0.0f, 0.0f), dangerRadius);
}

void Obj_Mine::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    // Anything with health sets it off, walls and the level target included
    // (whose largest-float health the blow takes to 0, so that it blows up).
    // Once gone off it takes nothing more with it in the same pass.
    auto* victim = dynamic_cast<Damagable*>(other);
    if (isDead() || !activated || !victim) return;
    victim->addHealth(-maxFloat);
    detonate();
}

void Obj_Mine::detonate()
{
    if (isDead()) return;
    const float pitch = randFloat(0.75f, 0.85f);
    const float volume = randFloat(0.9f, 0.95f);
    explode(0, 1, 0.5f, 0.75f, false, 3, volume, pitch);
    kill();
}

void Obj_Mine::render(int pass)
{
    if (pass != 3 && pass != 4) return;
    glPushMatrix();
    setupGLMatrix();
    if (pass == 4 && !activated) glColor3f(0.5f, 0.5f, 0.5f);
    getVideo()->drawSprite(Vec2i(448, 864), Vec2i(64, 64), Vec2f(2.0f, 2.0f));
    glPopMatrix();
}
