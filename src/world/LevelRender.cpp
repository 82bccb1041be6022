/*
 * Draws the level each frame and keeps what it shows on top: floating score texts, queued phone
 * messages and bounded particle emitters. render draws the background, culls the visible objects,
 * draws them in numbered passes with optional offset shadow passes, then particles and full-screen
 * flashes and fades. It also saves the view matrices that screenToWorld uses between frames.
 * renderOverlay draws the phone and the script counters in a fixed 48 by 36 projection. New texts
 * and messages pass the admission's held and per-tick bounds; those past a tick's bound wait in
 * their waiting lists.
 */
#include "Level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "Audio.h"
#include "Engine.h"
#include "Font.h"
#include "FontAlignment.h"
#include "FontStyle.h"
#include "GameContext.h"
#include "GameObject.h"
#include "GameSettings.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "ParticleStyle.h"
#include "ParticleSystem.h"
#include "Profiler.h"
#include "RandomGenerator.h"
#include "ScriptObject.h"
#include "SimpleEmitter.h"
#include "Texture.h"
#include "Video.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

const std::string visibilitySection = "OBJECTS_VISIBILITY";
const std::string objectsSection = "OBJECTS_RENDER";
const std::string particlesSection = "PARTICLES_RENDER";

const Vec4f white(1.0f, 1.0f, 1.0f, 1.0f);

// glRotatef takes degrees; text angles are kept in radians.
constexpr float degreesPerRadian = 57.2958f;

// Phone layout in the overlay's 48 x 36 screen.
constexpr int phoneWrapWidth = 230;
// A phone page holds six lines and stays six seconds.
constexpr unsigned linesPerPage = 6;
constexpr float secondsPerPage = 6;
constexpr float phoneTextSize = 0.0625f;
const Vec4f phoneTextColour(0.17f, 0.16f, 0.2f, 0.95f);

// Ties Profiler begin and end to a scope, so end runs on every exit. Copying is barred so it runs
// once.
struct ProfileScope
{
    explicit ProfileScope(const std::string& name) { Profiler::inst().begin(name); }
    ~ProfileScope() { Profiler::inst().end(); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;
};

// A random base of 1 to 1.25 grows with the amount up to 5000: 1000 points add 0.75, and anything
// above 5000 adds 3.75.
float scoreTextScale(long long amount)
{
    return randFloat(1.0f, 1.25f) + static_cast<float>(std::min<long long>(amount, 5000)) * 0.00075f;
}

// Frames are square. Additive styles blend with ONE, the others with one minus source alpha.
ParticleStyle particleStyle(const BasicResourceHandle<Texture>& texture, ParticleRenderMode mode,
                            float stretch, std::vector<Vec2i> frames, int frameSize, float framesPerSecond,
                            bool additive)
{
    ParticleStyle style;
    style.mode = mode;
    style.stretch = stretch;
    style.texture = texture;
    style.frames = std::move(frames);
    style.frameWidth = frameSize;
    style.frameHeight = frameSize;
    style.framesPerSecond = framesPerSecond;
    style.srcBlend = ParticleStyle::blendSrcAlpha;
    style.dstBlend = additive ? ParticleStyle::blendOne : ParticleStyle::blendOneMinusSrcAlpha;
    return style;
}

} // namespace

std::string formatTime(unsigned milliseconds)
{
    char text[32];
    // Example: 83456 ms gives "01:23.45". Minutes do not wrap, so past 99 the field widens.
    std::snprintf(text, sizeof text, "%02u:%02u.%02u", milliseconds / 60000, milliseconds / 1000 % 60,
                  milliseconds / 10 % 100);
    return text;
}

