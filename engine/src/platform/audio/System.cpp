/*
 * Keeps the channel state on top of an Output: each output voice has a Voice record, and a Channel
 * handle names it by index and generation, so a handle goes stale once its voice is retired.
 * Sounds and channel groups are owned here, groups forming a tree under master. Volume and pitch
 * go down through mix, 3-D data through place; listener and voice placement changes are flagged
 * and sent by update. Voices that played out are retired by whichever of update, playSound or live
 * notices first.
 */
#include "System.h"

#include <algorithm>
#include <cmath>

#include "NullOutput.h"
#include "OpenAlOutput.h"
#include "Output.h"
#include "VorbisDecoder.h"

namespace audio {

namespace {

// True when at most one bit of group is set in bits: clearing the lowest set bit leaves zero only
// for a single bit, so chosen 0b010 gives true, 0b110 gives 0b100 and false, and 0 gives true.
bool isOneOf(std::uint32_t bits, std::uint32_t group)
{
    const std::uint32_t chosen = bits & group;
    return chosen == 0 || (chosen & (chosen - 1)) == 0;
}

} // namespace

System::System() = default;

System::~System()
{
    close();
}

Result System::setOutput(OutputType type)
{
    if (output) return Result::AlreadyInitialized;
    outputType = type;
    return Result::Ok;
}

Result System::init(int maxChannels, InitFlags flags)
{
    if (output) return Result::AlreadyInitialized;
    const InitFlags quality = InitSoftware3DNone | InitSoftware3DLight | InitSoftware3DFull;
    // Bits outside the three quality flags are refused, and so are two of them together, e.g. None
    // | Full; InitNormal (0) passes.
    if (maxChannels < 1 || (flags & ~quality) != 0 || !isOneOf(flags, quality)) return Result::InvalidParam;

    std::unique_ptr<Output> opened;
    if (outputType == OutputType::NoSound)
        opened = std::make_unique<NullOutput>();
    else
        opened = std::make_unique<OpenAlOutput>();
    // On failure nothing is kept and output stays null, so init may be tried again.
    if (const Result result = opened->open(maxChannels, flags); result != Result::Ok) return result;

    output = std::move(opened);
    // Sized by what the output opened, which may be fewer voices than maxChannels.
    voices.assign(static_cast<std::size_t>(output->getVoiceCount()), Voice{});
    groups.push_back(std::unique_ptr<ChannelGroup>(new ChannelGroup(*this, "master")));
    master = groups.back().get();
    // So the first update sends the listener even if it was never set.
    listenerChanged = true;
    return Result::Ok;
}

Result System::close()
{
    if (!output) return Result::Ok;
    // Voices stop before their sounds' buffers are released, and the output closes only after
    // every buffer is given back.
    for (std::size_t voice = 0; voice < voices.size(); ++voice)
        if (voices[voice].sound) retire(static_cast<int>(voice));
    for (const auto& sound : sounds)
        if (sound->buffer) output->releaseBuffer(sound->buffer);
    sounds.clear();
    groups.clear();
    master = nullptr;
    voices.clear();
    output->close();
    output.reset();
    return Result::Ok;
}

Result System::update()
{
    if (!output) return Result::NotInitialized;
    for (std::size_t index = 0; index < voices.size(); ++index) {
        const int voice = static_cast<int>(index);
        if (!voices[index].sound) continue;
        // Finished voices are retired so their slots free up; only voices still active get their
        // pending placement.
        if (!output->isActive(voice))
            retire(voice);
        else if (voices[index].spaceChanged)
            place(voice);
    }
    if (listenerChanged) {
        output->setListener({listenerPosition, listenerVelocity, listenerForward, listenerUp});
        listenerChanged = false;
    }
    return Result::Ok;
}

Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloff)
{
    if (!output) return Result::NotInitialized;
    // Written as negations so NaN fails too: a NaN distanceFactor makes distanceFactor > 0 false
    // and returns InvalidParam.
    if (!(dopplerScale >= 0) || !(distanceFactor > 0) || !(rolloff >= 0)) return Result::InvalidParam;
    output->set3DSettings(dopplerScale, distanceFactor);
    rolloffScale = rolloff;
    // The roll-off reaches the output only through place, so every voice is marked and placed on
    // the next update.
    for (Voice& voice : voices)
        voice.spaceChanged = true;
    return Result::Ok;
}

Result System::set3DListenerAttributes(const Vector3& position, const Vector3& velocity)
{
    return set3DListenerAttributes(position, velocity, listenerForward, listenerUp);
}

