#pragma once

#include <cstdint>
#include <memory>

#include "Base.h"
#include "BasicResourceHandle.h"
#include "Placeable.h"
#include "SoundControllerTarget.h"
#include "Vec.h"

class Audio;
class Sound;
class SoundGroup;
namespace audio {
class Channel;
}

// One channel playing a Sound. As a Placeable a 3-D instance follows
// whatever it is attached to; its velocity, for the Doppler shift, comes from
// its moves between ticks. Instances are made by Sound::createInstance and
// deleted by their Sound only, in the tick after they have finished.
//
// Pausing and muting combine the instance's own flags with those of its
// group and of every group above it.
class SoundInstance : public Base, public SoundControllerTarget, public Placeable
{
public:
    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;

    // From the start, unpaused; 1 when the channel cannot be rewound (then
    // nothing changes).
    int play(bool loop);
    int play();
    // One step of the fades and count-downs and of the 3-D position.
    void update();

    // Null means "Master"; 1 when the sound system refuses the move.
    int setSoundGroup(SoundGroup* group);
    SoundGroup* getSoundGroup() const { return soundGroup; }

    int stop() override;
    int setPaused(bool paused) override;
    int setVolume(float volume) override;
    // A factor on the sound's native frequency.
    int setPitch(float pitch) override;
    // 0 once the channel has finished.
    float getVolume() const override;
    float getPitch() const override;

    int setMuted(bool muted);
    // The own flags only: a paused group does not make an instance "paused".
    bool isMuted() const { return (flags & mutedFlag) != 0; }
    bool isPaused() const { return (flags & pausedFlag) != 0; }
    bool isPlaying() const { return !isPaused(); }

    int setLooping(bool looping);
    bool isLooping() const;

    // In seconds; -1 when the channel has finished. Negative cursors are refused.
    float getPlayCursor() const;
    int setPlayCursor(float seconds);

    int getDistances(float* min, float* max) const;
    int setDistances(float min, float max);

    float getZ() const { return z; }
    void setZ(float newZ) { z = newZ; }
    bool getCalculateVelocity() const { return calculateVelocity; }
    void setCalculateVelocity(bool calculate) { calculateVelocity = calculate; }

    BasicResourceHandle<Sound> getSound() { return sound; }

private:
    friend class Sound;
    friend class SoundGroup;

    // Error 1 when the sound system gives no channel.
    SoundInstance(Audio& audio, Sound& sound);
    ~SoundInstance();

    // Applies the effective pause and mute state; 1 when the channel refuses.
    int evaluate();
    bool isToBeDeleted() const;

    BasicResourceHandle<Sound> sound;
    std::unique_ptr<audio::Channel> channel;
    SoundGroup* soundGroup = nullptr;
    std::uint32_t flags = 0;
    float z = 0;
    bool calculateVelocity = true;
    // FLT_MAX until the first 3-D update, which therefore reports no velocity.
    Vec<2, float> lastPosition;
};
