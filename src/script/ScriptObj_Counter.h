#pragma once

#include <string>

#include "ScriptObject.h"
#include "Vec.h"

#include <luabind/object.hpp>

// A script's timer ("Counter" in Lua): counts up from 0 to its duration, or
// down from its duration to 0, calls onElapsed once when it runs out, beeps
// in its last numBeeps seconds and shows its time on the screen.
class ScriptObj_Counter : public ScriptObject
{
public:
    // displayMode: 0 hidden, 1 "mm:ss", 2 "mm:ss.hh" (anything else hidden).
    // direction: > 0 counts up, < 0 down, 0 stands still.
    ScriptObj_Counter(Level& level, int displayMode, int direction, float duration,
                      const luabind::object& onElapsed);
    ~ScriptObj_Counter() override;

    std::string getType() const override { return "Counter"; }
    void update() override;
    void render() override;
    // Once killed it neither counts nor shows, whenever in the tick the kill
    // came: the level deletes it only after the next updates.
    bool isShown() const override { return !killed && (displayMode == 1 || displayMode == 2); }

    // The text that render shows for the current time and mode; empty when
    // the mode shows nothing.
    std::string getText() const;

    // Script properties. A script may revive a run-out counter by assigning
    // time, duration or direction.
    int displayMode;
    int direction;
    float duration;
    float time;
    bool paused = false;
    Vec4f color{1.0f, 1.0f, 1.0f, 1.0f};
    int numBeeps = 0;

    const luabind::object& getOnElapsed() const { return onElapsed; }
    // The function is kept on the main thread of its state, whatever thread
    // hands it over.
    void setOnElapsed(const luabind::object& function);

private:
    // Calls onElapsed, or, when the tick's script budget is spent, keeps the
    // call for the first tick that has room for it.
    void elapse();

    luabind::object onElapsed;
    int lastSecond = -1;
    bool elapsePending = false;
};