void Level::registerParticleStyles()
{
    if (!particleSystem) return;
    using Mode = ParticleRenderMode;
    const BasicResourceHandle<Texture>& t = particlesTexture;
    const std::vector<Vec2i> smoke{Vec2i(1, 1), Vec2i(65, 1), Vec2i(129, 1), Vec2i(193, 1)};
    const std::vector<Vec2i> puffs{Vec2i(0, 0), Vec2i(64, 0), Vec2i(128, 0), Vec2i(192, 0)};
    const std::vector<Vec2i> spark{Vec2i(0, 64)};
    const std::vector<Vec2i> streak{Vec2i(64, 64)};
    const std::vector<Vec2i> dust{Vec2i(1, 129), Vec2i(65, 129), Vec2i(129, 129), Vec2i(193, 129)};
    const std::vector<Vec2i> glow{Vec2i(1, 193), Vec2i(65, 193), Vec2i(129, 193), Vec2i(193, 193)};

    const ParticleStyle styles[] = {
        particleStyle(t, Mode::ROTATED, 1, smoke, 62, 10, false),
        particleStyle(t, Mode::VELOCITY_STRETCHED, 0.1f, spark, 64, 0, true),
        particleStyle(t, Mode::ROTATED, 1, puffs, 64, 10, false),
        particleStyle(t, Mode::VELOCITY_STRETCHED, 0.1f, spark, 64, 0, true),
        particleStyle(t, Mode::VELOCITY_STRETCHED, 0.5f, streak, 64, 0, false),
        particleStyle(t, Mode::VELOCITY_STRETCHED, 0.1f, spark, 64, 0, false),
        particleStyle(t, Mode::ROTATED, 1, dust, 62, 2, false),
        particleStyle(t, Mode::ROTATED, 1, glow, 62, 5, true),
        particleStyle(t, Mode::VELOCITY_STRETCHED, 0.1f, streak, 64, 0, false),
    };
    // The order of the array fixes the ids: the first style is 1, the ninth is 9.
    unsigned id = 1;
    for (const ParticleStyle& style : styles)
        particleSystem->registerParticleStyle(id++, style);
}

void Level::startMusic()
{
    Audio& audio = context->engine->getAudio();
    // An empty music file stops the music that plays.
    if (!musicFile.empty())
        audio.playMusic(musicFile, false, 1, 1);
    else
        audio.stopMusic(1);
}

// ---------------------------------------------------------------------------
// Bounds of what the level shows

std::string Level::cut(const std::string& text, unsigned length)
{
    // The cut is by bytes. Only the first cut is logged, as admission.firstCut decides.
    if (text.size() <= length) return text;
    if (admission.firstCut(LevelAdmission::LongTexts)) {
        context->logger->warning(filename + ": Text l\xE4nger als " + std::to_string(length) +
                                     " Zeichen, gek\xFC"
                                     "rzt",
                                 __FILE_NAME__, __LINE__);
    }
    return text.substr(0, length);
}

SimpleEmitter* Level::createEmitter()
{
    if (headless || !particleSystem || !acceptsAdditions("Partikel-Emitter")) return nullptr;
    // take checks the held count against the bound and also spends the tick's budget.
    if (!admission.take(LevelAdmission::Emitters, particleSystem->getNumEmitters())) return nullptr;
    return particleSystem->createSimpleEmitter();
}

std::size_t Level::roomForEmitters(std::size_t wanted)
{
    if (headless || !particleSystem || !acceptsAdditions("Partikel-Emitter")) return 0;
    // Holds back a tick's worth of emitters for the effects that follow. With room 1500, 500 are
    // left: a wish for 600 gets 500 and is recorded as refused.
    const std::size_t room = admission.heldRoom(LevelAdmission::Emitters, particleSystem->getNumEmitters());
    const std::size_t reserve = context->limits.emittersPerTick;
    const std::size_t left = room > reserve ? room - reserve : 0;
    if (wanted <= left) return wanted;
    admission.refuse(LevelAdmission::Emitters);
    return left;
}

SimpleEmitter* Level::createHeldEmitter()
{
    // Checks only the held bound, neither the tick's budget nor acceptsAdditions.
    if (headless || !particleSystem ||
        admission.heldRoom(LevelAdmission::Emitters, particleSystem->getNumEmitters()) == 0)
        return nullptr;
    return particleSystem->createSimpleEmitter();
}

