#pragma once

#include "BasicResourceHandle.h"
#include "Sound.h"
#include "Vec.h"

#include <luabind/scope.hpp>

class GameObject;
class SoundInstance;

// What a script holds of a playing sound (Lua class "SoundInstance"): the
// instance and a reference to its sound. The sound owns the instance and
// deletes it as soon as it has finished, without telling anyone; so every
// member first asks the sound whether the instance still lives. Once it has
// ended, or stop emptied the wrapper, reads give neutral values (zeros,
// false, a play cursor of -1) and writes and methods do nothing.
//
// Lua owns the wrapper; collecting it lets go of the sound, not of the
// instance, which plays on.
class SoundInstanceWrapper
{
public:
    SoundInstanceWrapper(const BasicResourceHandle<Sound>& sound, SoundInstance* instance);

    // The instance while its sound still has it, else null.
    SoundInstance* get() const;

    Vec2f getPosition() const;
    void setPosition(const Vec2f& position);
    Vec2f getAbsPosition() const;
    void setAbsPosition(const Vec2f& position);
    float getVolume() const;
    void setVolume(float volume);
    float getPitch() const;
    void setPitch(float pitch);
    bool isLooping() const;
    void setLooping(bool looping);
    bool isMuted() const;
    void setMuted(bool muted);
    bool isPaused() const;
    void setPaused(bool paused);
    float getPlayCursor() const;
    void setPlayCursor(float seconds);
    float getMinDistance() const;
    void setMinDistance(float distance);
    float getMaxDistance() const;
    void setMaxDistance(float distance);
    bool getCalculateVelocity() const;
    void setCalculateVelocity(bool calculate);

    void play();
    void stop();
    // A nil parent detaches.
    void attachTo(GameObject* parent, bool keepAbsolute);
    void detachFromParent(bool keepAbsolute);
    void setStopCountDown(float seconds);
    void setPauseCountDown(float seconds);
    void setVolumeTarget(float target, float speed);
    void setPitchTarget(float target, float speed);

private:
    BasicResourceHandle<Sound> sound;
    SoundInstance* instance;
};

namespace ScriptApi {

// The class "SoundInstance".
luabind::scope bindSoundInstance();

} // namespace ScriptApi
