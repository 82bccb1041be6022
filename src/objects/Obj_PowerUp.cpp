/*
 * Turns a level object into a pickup that the player's ship collects on touch, giving missile or
 * cannon ammo, shield seconds or mouse aiming according to its subType. The constructor reads the
 * "dynamic" flag: a static pickup drops its body and is spun by update from the level clock, while
 * a dynamic one keeps a light body and starts at a random angle. readSubType picks the sprite, the
 * shield duration and the pickup sound. On contact with a "Player", onCollision applies the gift,
 * adds the reward to the score, plays the sound, emits a particle burst and kills the pickup.
 */
#include "Obj_PowerUp.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Armed.h"
#include "AttributeReader.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "Obj_Player.h"
#include "ObjectFactory.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// Upper bound of the random starting spin: about one full turn in radians.
constexpr float twoPi = 6.2832f;

} // namespace

bool Obj_PowerUp::isKnownType(int type)
{
    return type == PowerUpType::MissileAmmo || type == PowerUpType::CannonAmmo ||
           type == PowerUpType::Shield || type == PowerUpType::MouseAiming;
}

Obj_PowerUp::Obj_PowerUp(Level* level, const TiXmlElement* element) : GameObject(level, element, true)
{
    setMaterial("PowerUp");
    setCollisionBits(CollisionBits::Static | CollisionBits::Object, ~CollisionBits::Static);

    AttributeReader(element, getGameContext()->logger, "PowerUp " + getId()).flag("dynamic", dynamic);
    // Only a dynamic pickup keeps a body, which is why the mass below is set only when one
    // remains.
    if (!dynamic) dropBody();

    addSphere(Vec2f(0.0f, 0.0f), 1.5f);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2);
    if (getBody()) setMass(0.1f);

    if (element) readSubType(*element);

    // A random phase per pickup, so that pickups neither turn nor pulse in step with each other.
    spin = randFloat(0, twoPi);
    if (dynamic) setAngle(spin);
}

void Obj_PowerUp::readSubType(const TiXmlElement& element)
{
    const AttributeReader attributes(&element, getGameContext()->logger, "PowerUp " + getId());
    // An unknown number is kept, so that scripts see the file's kind, but the
    // pickup gives nothing for it; text that is no number leaves no kind.
    if (!attributes.integer("subType", ValueRanges::finite, subType)) return;
    if (!isKnownType(subType)) {
        getGameContext()->logger->error("PowerUp " + getId() + ": unbekannter subType " +
                                            attributes.text("subType"),
                                        __FILE_NAME__, __LINE__);
        return;
    }

    // Only a known kind earns knownReward; an unknown one keeps reward at its initial value, which
    // is still paid on pickup.
    reward = knownReward;
    switch (subType) {
    case PowerUpType::MissileAmmo:
        spriteOrigin = Vec2i(0, 736);
        break;
    case PowerUpType::CannonAmmo:
        spriteOrigin = Vec2i(128, 736);
        break;
    case PowerUpType::Shield:
        spriteOrigin = Vec2i(64, 736);
        break;
    case PowerUpType::MouseAiming:
        spriteOrigin = Vec2i(192, 736);
        break;
    default:
        break;
    }

    if (subType == PowerUpType::Shield) {
        shieldDuration = defaultShieldDuration;
        // Keeps defaultShieldDuration unless the element gives a finite shieldDuration.
        attributes.number("shieldDuration", ValueRanges::finite, shieldDuration);
    }

    // Headless levels load no sound, so playPickupSound returns at once for them.
    if (!getLevel()->isHeadless())
        sound = getGameContext()->engine->getSoundManager().get("data\\powerup1.ogg");
}

void Obj_PowerUp::update()
{
    // Dynamic pickups are turned by their body instead.
    if (!dynamic) setAngle(getLevel()->getTime() + spin);
}

void Obj_PowerUp::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    // The isDead check stops a second contact from paying out again after kill.
    if (isDead() || !other || std::strcmp(other->getType(), "Player") != 0) return;
    // Only the real ship can carry what the pickup gives.
    Obj_Player* ship = ObjectFactory::asPlayer(other);
    if (!ship) return;

    switch (subType) {
    case PowerUpType::MissileAmmo:
        ship->addAmmo(WeaponType::Missile, missileAmmo);
        break;
    case PowerUpType::CannonAmmo:
        ship->addAmmo(WeaponType::Cannon, cannonAmmo);
        break;
    case PowerUpType::Shield:
        // This adds to the shield time already left; setShield starts the hum if the shield was at
        // 0.
        ship->setShield(ship->getShield() + shieldDuration);
        break;
    case PowerUpType::MouseAiming:
        ship->setMouseAiming(true);
        break;
    default:
        break;
    }

    getLevel()->addPlayerScore(reward, getAbsPosition(), false);
    playPickupSound();
    burst();
    kill();
}

void Obj_PowerUp::playPickupSound()
{
    if (!sound) return;
    SoundInstance* instance = sound->createInstance(false);
    if (!instance) return;
    attachChild(instance, false);
    instance->setVolume(0.5f);
    instance->setPitch(randFloat(0.9f, 1.1f));
    instance->play();
}

void Obj_PowerUp::burst()
{
    SimpleEmitter* emitter = getLevel()->createEmitter();
    if (!emitter) return;
    attachChild(emitter, false);
    emitter->setRate(2500);
    emitter->setTimeToLive(0.1f);
    emitter->setSettings(EmitterKinds::burst(Vec4f(1, 0.75f, 0, 0.75f)));
}

void Obj_PowerUp::render(int pass)
{
    if (pass != 3 && pass != 4) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    if (pass == 4) {
        const float t = getLevel()->getTime();
        const float p = 10 * t + spin;
        // For example, p = 0 gives scale 6.5 and glow alpha 0.15; over one cycle the scale runs
        // from 5 to 8 and the alpha from 0.05 to 0.15.
        const float s = 1.5f * std::sin(p) + 6.5f;
        glPushMatrix();
        glRotatef(spin - 90 * t, 0, 0, 1);
        glColor4f(1, 0.875f, 0.75f, 0.05f * std::cos(p) + 0.1f);
        // The glow is drawn additively, then blending and colour are reset so that the sprite
        // below draws normally.
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
        video->drawSprite(Vec2i(0, 800), Vec2i(64, 64), Vec2f(s, s));
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        glPopMatrix();
    }
    // A pickup of no kind has no picture of its own: only its glow shows.
    if (isKnownType(subType)) video->drawSprite(spriteOrigin, Vec2i(64, 64), Vec2f(3.0f, 3.0f));
    glPopMatrix();
}
