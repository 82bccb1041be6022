#pragma once

#include <cstdint>

#include "Mode.h"
#include "Result.h"
#include "Vector3.h"

namespace audio {

class ChannelGroup;
class System;

// A handle to one voice of the system while it plays one sound; a plain value
// to copy and keep. Once the sound has finished or was stopped the handle is
// stale for good: isPlaying() is false and every other call returns
// InvalidHandle and changes nothing, even after the voice has been given to
// another sound.
//
// Volume, mute, pause and frequency apply at once; the 3-D attributes and
// distances of a playing channel take effect at the next System::update, or
// when a paused channel is unpaused.
class Channel
{
public:
    Channel() = default;

    // True while paused, too.
    bool isPlaying() const;
    Result stop();

    Result setPaused(bool paused);
    Result getPaused(bool& paused) const;
    Result setMute(bool mute);
    Result getMute(bool& mute) const;
    // 0 to 1; values outside are clamped.
    Result setVolume(float volume);
    Result getVolume(float& volume) const;
    // Playback rate in Hz; the sound's default frequency plays it at its own pitch.
    Result setFrequency(float frequency);
    Result getFrequency(float& frequency) const;
    // Milliseconds from the start of the sound.
    Result setPosition(unsigned milliseconds);
    Result getPosition(unsigned& milliseconds) const;

    // Only the loop bits and the dimension bits can change; others are ignored.
    Result setMode(Mode mode);
    Result getMode(Mode& mode) const;

    // Without a velocity the previous one stays.
    Result set3DAttributes(const Vector3& position);
    Result set3DAttributes(const Vector3& position, const Vector3& velocity);
    // Full volume up to min, then inverse roll-off (min / distance) up to max,
    // beyond which the level stays that of max.
    Result set3DMinMaxDistance(float min, float max);
    Result get3DMinMaxDistance(float& min, float& max) const;

    // Null means the master group.
    Result setChannelGroup(ChannelGroup* group);
    Result getChannelGroup(ChannelGroup*& group) const;

private:
    friend class System;

    Channel(System& system, int voice, std::uint32_t generation)
        : system(&system), voice(voice), generation(generation)
    {
    }

    System* system = nullptr;
    int voice = -1;
    std::uint32_t generation = 0;
};

} // namespace audio
