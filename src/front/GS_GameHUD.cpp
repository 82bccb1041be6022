/*
 * Draws the game screen's overlays: the F1 visibility grid in the level's view, and the F2 debug
 * text and the heads-up panel in a 48 x 36 screen projection. Each render method first loads
 * identity into the modelview matrix, so none depends on a matrix left by another. The helpers in
 * the anonymous namespace wrap font printing and pick the status face. renderHUD reads GS_Game's
 * per-frame values (displayedHealth, displayedFuel, playClock, countdown, countdownTime,
 * shakeOffset, paused) with the level's player ship and "target" object. It draws panel, face,
 * fuel gauge, weapons, LCD line, countdown and pause in that order, later layers over earlier
 * ones.
 */
#include "GS_Game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>

#include "Armed.h"
#include "Font.h"
#include "FontAlignment.h"
#include "FontStyle.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "Obj_Player.h"
#include "Obj_PlayerGhost.h"
#include "ParticleSystem.h"
#include "Profiler.h"
#include "Texture.h"
#include "Video.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

// Both axes centred, for the countdown and pause texts placed at the screen centre (24, 18).
constexpr unsigned centred = FontAlignment::CENTER_X | FontAlignment::CENTER_Y;

void print(const BasicResourceHandle<Font>& font, const std::string& text, float size, const Vec4f& colour,
           unsigned alignment = 0)
{
    // A null font handle or empty text draws nothing, so callers may pass either.
    if (font && !text.empty()) font->print(text, size, colour, alignment, FontStyle(), true, 0);
}

// Like print, but shrunk where the text at that size would be wider than
// maxWidth world units: the F2 overlay's tables are laid out in characters,
// and at a 4:3 screen the profiler's columns would run past its right edge.
void printWithin(const BasicResourceHandle<Font>& font, const std::string& text, float size,
                 const Vec4f& colour, float maxWidth)
{
    if (!font || text.empty()) return;
    Vec2i pixels(0, 0);
    font->prepareText(text, FontStyle(), true, 0, &pixels, nullptr, nullptr);
    // prepareText measures in pixels and getScaling turns that into world units at this size: a
    // text 1000 pixels wide at a scaling of 0.06 is 60 units, so with maxWidth 46 a size of 0.8
    // becomes 0.8 * 46 / 60, about 0.61.
    const float width = static_cast<float>(pixels.x()) * font->getScaling(size);
    if (width > maxWidth && width > 0) size *= maxWidth / width;
    font->print(text, size, colour, 0, FontStyle(), true, 0);
}

// The text right-aligned in a field of width characters.
std::string rightAligned(const std::string& text, int width)
{
    // Text that already fills the field comes back whole, never cut: "42" in a field of 5 becomes
    // "   42".
    return text.size() >= static_cast<std::size_t>(width) ? text
                                                          : std::string(width - text.size(), ' ') + text;
}

// The face of the status display: 0 (healthy) to 5 (nearly dead), 6 dead,
// 7 the level target is gone. Health above the maximum (power-ups heal past
// it) still shows the healthiest face rather than one beside the sheet.
int statusFace(bool targetExists, float displayedHealth)
{
    if (!targetExists) return 7;
    // The negated comparison also sends NaN health to the dead face.
    if (!(displayedHealth > 0)) return 6;
    // Health 0 to 100 maps to 0 to 5 in steps of 20, rounded: 50 gives 2.5 + 0.5 = 3 and face 2, 9
    // gives 0.95, truncated to 0 and face 5, and 150 gives 8, clamped to 5 and face 0.
    const float step = std::min(5.0f, std::max(0.0f, std::trunc(displayedHealth * 0.01f * 5 + 0.5f)));
    return 5 - static_cast<int>(step);
}

} // namespace

