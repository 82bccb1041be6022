/*
 * Plays one sound on a channel of its own. The instance joins its sound's default group while
 * paused, and play rewinds it and clears its own pause flag. Pause and mute are worked out in
 * evaluate from the instance's own flags ORed with its group's effective flags, so group changes
 * reach it through that call. update runs the inherited fades and count-downs, then feeds 3D
 * position and velocity to the channel. Most methods return 0 on success and 1 when the sound
 * system refuses.
 */
#include "SoundInstance.h"

#include <cfloat>

#include "Audio.h"
#include "Engine.h"
#include "Sound.h"
#include "SoundGroup.h"
#include "platform/audio/System.h"

SoundInstance::SoundInstance(Audio& audio, Sound& sound)
    : SoundControllerTarget(audio), sound(&sound), channel(std::make_unique<audio::Channel>()),
      lastPosition(FLT_MAX, FLT_MAX)
{
    audio::Result result = audio.getSystem()->playSound(*sound.fmodSound, true, *channel);
    // A stream that yields nothing has ended before it began; without a
    // live channel the instance could not even join a group.
    if (result == audio::Result::Ok && setSoundGroup(sound.getDefaultSoundGroup()) != 0)
        result = audio::Result::InvalidHandle;
    // On failure soundGroup stays unset, so evaluate later returns 1 without touching the channel.
    if (result != audio::Result::Ok) {
        setError(1);
        audio.getEngine().getLogger().error(
            sound.getFilename() + ": Instanz kann nicht abgespielt werden: " + audio::errorString(result),
            __FILE_NAME__, __LINE__);
        return;
    }
    // The own pause flag keeps the new channel silent until play clears it.
    flags |= pausedFlag;
    evaluate();
}

SoundInstance::~SoundInstance()
{
    channel->stop();
    // Removing itself keeps a later evaluateAll or group destructor from reaching a deleted
    // instance.
    if (soundGroup) soundGroup->instances.erase(this);
}

int SoundInstance::play(bool loop)
{
    // Fades, count-downs and the 3D position are brought up to date before the sound restarts.
    update();
    if (channel->setPosition(0) != audio::Result::Ok) return 1;
    setLooping(loop);
    // The instance stays silent if any group up the chain is paused.
    return setPaused(false);
}

int SoundInstance::play()
{
    update();
    if (channel->setPosition(0) != audio::Result::Ok) return 1;
    return setPaused(false);
}

void SoundInstance::update()
{
    SoundControllerTarget::update();

    audio::Mode mode = 0;
    // Only channels in 3D mode get a position, and a failed mode query counts as 2D.
    if (channel->getMode(mode) != audio::Result::Ok || !(mode & audio::Mode3D)) return;
    const Vec<2, float> position = getAbsPosition();
    // FLT_MAX marks "no position yet", so the first update sees zero velocity instead of a jump
    // from a far-off point.
    if (lastPosition.x() == FLT_MAX) lastPosition = position;
    if (calculateVelocity) {
        // The distance moved in one tick is divided by the tick's length; moving 2 units in a 0.02
        // s tick gives 100 units per second.
        const Vec<2, float> velocity =
            (position - lastPosition) * (1 / audio->getEngine().getTickDurationInSeconds());
        channel->set3DAttributes({position.x(), position.y(), z}, {velocity.x(), velocity.y(), 0});
    } else {
        channel->set3DAttributes({position.x(), position.y(), z});
    }
    lastPosition = position;
}

// A null group means the master. The channel is moved first, and the sets change only if the sound
// system accepts, so a failure leaves the instance booked where its channel really is.
int SoundInstance::setSoundGroup(SoundGroup* group)
{
    if (!group) group = audio->getMasterSoundGroup();
    if (group == soundGroup) return 0;
    if (channel->setChannelGroup(group->channelGroup) != audio::Result::Ok) return 1;
    if (soundGroup) soundGroup->instances.erase(this);
    soundGroup = group;
    soundGroup->instances.insert(this);
    evaluate();
    return 0;
}

