#include "SoundControllerTarget.h"

#include <cmath>

#include "Audio.h"
#include "Engine.h"

namespace {

// Closer than this a fade counts as arrived.
constexpr float fadeSnap = 0.001f;

// One step of a count-down; true in the step in which it runs out.
bool countDown(float& seconds, float step)
{
    if (seconds <= 0) return false;
    seconds -= step;
    return seconds <= 0;
}

} // namespace

SoundControllerTarget::SoundControllerTarget(Audio& audio)
    : audio(&audio), tickSeconds(audio.getEngine().getTickDurationInSeconds())
{
}

float SoundControllerTarget::rateFor(float speed) const
{
    // Waiting for ever on a fade that never moves would leave a track that
    // was told to stop playing on: a non-positive speed means "at once".
    return speed > 0 ? speed * tickSeconds : 1;
}

void SoundControllerTarget::setVolumeTarget(float target, float speed)
{
    volumeTarget = target;
    volumeRate = rateFor(speed);
}

void SoundControllerTarget::setPitchTarget(float target, float speed)
{
    pitchTarget = target;
    pitchRate = rateFor(speed);
}

bool SoundControllerTarget::stepFade(float& rate, float target, float (SoundControllerTarget::*get)() const,
                                     int (SoundControllerTarget::*set)(float))
{
    if (rate <= 0) return false;
    const float value = (this->*get)();
    if (std::abs(target - value) < fadeSnap || rate >= 1) {
        (this->*set)(target);
        rate = 0;
        return true;
    }
    (this->*set)(value * (1 - rate) + rate * target);
    return false;
}

void SoundControllerTarget::update()
{
    if (countDown(stopCountDown, tickSeconds)) stop();
    if (countDown(pauseCountDown, tickSeconds)) setPaused(true);

    if (stepFade(volumeRate, volumeTarget, &SoundControllerTarget::getVolume,
                 &SoundControllerTarget::setVolume)) {
        if (stopCountDown == atVolumeFadeEnd) stop();
        if (pauseCountDown == atVolumeFadeEnd) setPaused(true);
    }
    if (stepFade(pitchRate, pitchTarget, &SoundControllerTarget::getPitch,
                 &SoundControllerTarget::setPitch)) {
        if (stopCountDown == atPitchFadeEnd) stop();
        if (pauseCountDown == atPitchFadeEnd) setPaused(true);
    }
}