Result System::set3DListenerAttributes(const Vector3& position, const Vector3& velocity,
                                       const Vector3& forward, const Vector3& up)
{
    if (!output) return Result::NotInitialized;
    listenerPosition = position;
    listenerVelocity = velocity;
    listenerForward = forward;
    listenerUp = up;
    listenerChanged = true;
    return Result::Ok;
}

Result System::createSound(const std::string& path, Mode mode, Sound*& sound, std::uint64_t maxSampleBytes)
{
    sound = nullptr;
    if (!output) return Result::NotInitialized;
    // Each group allows at most one of its bits; none chosen takes the default filled in just
    // below, e.g. no loop bit becomes ModeLoopOff.
    if (!isOneOf(mode, ModeLoopBits) || !isOneOf(mode, ModeDimensionBits) ||
        !isOneOf(mode, ModeHardware | ModeSoftware) || !isOneOf(mode, ModeCreateStream | ModeCreateSample))
        return Result::InvalidParam;
    if (!(mode & ModeLoopBits)) mode |= ModeLoopOff;
    if (!(mode & ModeDimensionBits)) mode |= Mode2D;
    const bool isStream = (mode & ModeCreateStream) != 0;

    VorbisDecoder decoder;
    if (const Result result = decoder.open(path); result != Result::Ok) return result;

    std::vector<std::int16_t> samples;
    if (!isStream) {
        if (const Result result = decoder.readAll(samples, maxSampleBytes); result != Result::Ok)
            return result;
    } else if (decoder.getLength() == 0) {
        return Result::Format;
    }
    // A sample's length is counted from what was decoded: 88200 stereo values give 44100 frames.
    const std::uint64_t length =
        isStream ? decoder.getLength() : samples.size() / static_cast<std::size_t>(decoder.getChannels());

    std::unique_ptr<Sound> created(
        new Sound(*this, path, mode, decoder.getChannels(), decoder.getRate(), length));
    if (!isStream) {
        // Only a sample gets an output buffer; if the output refuses it, created is destroyed and
        // never reaches sounds.
        const Result result =
            output->createBuffer(samples.data(), length, created->channels, created->rate, created->buffer);
        if (result != Result::Ok) return result;
    }
    sounds.push_back(std::move(created));
    sound = sounds.back().get();
    return Result::Ok;
}

Result System::createChannelGroup(const std::string& name, ChannelGroup*& group)
{
    group = nullptr;
    if (!output) return Result::NotInitialized;
    groups.push_back(std::unique_ptr<ChannelGroup>(new ChannelGroup(*this, name)));
    group = groups.back().get();
    group->parent = master;
    master->children.push_back(group);
    return Result::Ok;
}

Result System::playSound(Sound& sound, bool paused, Channel& channel)
{
    channel = Channel();
    if (!output) return Result::NotInitialized;
    if (sound.system != this) return Result::InvalidParam;

    int free = -1;
    // The first free voice wins; voices found finished on the way are retired so their slots count
    // as free.
    for (std::size_t index = 0; index < voices.size() && free < 0; ++index) {
        const int voice = static_cast<int>(index);
        if (voices[index].sound && !output->isActive(voice)) retire(voice);
        if (!voices[index].sound) free = voice;
    }
    if (free < 0) return Result::NoFreeChannel;

    // Each stream play opens its own decoder on the sound's path; if that fails, the voice stays
    // free and channel stays default.
    if (sound.mode & ModeCreateStream) {
        auto decoder = std::make_unique<VorbisDecoder>();
        if (const Result result = decoder->open(sound.path); result != Result::Ok) return result;
        if (const Result result = output->startStream(free, std::move(decoder)); result != Result::Ok)
            return result;
    } else if (const Result result = output->startSample(free, sound.buffer); result != Result::Ok) {
        return result;
    }

    Voice& voice = voices[static_cast<std::size_t>(free)];
    // The generation survives the reset: retire already advanced it, so the new handle differs
    // from earlier ones on this voice.
    const std::uint32_t generation = voice.generation;
    voice = Voice{};
    voice.generation = generation;
    voice.sound = &sound;
    voice.group = master;
    voice.mode = sound.mode & (ModeLoopBits | ModeDimensionBits);
    voice.frequency = static_cast<float>(sound.rate);
    voice.paused = paused;
    voice.minDistance = sound.minDistance;
    voice.maxDistance = sound.maxDistance;

    // Loop, mix and placement are set while the output voice is still paused, so unpausing last
    // starts it with its settings.
    output->setLooping(free, (voice.mode & ModeLoopNormal) != 0);
    mix(free);
    place(free);
    if (!paused) output->setPaused(free, false);
    channel = Channel(*this, free, generation);
    return Result::Ok;
}

