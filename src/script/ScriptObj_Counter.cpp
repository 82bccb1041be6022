/*
 * Runs a script's counter each tick. update moves time toward its end by the tick's duration,
 * calls elapse when it crosses the end, and beeps when the whole second left changes within the
 * last numBeeps seconds. elapse sets elapsePending while the tick budget of the function's state
 * is spent, and update retries the call first on a later tick. getText turns time into minutes,
 * seconds and hundredths, and render draws that text with the score font.
 */
#include "ScriptObj_Counter.h"

#include <cmath>
#include <cstdio>

#include "Audio.h"
#include "Engine.h"
#include "Font.h"
#include "FontStyle.h"
#include "GameContext.h"
#include "Level.h"
#include "ScriptManager.h"

#include <GL/gl.h>

namespace {

// Scripts assign any number, so the time may be huge or not a number at
// all; the conversion to an integer must stay defined.
int truncateToInt(double value)
{
    // NaN fails every comparison, so this catches it as well as values at or below the lowest int:
    // NaN gives 0, and -1e10 gives the lowest int.
    if (!(value > -2147483648.0)) return value < 0 ? -2147483647 - 1 : 0; // NaN as 0
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<int>(value);
}

} // namespace

// Counting up starts at 0, otherwise at duration. The function is anchored so that it outlives the
// thread that passed it.
ScriptObj_Counter::ScriptObj_Counter(Level& level, int displayMode, int direction, float duration,
                                     const luabind::object& onElapsed)
    : ScriptObject(level), displayMode(displayMode), direction(direction), duration(duration),
      time(direction > 0 ? 0.0f : duration), onElapsed(ScriptManager::anchor(onElapsed))
{
}

ScriptObj_Counter::~ScriptObj_Counter() = default;

void ScriptObj_Counter::setOnElapsed(const luabind::object& function)
{
    onElapsed = ScriptManager::anchor(function);
}

void ScriptObj_Counter::elapse()
{
    ScriptManager& scripts = ScriptManager::inst();
    // An empty onElapsed is never held back.
    elapsePending = onElapsed.is_valid() && scripts.tickSpent(onElapsed.interpreter());
    if (!elapsePending) scripts.callFunction(onElapsed, this);
}

void ScriptObj_Counter::update()
{
    if (killed) return;
    // A call postponed by a spent budget comes before this tick's count.
    if (elapsePending) elapse();
    int s = lastSecond;
    if (!paused) {
        const float dt = context->tickDuration;
        if (direction > 0 && time < duration) {
            time += dt;
            if (time >= duration) {
                elapse();
                time = duration;
            }
            // Whole seconds left: duration 10 and time 7.4 give 2.
            s = truncateToInt(static_cast<double>(duration) - time);
        } else if (direction < 0 && time > 0) {
            time -= dt;
            if (time <= 0) {
                elapse();
                time = 0;
            }
            s = truncateToInt(time);
        }
    }

    // A lastSecond of -1 marks the first update, which never beeps. With numBeeps 3, a countdown
    // beeps as s becomes 2, 1 and 0.
    if (lastSecond != -1 && s != lastSecond && s < numBeeps)
        context->engine->getAudio().playSound("data\\beep.ogg", "SFX", "Sample", "2D", 0.8f, 1);
    lastSecond = s;
}

std::string ScriptObj_Counter::getText() const
{
    if (!isShown()) return std::string();
    // 83456 ms shows as "01:23" in mode 1 and "01:23.45" in mode 2.
    const int ms = truncateToInt(static_cast<double>(time) * 1000);
    char text[48];
    if (displayMode == 1)
        std::snprintf(text, sizeof text, "%02d:%02d", ms / 60000, ms / 1000 % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d.%02d", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
    return text;
}

void ScriptObj_Counter::render()
{
    if (!isShown()) return;
    Font* font = context->scoreFont.get();
    if (!font) return;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-12.5f, 16, 0);
    font->print(getText(), 1.5f, color, 0, FontStyle(), true);
    glPopMatrix();
}