// F1, drawn in the level's view.
void GS_Game::renderVisibilityGrid()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    video.setTexture(BasicResourceHandle<Texture>());
    // An untextured 75% black quad over -24..24 by -18..18 under identity darkens the view so the
    // red points stand out.
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_QUADS);
    glVertex2f(-24, -18);
    glVertex2f(24, -18);
    glVertex2f(24, 18);
    glVertex2f(-24, 18);
    glEnd();

    // The camera matrix is loaded before the matrices are read back, so that gluUnProject maps
    // window pixels to level coordinates.
    glLoadMatrixf(video.getCameraMatrix().data());
    GLdouble modelview[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    const Vec2i& window = video.getResolution();
    glColor4f(1, 0, 0, 1);
    glBegin(GL_POINTS);
    for (int x = 0; x < window.x(); x += 4) {
        // Every fourth column and row, odd columns shifted by two rows: x 0 tests y 0, 4, 8, and x
        // 4 tests y 2, 6, 10.
        for (int y = (x / 4) % 2 == 0 ? 0 : 2; y < window.y(); y += 4) {
            GLdouble wx = 0, wy = 0, wz = 0;
            // Unprojected at window depth 1; a pixel that fails to unproject is skipped.
            if (gluUnProject(x, y, 1, modelview, projection, viewport, &wx, &wy, &wz) != GL_TRUE) continue;
            const Vec2f point(static_cast<float>(wx), static_cast<float>(wy));
            if (level->castRay(point, Vec2f(0.0f, 0.0f), 0, -1, -1)) glVertex2f(point.x(), point.y());
        }
    }
    glEnd();
}

// F2, in the 48 x 36 screen projection.
void GS_Game::renderDebugInfo()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    video.setTexture(BasicResourceHandle<Texture>());
    glColor4f(0, 0, 0, 0.5f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(48, 0);
    glVertex2f(48, 24);
    glVertex2f(0, 24);
    glEnd();
    // One unit of margin from the backdrop's corner.
    glTranslatef(1, 1, 0);

    const Vec4f colour(0.25f, 0.9f, 0.25f, 0.9f);
    std::ostringstream text;
    text << std::fixed << std::setprecision(3);
    // The total object count, with the visible count in parentheses.
    text << "Objekte:                " << level->getObjects().size() << " (" << level->getNumVisibleObjects()
         << ")\n";
    const ParticleSystem* particles = level->getParticleSystem();
    // Without a particle system both particle lines read 0.
    text << "Partikel:               " << (particles ? particles->getNumParticles() : 0) << "\n";
    text << "Partikel-Emitter:       " << (particles ? particles->getNumEmitters() : 0) << "\n";
    text << "Frame-Dauer:            " << video.getLastFrameDuration() * 1000 << " ms\n";
    const Vec2f& camera = level->getCameraPosition();
    text << "Kameraposition:         " << camera.x() << ", " << camera.y() << "\n";
    // The player lines appear only while an object named "player" exists.
    if (const GameObject* player = level->getObject("player")) {
        const Vec2f position = player->getPosition();
        text << "Spielerposition:        " << position.x() << ", " << position.y() << "\n";
        text << "Spielergeschwindigkeit: " << player->getVelocity().length() << " k/s\n";
    }
    // Only flash is printed at ten decimals; the other values above use three.
    text << std::setprecision(10) << "Motion-Blurring:        " << flash << "\n";
    text << "\n\n\n\n\n" << Profiler::inst().getStatistics();
    // One unit of margin on either side of the 48 units wide screen.
    printWithin(context->fixedFont, text.str(), 0.8f, colour, 46);

    // The visible-object table starts 18 units further right, and its maxWidth of 28 ends it at 1
    // + 18 + 28 = 47, one unit inside the right edge.
    glTranslatef(18, 0, 0);
    std::string visible = "Sichtbare Objekte:\n";
    int column = 0;
    for (const GameObject* object : level->getVisibleObjects()) {
        std::string entry = object->getId() + " (" + object->getType() + ")";
        // Entries are padded to 30 characters so that four per row form columns; longer entries
        // are not cut and widen their row, which printWithin then shrinks.
        if (entry.size() < 30) entry.resize(30, ' ');
        visible += entry;
        if (++column % 4 == 0) visible += "\n";
    }
    printWithin(context->fixedFont, visible, 0.5f, colour, 28);
}