// ---------------------------------------------------------------------------
// Floating texts

void Level::addText(const std::string& text, const Vec2f& position, const Vec4f& colour, float scale,
                    float lifetime)
{
    if (headless || !acceptsAdditions("Texte")) return;
    const LevelLimits& limits = context->limits;
    // Waiting texts count as held, so a queue cannot grow past the bound.
    const std::size_t held = floatingTexts.size() + waitingTexts.size();
    if (admission.heldRoom(LevelAdmission::Texts, held) == 0) {
        admission.refuse(LevelAdmission::Texts);
        return;
    }
    std::string shown = cut(text, limits.textLength);
    // The total includes the new text after its cut, and a text that would pass the bound is left
    // out whole.
    std::size_t characters = shown.size();
    for (const FloatingText& kept : floatingTexts)
        characters += kept.text.size();
    for (const FloatingText& kept : waitingTexts)
        characters += kept.text.size();
    if (characters > limits.textCharacters) {
        if (admission.firstCut(LevelAdmission::TextCharacters)) {
            context->logger->warning(filename + ": zu viele Zeichen in schwebenden Texten (h\xF6"
                                                "chstens " +
                                         std::to_string(limits.textCharacters) + "), Text ausgelassen",
                                     __FILE_NAME__, __LINE__);
        }
        return;
    }
    const Vec2f g = getGravity();
    // The angle turns the text so it rises against gravity (see updateTexts).
    FloatingText floating{std::move(shown), position, colour, scale, std::atan2(-g.x(), g.y()), lifetime};
    // Past the tick's bound, and behind those that wait, it rises later.
    if (waitingTexts.empty() && admission.tickRoom(LevelAdmission::Texts) > 0)
        showText(std::move(floating));
    else
        waitingTexts.push_back(std::move(floating));
}

void Level::showText(FloatingText text)
{
    // Counts toward the tick's budget, for waiting texts too when shown later.
    admission.made(LevelAdmission::Texts, 1);
    floatingTexts.push_back(std::move(text));
}

void Level::showScoreText(int points, const Vec2f& position, bool showEach)
{
    // FLT_MAX in x marks "no position". pendingPenalty is left as it is.
    if (points == 0 || timeAttack || position.x() == FLT_MAX) return;

    // One draw after the other: the order of the random numbers is part of
    // what a replay of the same seed shows.
    const Vec2f direction = randVec2fDir();
    const Vec2f at = position + direction * randFloat(0, 3);
    const long long amount = points;

    if (amount > 0) {
        const float r = randFloat(0, 0.25f);
        const float g = randFloat(0.75f, 1);
        const float b = randFloat(0, 0.25f);
        addText("+" + std::to_string(amount), at, Vec4f(r, g, b, 1), scoreTextScale(amount), 1.5f);
        // A gain drops the collected small costs.
        pendingPenalty = 0;
        return;
    }

    if (showEach) {
        const float r = randFloat(0.75f, 1);
        const float g = randFloat(0, 0.25f);
        const float b = randFloat(0, 0.25f);
        addText("-" + std::to_string(-amount), at, Vec4f(r, g, b, 1), scoreTextScale(-amount), 1.5f);
        return;
    }

    // Small costs (repairs, fuel) are collected and shown in steps of 250, so
    // that a garage does not bury the ship in texts.
    const long long pending =
        std::min<long long>(static_cast<long long>(pendingPenalty) - amount, std::numeric_limits<int>::max());
    pendingPenalty = static_cast<int>(pending);
    if (pending >= 250) {
        const float r = randFloat(0.75f, 1);
        const float g = randFloat(0, 0.25f);
        const float b = randFloat(0, 0.25f);
        addText("-250", at, Vec4f(r, g, b, 1), scoreTextScale(pending), 1.5f);
        pendingPenalty -= 250;
    }
}

