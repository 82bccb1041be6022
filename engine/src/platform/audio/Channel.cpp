/*
 * Each method first asks System::live for the voice's shared state, which is null once the handle
 * is stale, and then returns InvalidHandle without touching anything. Setters record the value in
 * that System::Voice state. Volume, mute, frequency and group changes reach the output at once
 * through System::mix, while 3-D changes only set spaceChanged for System::place to apply later.
 * Position and looping go straight to the system's Output, which counts in frames rather than
 * milliseconds.
 */
#include "Channel.h"

#include <algorithm>
#include <cmath>

#include "Output.h"
#include "System.h"

namespace audio {

bool Channel::isPlaying() const
{
    return System::live(*this) != nullptr;
}

Result Channel::stop()
{
    if (!System::live(*this)) return Result::InvalidHandle;
    // The liveness check comes first, so a stale handle cannot retire a voice that now plays
    // another sound.
    system->retire(voice);
    return Result::Ok;
}

Result Channel::setPaused(bool paused)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    state->paused = paused;
    // A channel starting to sound starts where it was last placed.
    if (!paused && state->spaceChanged) system->place(voice);
    // The output is told last, after the state and any pending placement are up to date.
    system->output->setPaused(voice, paused);
    return Result::Ok;
}

Result Channel::getPaused(bool& paused) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    paused = state->paused;
    return Result::Ok;
}

Result Channel::setMute(bool mute)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    state->muted = mute;
    system->mix(voice);
    return Result::Ok;
}

Result Channel::getMute(bool& mute) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    mute = state->muted;
    return Result::Ok;
}

Result Channel::setVolume(float volume)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    // std::clamp would pass NaN through unchanged, since every comparison with NaN is false, so
    // NaN is refused before clamping; 1.5 becomes 1 and -0.2 becomes 0.
    if (std::isnan(volume)) return Result::InvalidParam;
    state->volume = std::clamp(volume, 0.0f, 1.0f);
    system->mix(voice);
    return Result::Ok;
}

Result Channel::getVolume(float& volume) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    volume = state->volume;
    return Result::Ok;
}

Result Channel::setFrequency(float frequency)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    // The negated comparison also fails for NaN; negatives are refused, while 0 and infinity pass.
    if (!(frequency >= 0)) return Result::InvalidParam;
    state->frequency = frequency;
    system->mix(voice);
    return Result::Ok;
}

Result Channel::getFrequency(float& frequency) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    frequency = state->frequency;
    return Result::Ok;
}

Result Channel::setPosition(unsigned milliseconds)
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    // The product is taken in 64 bits because milliseconds times rate can exceed 32 bits; at 44100
    // Hz, 1500 ms gives 1500 * 44100 / 1000 = 66150 frames.
    const std::uint64_t frame =
        std::uint64_t{milliseconds} * static_cast<std::uint64_t>(state->sound->rate) / 1000;
    // A frame at or past the sound's length is refused before the output is asked; otherwise the
    // output's own result is returned.
    if (frame >= state->sound->length) return Result::InvalidParam;
    return system->output->setPosition(voice, frame);
}

Result Channel::getPosition(unsigned& milliseconds) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    const std::uint64_t frame = system->output->getPosition(voice);
    // Integer division rounds down, so frame 66151 at 44100 Hz reads back as 1500 ms.
    milliseconds = static_cast<unsigned>(frame * 1000 / static_cast<std::uint64_t>(state->sound->rate));
    return Result::Ok;
}

Result Channel::setMode(Mode mode)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    const Mode loop = mode & ModeLoopBits;
    const Mode dimension = mode & ModeDimensionBits;
    // Giving both bits of a pair is an error, while giving neither leaves that part alone, so
    // ModeDefault changes nothing.
    if (loop == ModeLoopBits || dimension == ModeDimensionBits) return Result::InvalidParam;
    if (loop) {
        state->mode = (state->mode & ~ModeLoopBits) | loop;
        // Loop changes reach the output at once, and ModeLoopOff turns looping off.
        system->output->setLooping(voice, loop == ModeLoopNormal);
    }
    // A new placement is marked only when the dimension really differs, so repeating Mode3D on a
    // 3-D channel leaves spaceChanged as it was.
    if (dimension && dimension != (state->mode & ModeDimensionBits)) {
        state->mode = (state->mode & ~ModeDimensionBits) | dimension;
        state->spaceChanged = true;
    }
    return Result::Ok;
}

Result Channel::getMode(Mode& mode) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    // The sound's loop and dimension bits are masked off and the channel's mode is ORed in, so the
    // channel's own setting of those bits is what gets reported.
    mode = (state->sound->mode & ~(ModeLoopBits | ModeDimensionBits)) | state->mode;
    return Result::Ok;
}

Result Channel::set3DAttributes(const Vector3& position)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    state->position = position;
    state->spaceChanged = true;
    return Result::Ok;
}

Result Channel::set3DAttributes(const Vector3& position, const Vector3& velocity)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    state->position = position;
    state->velocity = velocity;
    state->spaceChanged = true;
    return Result::Ok;
}

Result Channel::set3DMinMaxDistance(float min, float max)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    // The negated comparisons also refuse NaN; min must be positive and max at least min, so equal
    // values such as 2 and 2 are allowed.
    if (!(min > 0) || !(max >= min)) return Result::InvalidParam;
    state->minDistance = min;
    state->maxDistance = max;
    state->spaceChanged = true;
    return Result::Ok;
}

Result Channel::get3DMinMaxDistance(float& min, float& max) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    min = state->minDistance;
    max = state->maxDistance;
    return Result::Ok;
}

Result Channel::setChannelGroup(ChannelGroup* group)
{
    System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    if (!group) group = system->master;
    // A group of another System is refused, and the channel keeps its current group.
    if (group->system != system) return Result::InvalidParam;
    state->group = group;
    system->mix(voice);
    return Result::Ok;
}

Result Channel::getChannelGroup(ChannelGroup*& group) const
{
    const System::Voice* state = System::live(*this);
    if (!state) return Result::InvalidHandle;
    group = state->group;
    return Result::Ok;
}

} // namespace audio