// In the 48 x 36 screen projection.
void GS_Game::renderHUD()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Standard alpha blending for every layer of the HUD.
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Vec4f white(1.0f, 1.0f, 1.0f, 1.0f);

    // The panel.
    video.setTexture(hudTexture);
    glColor4fv(white.data());
    glBegin(GL_QUADS);
    glTexCoord2i(0, 1);
    // The panel spans the full width and y 27 to 36, the last 9 of the 36 units.
    glVertex2f(0, 27);
    glTexCoord2i(1024, 1);
    glVertex2f(48, 27);
    glTexCoord2i(1024, 256);
    glVertex2f(48, 36);
    glTexCoord2i(0, 256);
    glVertex2f(0, 36);
    glEnd();

    // The status face.
    const GameObject* target = level->getObject("target");
    const int face = statusFace(target != nullptr, displayedHealth);
    // playClock is in milliseconds; t is seconds. Faces 4 and 5 pulse around a scale of 3, by 0.1
    // at 15 radians a second and by 0.15 at 20.
    const float t = playClock / 1000.0f;
    float scale = 3;
    if (face == 4) scale = 3 + 0.1f * std::sin(15 * t);
    if (face == 5) scale = 3 + 0.15f * std::sin(20 * t);
    video.setTexture(iconsTexture);
    glPushMatrix();
    glTranslatef(16.5f + shakeOffset.x(), 34 + shakeOffset.y(), 0);
    glScalef(scale, scale, 1);
    // Face n is the 64-pixel cell at x 64 * n of the sheet's row at y 192; face 7 is at x 448.
    video.drawSprite(Vec2i(64 * face, 192), Vec2i(64, 64), Vec2f(1.0f, 1.0f));
    glPopMatrix();

    Obj_Player* player = level->getPlayerShip();
    if (player) {
        // The fuel gauge: the needle swings from -60 degrees (empty) to +60
        // degrees (full) about its hub below the dial.
        glPushMatrix();
        glTranslatef(21.75f, 33.5f, 0);
        glScalef(0.7f, 0.7f, 1);
        glPushMatrix();
        // The dial's 9 x 4.5 scale is pushed and popped so it does not reach the needle.
        glScalef(9, 4.5f, 1);
        video.drawSprite(Vec2i(0, 64), Vec2i(192, 96), Vec2f(1.0f, 1.0f));
        glPopMatrix();
        glTranslatef(0, 1.25f, 0);
        // Shifting by 1.6 before the rotation and back after it puts the needle's pivot 1.6 units
        // from the sprite's centre rather than at the centre.
        glTranslatef(0, 1.6f, 0);
        // Fuel 0 gives -60 degrees, 50 gives 0 and 100 gives +60.
        glRotatef((displayedFuel * 0.01f - 0.5f) * 120, 0, 0, 1);
        glTranslatef(0, -1.6f, 0);
        glScalef(3, 6, 1);
        video.drawSprite(Vec2i(192, 64), Vec2i(64, 128), Vec2f(1.0f, 1.0f));
        glPopMatrix();

        // The first four weapons in a slightly bent row.
        glPushMatrix();
        glTranslatef(27, 33.85f, 0);
        glScalef(3, 3, 1);
        const WeaponSlot* slots = player->getWeaponSlots();
        // Reads four entries from getWeaponSlots.
        for (int i = 0; i < 4; ++i) {
            const WeaponSlot& slot = slots[i];
            // Set again on every pass, since the previous pass may have printed an ammo count with
            // a font.
            video.setTexture(iconsTexture);
            if (slot.configured && slot.ammo != 0) {
                // The selected weapon is opaque and the others half transparent.
                const float alpha = player->getWeapon() == i ? 1.0f : 0.5f;
                glColor4f(1, 1, 1, alpha);
                video.drawSprite(Vec2i(64 * i, 0), Vec2i(64, 64), Vec2f(1.0f, 1.0f));
                if (slot.ammo != WeaponSlot::unlimitedAmmo) {
                    glPushMatrix();
                    // Hanging from the tile's lower edge.
                    glTranslatef(-0.25f, 0.5f, 0);
                    print(context->textFont, std::to_string(slot.ammo), 0.25f,
                          Vec4f(0.05f, 0.05f, 0.1f, alpha));
                    glPopMatrix();
                }
            } else {
                glColor4f(1, 1, 1, 0.25f);
                // An unconfigured slot or one out of ammo shows the empty tile at a quarter alpha.
                video.drawSprite(Vec2i(448, 0), Vec2i(64, 64), Vec2f(1.0f, 1.0f));
            }
            // Each step is 1.05 tile widths (3.15 units at the scale of 3) and a turn of -1.75
            // degrees, accumulated, so the fourth tile is turned -5.25 degrees.
            glTranslatef(1.05f, -0.05f, 0);
            glRotatef(-1.75f, 0, 0, 1);
        }
        glPopMatrix();
    }

    // The LCD line: the race time, the score or a warning.
    std::string line;
    const Obj_PlayerGhost* ghost = getReplayGhost();
    if (countdown) {
        // Both countdown lines come to 18 characters: "GHOST: " plus 11 and "TIME: " plus 12. The
        // ghost's time shows while more than one second of countdown remains.
        if (countdownTime > 1 && ghost && !ghost->isEmpty())
            line = "GHOST: " + rightAligned(formatTime(ghost->getTime()), 11);
        else
            line = "TIME: " + rightAligned(formatTime(level->getRaceTime()), 12);
    } else if (player) {
        // s counts seconds and q quarter seconds. Low armour takes seconds 0, 3, 6 and low fuel
        // seconds 2, 5, 8, so the two never share a second. Within such a second the word shows on
        // odd quarters and is blank on even ones, flashing twice.
        const unsigned s = playClock / 1000;
        const unsigned q = playClock / 250;
        if (player->getHealth() <= 10 && s % 3 == 0)
            line = q % 2 == 1 ? "ARMOR LOW" : "";
        else if (player->getFuel() <= 10 && (s + 1) % 3 == 0)
            line = q % 2 == 1 ? "FUEL LOW" : "";
        else
            line = "SCORE: " + rightAligned(std::to_string(player->getScore()), 10);
    } else {
        // With no player ship and no countdown, the level's result is shown as the score.
        line = "SCORE: " + rightAligned(std::to_string(level->getResult()), 10);
    }
    // Without a player ship this override applies on odd seconds even during the countdown, in a
    // field of 16.
    if (!player && (playClock / 1000) % 2 == 1)
        line = rightAligned(target ? "MATH ERROR" : "LEVEL FINISHED", 16);
    glPushMatrix();
    glTranslatef(39.4f, 32.55f, 0);
    glRotatef(-5, 0, 0, 1);
    print(context->lcdFont, line, 0.65f, Vec4f(0.05f, 0.05f, 0.1f, 0.9f));
    glPopMatrix();

    // The start countdown; a restart shows only "GO!".
    if (countdown && countdownTime > 0 && countdownTime <= 4) {
        const float time = countdownTime;
        // n is the whole seconds left, f the fraction and a the progress from 0 at 4 seconds to 1
        // at 0. At time 2.25: n 2, f 0.25, a 0.4375, size 20 - 2 - 1 = 17 and alpha f * f =
        // 0.0625, so each number starts large and opaque and shrinks and fades.
        const int n = static_cast<int>(time);
        const float f = time - std::floor(time);
        const float a = (4 - time) / 4;
        std::string text;
        // For n of 1 to 3 with startCount nonzero the text stays empty, and print draws nothing.
        if (n == 0)
            text = "GO!";
        else if (startCount == 0)
            text = std::to_string(n);
        float size = 20 - n - 4 * f;
        // "GO!" wobbles its size by up to 2.
        if (n == 0) size += 2 * std::sin(20 * f);
        glPushMatrix();
        glTranslatef(24, 18, 0);
        // A black shadow at 1.1 times the size and half the alpha, drawn first so the text lies
        // over it.
        print(context->bigFont, text, 1.1f * size, Vec4f(0, 0, 0, f * f / 2), centred);
        print(context->bigFont, text, size, Vec4f(1 - 0.75f * a, (1 + a) / 2, 0.1f, f * f), centred);
        glPopMatrix();
    }

    if (paused) {
        glPushMatrix();
        glTranslatef(24, 18, 0);
        // A larger half-transparent black copy drawn first serves as the shadow.
        print(context->scoreFont, "Pause", 4.5f, Vec4f(0, 0, 0, 0.5f), centred);
        print(context->scoreFont, "Pause", 4, Vec4f(0.5f, 1, 0.25f, 1), centred);
        glPopMatrix();
    }
}