void Level::updateTexts(float dt)
{
    for (auto text = floatingTexts.begin(); text != floatingTexts.end();) {
        // With gravity (0, -10) the angle is π, d is (0, -1), and the text drifts upward at 7.5
        // per second while swaying sideways along p.
        const Vec2f d(std::sin(-text->angle), std::cos(-text->angle));
        const Vec2f p(-d.y(), d.x());
        const Vec2f velocity = p * (2.5f * std::sin(7.5f * text->remainingLife)) - d * 7.5f;
        text->position += velocity * dt;
        // Texts grow 0.5 per second and are removed once their life falls below zero.
        text->scale += 0.5f * dt;
        text->remainingLife -= dt;
        if (text->remainingLife < 0)
            text = floatingTexts.erase(text);
        else
            ++text;
    }
}

void Level::renderTexts()
{
    Font* font = context->scoreFont.get();
    if (!font) return;
    const FontStyle style;
    for (const FloatingText& text : floatingTexts) {
        Vec4f c = text.colour;
        // The text fades over its last second.
        c.a() *= std::min(1.0f, text.remainingLife);
        glPushMatrix();
        glTranslatef(text.position.x(), text.position.y(), 0);
        glRotatef(text.angle * degreesPerRadian, 0, 0, 1);
        // A black copy 1.1 times larger at half alpha is drawn first, behind the text.
        font->print(text.text, text.scale * 1.1f, Vec4f(0, 0, 0, c.a() * 0.5f), FontAlignment::CENTER_X,
                    style, true);
        font->print(text.text, text.scale, c, FontAlignment::CENTER_X, style, true);
        glPopMatrix();
    }
}

// ---------------------------------------------------------------------------
// Phone messages

void Level::addSMS(const std::string& sender, const std::string& text)
{
    if (headless || !acceptsAdditions("Nachrichten")) return;
    const LevelLimits& limits = context->limits;
    // Waiting messages count as held.
    if (admission.heldRoom(LevelAdmission::Messages, phoneMessages.size() + waitingMessages.size()) == 0) {
        admission.refuse(LevelAdmission::Messages);
        return;
    }
    PhoneMessage message;
    message.sender = cut(sender, limits.messageLength);
    const std::string body = cut(text, limits.messageLength);
    // Without the phone font the text stays as it is; nothing draws it.
    if (Font* font = context->mobileFont.get())
        message.text = font->adjustText(body, FontStyle(), phoneWrapWidth);
    else
        message.text = body;

    message.pageStarts.push_back(0);
    unsigned lines = 0;
    // A page starts after every sixth newline. A newline as the last character starts no page.
    // Thirteen lines make three pages.
    for (std::size_t i = 0; i + 1 < message.text.size(); ++i) {
        if (message.text[i] != '\n') continue;
        if (++lines == linesPerPage) {
            message.pageStarts.push_back(static_cast<unsigned>(i + 1));
            lines = 0;
        }
    }
    // Six seconds a page plus three: three pages last 21 seconds.
    message.duration = static_cast<float>(message.pageStarts.size()) * secondsPerPage + 3;
    // The phone shows one message at a time: one that waits for the next
    // tick is shown as it would have been, after those before it.
    if (waitingMessages.empty() && admission.tickRoom(LevelAdmission::Messages) > 0) {
        admission.made(LevelAdmission::Messages, 1);
        phoneMessages.push_back(std::move(message));
    } else {
        waitingMessages.push_back(std::move(message));
    }
}

void Level::updatePhone(float dt)
{
    // -1 means no message shows. A new message starts on the next update with the sound; the
    // finished one is dropped and the next waits one more update.
    if (phoneClock != -1) {
        phoneClock += dt;
        if (phoneMessages.empty() || phoneClock >= phoneMessages.front().duration) {
            phoneClock = -1;
            if (!phoneMessages.empty()) phoneMessages.pop_front();
        }
    } else if (!phoneMessages.empty()) {
        phoneClock = 0;
        context->engine->getAudio().playSound("data\\sms.ogg", "SFX", "Sample", "2D", 0.7f,
                                              randFloat(0.95f, 1.05f));
    }
}

