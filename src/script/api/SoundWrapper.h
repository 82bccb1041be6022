#pragma once

#include "BasicResourceHandle.h"
#include "Sound.h"

#include <luabind/scope.hpp>

class SoundInstanceWrapper;

// What a script holds of a loaded sound (Lua class "Sound"): a counted
// reference, so the sound stays loaded while the script keeps it. Lua owns
// the wrapper.
class SoundWrapper
{
public:
    explicit SoundWrapper(const BasicResourceHandle<Sound>& sound);

    float getDefaultMinDistance() const;
    void setDefaultMinDistance(float distance);
    float getDefaultMaxDistance() const;
    void setDefaultMaxDistance(float distance);
    float getInstanceCreationInterval() const;
    void setInstanceCreationInterval(float seconds);
    unsigned getMaxPlayingInstances() const;
    void setMaxPlayingInstances(unsigned count);

    // A new paused instance, or null when the sound gives none. Forced, the
    // sound's creation interval and instance limit do not apply.
    SoundInstanceWrapper* createInstance(bool force) const;

private:
    BasicResourceHandle<Sound> sound;
};

namespace ScriptApi {

// The class "Sound".
luabind::scope bindSound();

} // namespace ScriptApi
