/*
 * A trigger that only the player touches. It reads its number and the shield, health and fuel
 * amounts from the level XML. On the first touch by an object of type Player it marks itself
 * activated, notes the level time, shows "OK!" and plays a sound. update runs a neon flicker: glow
 * flashes to 5 and decays below 0, counts down a short dark spell, and, while activated, relights
 * with a new neon sound. render draws the frame in passes 3 and 4, and in pass 4 draws the glowing
 * sign additively over it.
 */
#include "Obj_Checkpoint.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "ContactInfo.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "RandomGenerator.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// What toNumber takes as the 32 bits of a number.
constexpr ValueRanges::Range numberRange{-2147483648.0, 4294967295.0};

} // namespace

Obj_Checkpoint::Obj_Checkpoint(Level* level, const TiXmlElement* element) : GameObject(level, element, false)
{
    setMaterial("Trigger");
    setCollisionBits(CollisionBits::None, CollisionBits::Player);
    addSphere(Vec2f(0.0f, 0.0f), 3);
    setBoundingCircle(Vec2f(0.0f, 0.0f), 5);

    const AttributeReader attributes(element, getGameContext()->logger, "Checkpoint " + getId());
    // The current number is the fallback: only a value that integer accepts reaches toNumber, and
    // otherwise number stays as it was.
    long long read = number;
    if (attributes.integer("number", numberRange, read)) toNumber(static_cast<double>(read), number);
    attributes.number("shieldDuration", ValueRanges::finite, shieldDuration);
    attributes.number("healthAmount", ValueRanges::finite, healthAmount);
    attributes.number("fuelAmount", ValueRanges::finite, fuelAmount);

    if (level->isHeadless()) return;
    SoundManager& sounds = getGameContext()->engine->getSoundManager();
    touchSound = sounds.get("data\\checkpoint.ogg");
    if (touchSound) touchSound->setDefaultSoundGroupName("SFX");
    neonSound = sounds.get("data\\neon2.ogg");
    if (neonSound) {
        neonSound->setDefaultSoundGroupName("SFX");
        neonSound->setDefaultDistances(5, 10000);
    }
}

bool Obj_Checkpoint::toNumber(double value, unsigned& number)
{
    const double whole = std::trunc(value);
    // Example: -1.7 truncates to -1, passes this test and wraps through int64 to 4294967295, while
    // 3.9 gives 3. NaN fails both comparisons, so the function returns false and leaves number
    // untouched.
    if (!(whole >= -2147483648.0 && whole <= 4294967295.0)) return false;
    number = static_cast<unsigned>(static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)));
    return true;
}

void Obj_Checkpoint::onCollision(GameObject* other, const ContactInfo& contact)
{
    GameObject::onCollision(other, contact);
    // Later touches, and objects of any other type, change nothing.
    if (activated || !other || std::string(other->getType()) != "Player") return;
    activated = true;
    activationTime = getLevel()->getTime();
    getLevel()->addText("OK!", getAbsPosition(), Vec4f(0.5f, 0.75f, 1.0f, 1.0f), 3, 2);
    if (touchSound) {
        if (SoundInstance* instance = touchSound->createInstance(false)) {
            instance->attachTo(this, false);
            instance->play();
        }
    }
}

void Obj_Checkpoint::update()
{
    const float dt = getGameContext()->tickDuration;
    if (glow > 0) {
        const float h = 5 * dt;
        // While lit, glow moves a share h = 5 dt toward -0.1. With dt 0.02, h = 0.1 and 5 becomes
        // 4.49; a tick of 0.2 s or more ends the flash at once.
        glow = h >= 1 ? -0.1f : glow * (1 - h) - 0.1f * h;
        return;
    }
    glow -= dt;
    // While dark, glow falls by one per second; once it reaches -0.25, an activated checkpoint
    // relights at 5. An unactivated one only keeps falling.
    if (glow <= -0.25f && activated) {
        glow = 5;
        neon = neonSound ? neonSound->createInstance(false) : nullptr;
        if (neon) {
            neon->attachTo(this, false);
            neon->setVolume(randFloat(0.7f, 0.8f));
            neon->setPitch(randFloat(1, 1.1f));
            neon->play();
        }
    }
}

void Obj_Checkpoint::render(int pass)
{
    if (pass != 3 && pass != 4) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    if (pass == 4) {
        const float c = activated ? 1.0f : 0.75f;
        glColor3f(c, c, c);
    }
    video->drawSprite(Vec2i(256, 864), Vec2i(192, 160), Vec2f(6.0f, 5.0f));
    if (pass == 4 && glow > 0) {
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
        // Each colour channel gets its own jitter of up to 0.1 either way, drawn anew each frame,
        // so the sign flickers. The blend is additive here and is set back to normal alpha
        // afterwards.
        const float b = randFloat(-0.1f, 0.1f);
        const float g = randFloat(-0.1f, 0.1f);
        const float r = randFloat(-0.1f, 0.1f);
        glColor3f(glow + r, glow + g, glow + b);
        glTranslatef(-0.6f, -1.7f, 0);
        video->drawSprite(Vec2i(320, 320), Vec2i(160, 64), Vec2f(5.0f, 2.0f));
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glPopMatrix();
}