void Level::renderPhone()
{
    if (phoneClock == -1 || phoneMessages.empty()) return;
    const PhoneMessage& message = phoneMessages.front();
    const float c = phoneClock;
    const float D = message.duration;
    const unsigned pages = static_cast<unsigned>(message.pageStarts.size());

    // Pages turn every six seconds after the first two: at c = 9 the page is 1, clamped to the
    // last page.
    const float pageClock = std::trunc((c - 2) / secondsPerPage);
    const unsigned page = pageClock <= 0 ? 0u : std::min(static_cast<unsigned>(pageClock), pages - 1);

    Vec2f position(0, 2.5f);
    float rotation = 0;
    // The phone slides in from (-6, 18), turned 25 degrees, in its first second, and out the same
    // way in its last.
    if (c < 1 || c > D - 1) {
        const float u = c < 1 ? 1 - c : c - (D - 1);
        position = Vec2f(-6, 18) * u + Vec2f(0, 2.5f) * (1 - u);
        rotation = 25 * u;
    }
    // It shakes as it arrives and again from 1.25 to 2.25 seconds.
    if (c < 1 || (c > 1.25f && c < 2.25f)) {
        const Vec2f direction = randVec2fDir();
        position += direction * randFloat(0, 0.025f);
    }

    glPushMatrix();
    glTranslatef(position.x() - 24, position.y(), 0);
    glScalef(9.6f, 9.6f, 1);
    glRotatef(rotation, 0, 0, 1);

    video->setTexture(phoneTexture);
    glColor4fv(white.data());
    glBegin(GL_QUADS);
    glTexCoord2i(0, 0);
    glVertex2f(0, 0);
    glTexCoord2i(256, 0);
    glVertex2f(1, 0);
    glTexCoord2i(256, 512);
    glVertex2f(1, 2);
    glTexCoord2i(0, 512);
    glVertex2f(0, 2);
    glEnd();

    if (Font* font = context->mobileFont.get()) {
        glPushMatrix();
        glTranslatef(0.390625f, 0.703125f, 0);
        font->print(message.sender, phoneTextSize, phoneTextColour, 0, FontStyle(), true);
        glPopMatrix();

        // After 3 seconds each page is blank for its first quarter second, a blink between pages.
        // It stays shown through the last second.
        const bool pageShown =
            (c > 0.9f && c < 3) || (c >= 3 && std::fmod(c - 2, secondsPerPage) > 0.25f) || c > D - 1;
        if (pageShown) {
            const unsigned from = message.pageStarts[page];
            const std::size_t to = page + 1 < pages ? message.pageStarts[page + 1] : message.text.size();
            // Kept between frames so that showing a page allocates nothing
            // once the longest page has been shown.
            static std::string pageText;
            pageText.assign(message.text, from, to - from);
            FontStyle style;
            style.lineSpacing = -4;
            glPushMatrix();
            glTranslatef(0.234375f, 0.80078125f, 0);
            font->print(pageText, phoneTextSize, phoneTextColour, 0, style, true);
            glPopMatrix();
        }
    }
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// The world render

void Level::updateVisibility()
{
    // Rebuilt every frame from idMap, so drawing follows the id order.
    visibleObjects.clear();
    for (const auto& entry : idMap) {
        GameObject* object = entry.second;
        if (!object->isVisible()) continue;
        const float radius = object->getBoundingRadius();
        // -FLT_MAX marks an object never drawn. Another negative radius selects the box test.
        if (radius == -FLT_MAX) continue;
        const Mat33f transform = object->getTransform();
        const bool visible =
            radius >= 0
                ? video->isCircleVisible(object->getBoundingCenter(), radius, transform)
                : video->isRectVisible(object->getBoundingBoxMin(), object->getBoundingBoxMax(), transform);
        if (visible) visibleObjects.push_back(object);
    }
}

void Level::renderPass(const Vec4f& colour, int pass)
{
    for (GameObject* object : visibleObjects) {
        // Texture and colour are set again for each object, as an object's render may change them.
        // renderColour gives it the pass colour.
        video->setTexture(spritesTexture);
        glColor4fv(colour.data());
        renderColour = colour;
        object->render(pass);
    }
}

void Level::renderShapes()
{
    // Debug outlines in red, untextured.
    video->setTexture(BasicResourceHandle<Texture>());
    glColor4f(1, 0, 0, 0.75f);
    for (const LevelShape& shape : getShapes()) {
        glBegin(GL_LINE_LOOP);
        if (shape.kind == LevelShape::Circle) {
            // The centre is part of the shape, not of its frame.
            const Vec2f centre(shape.a, shape.b);
            // Steps of 0.25 up to 6.283 give 26 points around the circle.
            for (float a = 0; a < 6.283f; a += 0.25f) {
                const Vec2f p =
                    shape.transform * (centre + Vec2f(shape.c * std::sin(a), shape.c * std::cos(a)));
                glVertex2f(p.x(), p.y());
            }
        } else {
            const Vec2f corners[] = {Vec2f(shape.a, shape.b), Vec2f(shape.c, shape.b),
                                     Vec2f(shape.c, shape.d), Vec2f(shape.a, shape.d)};
            for (const Vec2f& corner : corners) {
                const Vec2f p = shape.transform * corner;
                glVertex2f(p.x(), p.y());
            }
        }
        glEnd();
    }
}

void Level::render()
{
    // Nothing is drawn without a display.
    if (headless) return;

    video->setupCamera(cameraPosition, cameraAngle, cameraZoom);

    // What the tick needs of this view (the mouse in world coordinates) is
    // computed from these, never from whatever GL holds during the tick.
    glGetDoublev(GL_PROJECTION_MATRIX, savedView.projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, savedView.modelview);
    glGetIntegerv(GL_VIEWPORT, savedView.viewport);
    savedView.windowHeight = video->getResolution().y();
    savedView.valid = true;

    // The background is drawn without blending, before any object.
    video->setTexture(backgroundTexture);
    video->setupAlphaBlending(false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4fv(white.data());
    glBegin(GL_QUADS);
    glTexCoord2i(0, 0);
    glVertex2f(-400, -400);
    glTexCoord2i(25600, 0);
    glVertex2f(400, -400);
    glTexCoord2i(25600, 25600);
    glVertex2f(400, 400);
    glTexCoord2i(0, 25600);
    glVertex2f(-400, 400);
    glEnd();
    video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    {
        ProfileScope scope(visibilitySection);
        updateVisibility();
    }

    {
        ProfileScope scope(objectsSection);
        // Passes 0 to 2 in white come first. Pass 3 is the shadow, drawn black at each offset.
        for (int pass = 0; pass <= 2; ++pass)
            renderPass(white, pass);

        static const Vec2f offsets[] = {Vec2f(0.15f, 0.15f), Vec2f(0.1f, 0.2f), Vec2f(0.2f, 0.1f)};
        const Vec2f* first = offsets;
        int count = 0;
        float alpha = 0;
        const unsigned quality = context->settings ? context->settings->getShadowQuality() : 0;
        // Quality 1 draws one shadow at 0.4, quality 2 the last two offsets at 0.25, quality 3 all
        // three at 0.15. Any other value draws none.
        switch (quality) {
        case 1:
            count = 1;
            alpha = 0.4f;
            break;
        case 2:
            first = offsets + 1;
            count = 2;
            alpha = 0.25f;
            break;
        case 3:
            count = 3;
            alpha = 0.15f;
            break;
        default:
            break;
        }
        for (int i = 0; i < count; ++i) {
            glPushMatrix();
            glTranslatef(first[i].x(), first[i].y(), 0);
            renderPass(Vec4f(0, 0, 0, alpha), 3);
            glPopMatrix();
        }

        for (int pass = 4; pass <= 6; ++pass)
            renderPass(white, pass);
        // Bit 1 draws the shape outlines, bit 2 pass 8.
        if (debugFlags & 1) renderShapes();
        if (debugFlags & 2) renderPass(white, 8);
        renderTexts();
    }

    {
        ProfileScope scope(particlesSection);
        if (particleSystem) particleSystem->render(true, false);
    }
    {
        ProfileScope scope(objectsSection);
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        renderPass(white, 7);
    }
    {
        ProfileScope scope(particlesSection);
        if (particleSystem) particleSystem->render(false, true);
    }

    const float t = targetGoneClock;
    // A flash added on top, growing with the clock, with red four and green two times blue.
    if (t > 0) {
        video->setTexture(BasicResourceHandle<Texture>());
        video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
        video->drawFullScreenQuad(Vec4f(4 * t, 2 * t, t, t), Vec2i(0, 0), Vec2i(0, 0));
    }

    float f = fadeClock;
    // After the player is gone, the fade runs backward from 3. x is about 0.1 at f = 0 and 0.6 at
    // f = 0.125. From f = 1.125, floor(8f) + 1 is at least 10 and x at least 1, so nothing is
    // drawn. The quad multiplies the screen by x.
    if (f < 3 || playerGoneClock > 0) {
        if (f >= 3) f = std::max(0.0f, 3 - playerGoneClock);
        const float x = randFloat(0, 0.01f) + 1.1f - 1 / (std::floor(8 * f) + 1);
        if (x < 1) {
            video->setTexture(BasicResourceHandle<Texture>());
            video->setupAlphaBlending(true, GL_ZERO, GL_SRC_COLOR);
            video->drawFullScreenQuad(Vec4f(x, x, x + 0.05f, 1), Vec2i(0, 0), Vec2i(256, 256));
        }
    }

    // Leaves the standard blending and an identity modelview for the overlay.
    video->setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Level::renderOverlay()
{
    if (headless) return;
    // A fixed 48 by 36 view centred on the origin, whatever the camera.
    video->setupProjection(Vec2f(-24, -18), Vec2f(24, 18));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    renderPhone();
    renderScriptObjects();
}

void Level::renderScriptObjects()
{
    // Past the bound the rest are left out, in set order; one WARNING when
    // the cut begins, not one every frame it lasts.
    const unsigned bound = context->limits.countersShown;
    unsigned shown = 0;
    bool cut = false;
    for (ScriptObject* object : scriptObjects) {
        if (!object->isShown()) continue;
        if (shown == bound) {
            cut = true;
            break;
        }
        ++shown;
        object->render();
    }
    // countersCut holds whether the last frame cut, so the warning comes once at each start of a
    // cut.
    if (cut && !countersCut)
        context->logger->warning(filename + ": zu viele angezeigte Z\xE4hler (h\xF6"
                                            "chstens " +
                                     std::to_string(bound) + "), die \xFC"
                                                             "brigen werden nicht gezeigt",
                                 __FILE_NAME__, __LINE__);
    countersCut = cut;
}

bool Level::screenToWorld(const Vec2i& pixel, Vec2f& world) const
{
    // False until render has saved a view.
    if (!savedView.valid) return false;
    // Pure arithmetic on the saved matrices: gluUnProject reads no GL state.
    GLdouble x = 0, y = 0, z = 0;
    // Window rows count down, GL's up, so y is flipped against the window height.
    if (gluUnProject(pixel.x(), savedView.windowHeight - pixel.y(), 1, savedView.modelview,
                     savedView.projection, savedView.viewport, &x, &y, &z) != GL_TRUE)
        return false;
    world = Vec2f(static_cast<float>(x), static_cast<float>(y));
    return true;
}