int SoundInstance::evaluate()
{
    if (!soundGroup) return 1;
    const std::uint32_t effective = flags | soundGroup->getEffectiveFlags();
    // Both calls are always made, even when the first fails; the result is 1 if either was
    // refused.
    const bool paused = channel->setPaused((effective & pausedFlag) != 0) == audio::Result::Ok;
    const bool muted = channel->setMute((effective & mutedFlag) != 0) == audio::Result::Ok;
    return paused && muted ? 0 : 1;
}

int SoundInstance::stop()
{
    return channel->stop() == audio::Result::Ok ? 0 : 1;
}

int SoundInstance::setPaused(bool paused)
{
    flags = paused ? flags | pausedFlag : flags & ~pausedFlag;
    return evaluate();
}

int SoundInstance::setMuted(bool muted)
{
    flags = muted ? flags | mutedFlag : flags & ~mutedFlag;
    evaluate();
    return 0;
}

int SoundInstance::setVolume(float volume)
{
    return channel->setVolume(volume) == audio::Result::Ok ? 0 : 1;
}

float SoundInstance::getVolume() const
{
    float volume = 0;
    // A failed query reads as 0, the same as a silent channel.
    return channel->getVolume(volume) == audio::Result::Ok ? volume : 0;
}

int SoundInstance::setPitch(float pitch)
{
    // Pitch is a ratio to the sound's native rate: pitch 2 on a 44100 Hz sound sets 88200 Hz, and
    // getPitch divides it back.
    return channel->setFrequency(sound->getNativeFrequency() * pitch) == audio::Result::Ok ? 0 : 1;
}

float SoundInstance::getPitch() const
{
    float frequency = 0;
    if (channel->getFrequency(frequency) != audio::Result::Ok) return 0;
    return frequency / sound->getNativeFrequency();
}

int SoundInstance::setLooping(bool looping)
{
    const bool wasPlaying = isPlaying();
    // A playing channel is paused around the mode change and then resumed.
    if (wasPlaying) setPaused(true);
    const audio::Result result = channel->setMode(looping ? audio::ModeLoopNormal : audio::ModeLoopOff);
    if (wasPlaying) setPaused(false);
    return result == audio::Result::Ok ? 0 : 1;
}

bool SoundInstance::isLooping() const
{
    audio::Mode mode = 0;
    return channel->getMode(mode) == audio::Result::Ok && (mode & audio::ModeLoopNormal) != 0;
}

float SoundInstance::getPlayCursor() const
{
    unsigned milliseconds = 0;
    if (channel->getPosition(milliseconds) != audio::Result::Ok) return -1;
    // Milliseconds become seconds, so 1500 reads as 1.5; -1 means the position could not be read.
    return milliseconds * 0.001f;
}

int SoundInstance::setPlayCursor(float seconds)
{
    // Also refuses NaN: converting it, or a negative number, to unsigned is undefined.
    if (!(seconds >= 0) || seconds * 1000 >= 4294967296.0f) return 1;
    // For example, 2.5 s becomes 2500 ms, and fractions of a millisecond are dropped.
    return channel->setPosition(static_cast<unsigned>(seconds * 1000)) == audio::Result::Ok ? 0 : 1;
}

int SoundInstance::getDistances(float* min, float* max) const
{
    // Both pointers are dereferenced, so neither may be null.
    return channel->get3DMinMaxDistance(*min, *max) == audio::Result::Ok ? 0 : 1;
}

int SoundInstance::setDistances(float min, float max)
{
    return channel->set3DMinMaxDistance(min, max) == audio::Result::Ok ? 0 : 1;
}

bool SoundInstance::isToBeDeleted() const
{
    // A channel that has finished or been stopped no longer plays, and its owner may then delete
    // the instance.
    return !channel->isPlaying();
}