System::Voice* System::live(const Channel& channel)
{
    // Static because it works from the handle's own system pointer; a default handle has none and
    // is stale.
    System* system = channel.system;
    if (!system || channel.voice < 0 || static_cast<std::size_t>(channel.voice) >= system->voices.size())
        return nullptr;
    Voice& voice = system->voices[static_cast<std::size_t>(channel.voice)];
    // A freed voice or a generation mismatch means the handle's play has ended and the slot may
    // hold another.
    if (!voice.sound || voice.generation != channel.generation) return nullptr;
    // A voice that played to its end is retired by whoever notices first.
    if (!system->output->isActive(channel.voice)) {
        system->retire(channel.voice);
        return nullptr;
    }
    return &voice;
}

void System::retire(int index)
{
    // The output voice stops first; clearing sound marks the slot free for playSound.
    output->stop(index);
    Voice& voice = voices[static_cast<std::size_t>(index)];
    voice.sound = nullptr;
    voice.group = nullptr;
    // Generation 0 belongs to no channel, so a default handle never matches.
    if (++voice.generation == 0) voice.generation = 1;
}

void System::mix(int index)
{
    const Voice& voice = voices[static_cast<std::size_t>(index)];
    float gain = voice.muted ? 0.0f : voice.volume;
    // Pitch is the channel's frequency over the sound's rate, times each group's pitch up to
    // master: 22050 Hz on a 44100 Hz sound with group pitches 1 gives 0.5.
    float pitch = voice.frequency / static_cast<float>(voice.sound->rate);
    for (const ChannelGroup* group = voice.group; group; group = group->parent) {
        gain *= group->volume;
        pitch *= group->pitch;
    }
    output->setMix(index, gain, pitch);
}

void System::place(int index)
{
    Voice& voice = voices[static_cast<std::size_t>(index)];
    VoicePlacement placement;
    placement.is3D = (voice.mode & Mode3D) != 0;
    placement.position = voice.position;
    placement.velocity = voice.velocity;
    placement.minDistance = voice.minDistance;
    placement.maxDistance = voice.maxDistance;
    placement.rolloff = rolloffScale;
    output->setPlacement(index, placement);
    // Cleared so update does not place the voice again until something changes.
    voice.spaceChanged = false;
}

void System::mixWithin(const ChannelGroup& group)
{
    for (std::size_t index = 0; index < voices.size(); ++index)
        if (voices[index].sound && voices[index].group->isWithin(group)) mix(static_cast<int>(index));
}

void System::stopWithin(const ChannelGroup& group)
{
    for (std::size_t index = 0; index < voices.size(); ++index)
        if (voices[index].sound && voices[index].group->isWithin(group)) retire(static_cast<int>(index));
}

Result System::release(Sound& sound)
{
    // Every channel playing the sound is retired before its buffer is released.
    for (std::size_t index = 0; index < voices.size(); ++index)
        if (voices[index].sound == &sound) retire(static_cast<int>(index));
    if (sound.buffer) output->releaseBuffer(sound.buffer);
    // Erasing the owning pointer destroys the Sound, so the reference is dead after this.
    sounds.erase(
        std::find_if(sounds.begin(), sounds.end(), [&](const auto& held) { return held.get() == &sound; }));
    return Result::Ok;
}

Result System::release(ChannelGroup& group)
{
    // Master is the root every voice falls back to and cannot be released.
    if (&group == master) return Result::InvalidParam;
    // Voices in the group move to master; voices in its subgroups keep their groups, which are
    // reattached to master below.
    for (Voice& voice : voices)
        if (voice.sound && voice.group == &group) voice.group = master;
    for (ChannelGroup* child : group.children) {
        child->parent = master;
        master->children.push_back(child);
    }
    // Unlinked from its parent before destruction so no children list keeps a dangling pointer.
    auto& siblings = group.parent->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), &group));
    groups.erase(
        std::find_if(groups.begin(), groups.end(), [&](const auto& held) { return held.get() == &group; }));
    // The removed group's volume and pitch no longer apply, so every voice's mix is recomputed.
    mixWithin(*master);
    return Result::Ok;
}

} // namespace audio
