/*
 * A goal object with the largest float as its health, which waits for the player's ship to touch
 * it nose first. onCollision then drains the ship, gives the finish bonus and sets the target's
 * own health to 0. The next update sees that health and runs explodeAndEnd, which plays the
 * explosion, throws four debris bursts, adds 5000 points and kills the target. Until then, update
 * cycles the flash counter that drives both the jammer bursts and the flare that render draws in
 * pass 4.
 */
#include "Obj_LevelTarget.h"

#include <cmath>

#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Obj_Player.h"
#include "ObjectFactory.h"
#include "RandomGenerator.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Video.h"

#include <GL/gl.h>

namespace {

// The largest finite float. It is the target's maximum and starting health, and the blow that
// takes all of the ship's health in onCollision.
constexpr float maxFloat = 3.4028235e38f;
// The ship's nose in its own frame, and how close to it a touch must be.
const Vec2f shipNose(0.0f, -1.9f);
constexpr float noseReach = 1;

} // namespace

Obj_LevelTarget::Obj_LevelTarget(Level* level, const TiXmlElement* element)
    : GameObject(level, element, false)
{
    setMaxHealth(maxFloat);
    setHealth(maxFloat);
    setMaterial("Metal");
    setCollisionBits(CollisionBits::Static | CollisionBits::Object, ~CollisionBits::Static);
    addSphere(Vec2f(0.5f, 0.0f), 1.5f);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 20);

    // Presentation only: a headless level keeps jammer null, so every isJammerValid check fails
    // and the sound code is skipped.
    if (level->isHeadless()) return;
    jammerSound = getGameContext()->engine->getSoundManager().get("data\\jammer.ogg");
    if (!jammerSound) return;
    jammerSound->setDefaultSoundGroupName("SFX");
    jammerSound->setDefaultDistances(5, 10000);
    jammer = jammerSound->createInstance(false);
    if (!jammer) return;
    // Attached so that it moves with the target. It loops silently until update starts the first
    // burst.
    jammer->attachTo(this, false);
    jammer->setVolume(0);
    jammer->play(true);
}

Obj_LevelTarget::~Obj_LevelTarget()
{
    // Validity is checked through jammerSound, so the handle is released only after the instance
    // is stopped.
    if (isJammerValid()) jammer->stop();
    jammer = nullptr;
    jammerSound.reset();
}

bool Obj_LevelTarget::isJammerValid() const
{
    return jammer && jammerSound && jammerSound->isInstanceValid(jammer);
}

void Obj_LevelTarget::update()
{
    // Also when it was killed since its last update with its health gone.
    if (getHealth() <= 0) explodeAndEnd();

    // flash is a phase. Zero or below counts down a quarter-second pause; positive counts up
    // through one second of flare. At zero it takes the pause branch, so one cycle lasts about
    // 1.25 s.
    const float dt = getGameContext()->tickDuration;
    if (flash > 0) {
        flash += dt;
        if (flash >= 1) flash = 0;
    } else {
        flash -= dt;
        if (flash <= -0.25f) {
            // Just above zero rather than zero, so that the next update counts up and render draws
            // the flare.
            flash = 0.0001f;
            if (isJammerValid()) {
                // Each burst starts loud and high, at volume 0.9–1 and pitch 1.4–1.6, and fades
                // toward volume 0.25 and pitch 1.5.
                jammer->setVolume(randFloat(0.9f, 1));
                jammer->setPitch(randFloat(1.4f, 1.6f));
                jammer->setVolumeTarget(0.25f, 3);
                jammer->setPitchTarget(1.5f, 3);
            }
        }
    }
}

void Obj_LevelTarget::blowUp()
{
    if (!isDead()) explodeAndEnd();
}

void Obj_LevelTarget::explodeAndEnd()
{
    if (!getLevel()->isHeadless()) {
        BasicResourceHandle<Sound> explosion =
            getGameContext()->engine->getSoundManager().get("data\\explosion2.ogg");
        if (explosion) {
            if (SoundInstance* instance = explosion->createInstance(true)) {
                // Placed at the target's position rather than attached, so the sound stays where
                // the target was.
                instance->setPosition(getAbsPosition());
                instance->play();
            }
        }
    }
    // Four bursts, each with its own random debris count (8–16), radius (2–4) and size (1–4).
    for (int i = 0; i < 4; ++i) {
        const float size = randFloat(1, 4);
        const float radius = randFloat(2, 4);
        const int debris = randInt(8, 16);
        explode(debris, 0, radius, size, true, 0, 0, 0);
    }
    getLevel()->addPlayerScore(5000, getAbsPosition(), false);
    kill();
}

void Obj_LevelTarget::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    // Only a real impact with a material pair, by an object of type Player, counts.
    if (contact.noJoint || !other || std::string(other->getType()) != "Player" || !contact.impact ||
        !contact.materialPair)
        return;
    Obj_Player* ship = ObjectFactory::asPlayer(other);
    if (!ship) return;
    // Only the nose ends the run: a ship grazing the target with its side or
    // tail flies on.
    const Vec2f local = ship->absPositionToRelPosition(contact.position);
    // The contact point is taken into the ship's frame. A touch at local (0, -1.5) lies 0.4 from
    // the nose and ends the run; one at the tail corner (0.85, 1.5) lies about 3.5 away and does
    // not.
    if ((local - shipNose).length() >= noseReach) return;
    ship->addHealth(-maxFloat);
    ship->addFinishBonus();
    // Health 0 makes the next update call explodeAndEnd.
    setHealth(0);
}

void Obj_LevelTarget::render(int pass)
{
    if (pass != 3 && pass != 4) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    // The flare grows with flash: at flash 0.5 it is about 0.5·32+1 = 17 across (±5% wobble), and
    // its alpha is k·0.5³ = 0.125k, fading to nothing at 1.
    if (pass == 4 && flash > 0) {
        const float t = getLevel()->getTime();
        const float s = (std::sin(100 * t) * 0.05f + 1) * flash * 32 + 1;
        const float k = randFloat(0.5f, 1.5f);
        const float b = randFloat(0, 0.25f);
        const float g = randFloat(0.25f, 0.75f);
        const float fade = 1 - flash;
        glPushMatrix();
        glRotatef(t + 180 * flash, 0, 0, 1);
        glColor4f(1, g, b, k * fade * fade * fade);
        video->drawSprite(Vec2i(288, 640), Vec2i(224, 224), Vec2f(s, s));
        glPopMatrix();
        // The level's render colour is restored so that the body sprite below is not drawn in the
        // flare's colour.
        const Vec4f& colour = getLevel()->getRenderColor();
        glColor4f(colour.x(), colour.y(), colour.z(), colour.w());
    }
    video->drawSprite(Vec2i(384, 512), Vec2i(128, 128), Vec2f(4.0f, 4.0f));
    glPopMatrix();
}
