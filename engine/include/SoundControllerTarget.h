#pragma once

#include <cstdint>

class Audio;

// What sound groups and sound instances share: stop, pause, volume and pitch,
// and on top of them count-downs and fades that update() advances one step at
// a time.
//
// Count-downs are in seconds; 0 or less means none, except for two markers:
// atVolumeFadeEnd (-1) and atPitchFadeEnd (-2) fire when the volume or
// the pitch fade reaches its target. The markers stay set after they fire, so
// they fire again at the end of a later fade of the same kind.
class SoundControllerTarget
{
public:
    static constexpr float atVolumeFadeEnd = -1;
    static constexpr float atPitchFadeEnd = -2;

    // The pause and mute bits of instances and groups alike: an instance's
    // state is its own flags or'ed with those of the groups above it.
    static constexpr std::uint32_t pausedFlag = 1u << 0;
    static constexpr std::uint32_t mutedFlag = 1u << 1;

    explicit SoundControllerTarget(Audio& audio);

    // 0 on success, 1 when the sound system refuses.
    virtual int stop() = 0;
    virtual int setPaused(bool paused) = 0;
    virtual int setVolume(float volume) = 0;
    virtual int setPitch(float pitch) = 0;
    virtual float getVolume() const = 0;
    virtual float getPitch() const = 0;

    void setStopCountDown(float seconds) { stopCountDown = seconds; }
    void setPauseCountDown(float seconds) { pauseCountDown = seconds; }

    // An exponential approach: each step covers the fraction speed × tick
    // length of the remaining distance and snaps to the target within 0.001.
    // A speed of 0 or less applies the target at the next step.
    void setVolumeTarget(float target, float speed);
    void setPitchTarget(float target, float speed);

    void update();

protected:
    // Nobody deletes through this interface; the owners delete the classes
    // that implement it.
    ~SoundControllerTarget() = default;

    Audio* audio;

private:
    float rateFor(float speed) const;
    // One step of a fade; true when it reached its target in this step.
    bool stepFade(float& rate, float target, float (SoundControllerTarget::*get)() const,
                  int (SoundControllerTarget::*set)(float));

    float tickSeconds;
    float stopCountDown = 0;
    float pauseCountDown = 0;
    float volumeTarget = 0;
    float volumeRate = 0; // 0: no fade
    float pitchTarget = 0;
    float pitchRate = 0;
};
