/*
 * Plays the system's voices on OpenAL, one source per voice. open creates the device and context,
 * which on the ManualClock is a loopback device, then generates sources and starts the feeder
 * thread. A sample plays from one buffer. A stream cycles a fixed set of buffers from idle,
 * through decoding in refill and the source's queue, and back, while starts keeps each queued
 * buffer's first frame for position reports. The mutex guards the voices shared with the feeder,
 * which refills streams each feederPeriod or whenever mixManually asks for a pass.
 */
#include "OpenAlOutput.h"

#include <chrono>

#include "ManualClock.h"
#include "VorbisDecoder.h"

namespace audio {

namespace {

// Four buffers of this length keep 0.4 s queued ahead of every stream.
constexpr int streamBuffersPerSecond = 10;
// This matches the 100 steps per second in which ManualClock::advance mixes.
constexpr auto feederPeriod = std::chrono::milliseconds(10);
// Bounds only a hang: on the manual clock a busy machine may keep the
// feeder waiting for its turn far longer than one period.
constexpr auto feederPatience = std::chrono::seconds(10);
// At a distance factor of 1 the units are metres.
constexpr float speedOfSound = 343.3f;

ALint sourceState(ALuint source)
{
    // If the query fails and leaves the value untouched, AL_INITIAL is returned.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Our space is left-handed, OpenAL's right-handed: z changes sign.
void setVector(ALuint source, ALenum parameter, const Vector3& v)
{
    alSource3f(source, parameter, v.x, v.y, -v.z);
}

} // namespace

OpenAlOutput::~OpenAlOutput()
{
    close();
}

Result OpenAlOutput::open(int maxVoices, InitFlags flags)
{
    // ALC_MONO_SOURCES asks for one mono source per voice; the closing 0 is appended only after
    // every other attribute is in.
    std::vector<ALCint> attributes = {ALC_MONO_SOURCES, maxVoices};
    if (ManualClock::isChosen()) {
        const auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        renderSamples =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        // Both loopback entry points are required; without them opening fails instead of falling
        // back to the real device.
        if (!openLoopback || !renderSamples) return Result::OutputInit;
        device = openLoopback(nullptr);
        // The rendered format, stereo 16-bit at the clock's rate, matches the wave file that
        // ManualClock writes.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_SHORT_SOFT, ALC_FREQUENCY, ManualClock::getRate()});
    } else {
        device = alcOpenDevice(nullptr);
    }
    if (!device) return Result::OutputInit;

    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        // InitSoftware3DNone wins if both flags are given; with neither, OpenAL decides whether to
        // use HRTF.
        const ALCint hrtf = (flags & InitSoftware3DNone)   ? ALC_FALSE
                            : (flags & InitSoftware3DFull) ? ALC_TRUE
                                                           : ALC_DONT_CARE_SOFT;
        attributes.insert(attributes.end(), {ALC_HRTF_SOFT, hrtf});
    }
    attributes.push_back(0);
    context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        close();
        return Result::OutputInit;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    canSpatialize = alIsExtensionPresent("AL_SOFT_source_spatialize");

    // The device may grant fewer sources than asked for; the system then has fewer voices.
    alGetError();
    while (voices.size() < static_cast<std::size_t>(maxVoices)) {
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) break;
        voices.emplace_back();
        voices.back().source = source;
    }
    if (voices.empty()) {
        close();
        return Result::OutputInit;
    }
    feeder = std::thread(&OpenAlOutput::feed, this);
    // Only the loopback device attaches, since renderSamples stays null on a real device.
    if (renderSamples) ManualClock::attach(*this);
    return Result::Ok;
}

void OpenAlOutput::close()
{
    // ManualClock::detach ignores an output it does not hold, so this also runs for a real device
    // or a failed open.
    ManualClock::detach(*this);
    if (feeder.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // quitting is set under the lock so that the feeder's wait predicate sees it. It and
            // feederMissed are cleared after the join so that a later open starts afresh.
            quitting = true;
        }
        wake.notify_all();
        feeder.join();
        quitting = false;
        feederMissed = false;
    }
    for (Voice& voice : voices) {
        // reset detaches the buffers and deletes a stream's buffers before the source itself is
        // deleted.
        reset(voice);
        alDeleteSources(1, &voice.source);
    }
    voices.clear();
    if (context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        alcCloseDevice(device);
        device = nullptr;
    }
    renderSamples = nullptr;
}

Result OpenAlOutput::createBuffer(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                  BufferId& buffer)
{
    alGetError();
    ALuint created = 0;
    alGenBuffers(1, &created);
    if (alGetError() != AL_NO_ERROR) return Result::OutputInit;
    const auto bytes =
        static_cast<ALsizei>(frames * static_cast<std::size_t>(channels) * sizeof(std::int16_t));
    alBufferData(created, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, bytes, rate);
    // An error in filling the data is reported as Format, and the new id is freed.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &created);
        return Result::Format;
    }
    buffer = created;
    return Result::Ok;
}

void OpenAlOutput::releaseBuffer(BufferId buffer)
{
    alDeleteBuffers(1, &buffer);
}

void OpenAlOutput::reset(Voice& voice)
{
    alSourceStop(voice.source);
    alSourceRewind(voice.source);
    // The source is stopped and stripped of its buffers before a stream's queued buffers are
    // deleted.
    alSourcei(voice.source, AL_BUFFER, 0);
    if (voice.stream) alDeleteBuffers(streamBufferCount, voice.stream->buffers.data());
    voice.stream.reset();
    voice.active = false;
    // Every reset leaves paused true, so a voice that has just started stays silent until
    // setPaused(false) plays it.
    voice.paused = true;
    voice.looping = false;
}

Result OpenAlOutput::startSample(int index, BufferId buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    Voice& voice = at(index);
    reset(voice);
    alGetError();
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(buffer));
    // A bad buffer id leaves the voice reset and inactive.
    if (alGetError() != AL_NO_ERROR) return Result::InvalidParam;
    voice.active = true;
    return Result::Ok;
}

Result OpenAlOutput::startStream(int index, std::unique_ptr<VorbisDecoder> decoder)
{
    std::lock_guard<std::mutex> lock(mutex);
    Voice& voice = at(index);
    reset(voice);

    auto stream = std::make_unique<Stream>();
    alGetError();
    alGenBuffers(streamBufferCount, stream->buffers.data());
    // On failure the voice stays reset and inactive, and the decoder is destroyed with this call.
    if (alGetError() != AL_NO_ERROR) return Result::OutputInit;
    stream->idle.assign(stream->buffers.begin(), stream->buffers.end());
    stream->format = decoder->getChannels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // The scratch holds a tenth of a second: at 44100 Hz in stereo that is 4410 frames, or 8820
    // samples.
    stream->scratch.resize(static_cast<std::size_t>(decoder->getRate() / streamBuffersPerSecond) *
                           static_cast<std::size_t>(decoder->getChannels()));
    stream->decoder = std::move(decoder);
    voice.stream = std::move(stream);
    voice.active = true;
    // refill fills every buffer now but does not start playback, since reset left the voice
    // paused.
    refill(voice);
    return Result::Ok;
}

void OpenAlOutput::stop(int index)
{
    std::lock_guard<std::mutex> lock(mutex);
    reset(at(index));
}

bool OpenAlOutput::hasEnded(const Voice& voice) const
{
    const ALint state = sourceState(voice.source);
    // Only the end of the data stops a sample; a stream also stops when the
    // feeder falls behind, and then goes on once it has caught up.
    if (!voice.stream) return state == AL_STOPPED;
    // A source that stopped with data still to come is an underrun, which refill restarts, so the
    // voice has not ended.
    return voice.stream->atEnd && (state == AL_STOPPED || voice.stream->starts.empty());
}

bool OpenAlOutput::isActive(int index)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Voice& voice = at(index);
    return voice.active && !hasEnded(voice);
}

void OpenAlOutput::setPaused(int index, bool paused)
{
    std::lock_guard<std::mutex> lock(mutex);
    Voice& voice = at(index);
    // Inactive or ended voices are left as they are.
    if (!voice.active || hasEnded(voice)) return;
    voice.paused = paused;
    const ALint state = sourceState(voice.source);
    if (paused) {
        if (state == AL_PLAYING) alSourcePause(voice.source);
    } else if (voice.stream) {
        // refill tops the queue up first, and plays only if some buffer is queued.
        refill(voice);
    } else if (state != AL_PLAYING) {
        alSourcePlay(voice.source);
    }
}

void OpenAlOutput::setLooping(int index, bool looping)
{
    std::lock_guard<std::mutex> lock(mutex);
    Voice& voice = at(index);
    // The flag is kept for streams too, and decode reads it on every refill.
    voice.looping = looping;
    if (!voice.stream)
        alSourcei(voice.source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    else if (looping && voice.stream->atEnd && !hasEnded(voice))
        voice.stream->atEnd = false; // the decoder wraps around at its next read
}

Result OpenAlOutput::setPosition(int index, std::uint64_t frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    Voice& voice = at(index);
    if (!voice.stream) {
        alGetError();
        // An offset beyond the buffer raises an OpenAL error, reported as InvalidParam.
        alSourcei(voice.source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
        return alGetError() == AL_NO_ERROR ? Result::Ok : Result::InvalidParam;
    }
    Stream& stream = *voice.stream;
    // Seeking a stream drops everything queued: all buffers return to idle and starts is emptied,
    // then refill decodes from the new place.
    alSourceRewind(voice.source);
    alSourcei(voice.source, AL_BUFFER, 0);
    stream.idle.assign(stream.buffers.begin(), stream.buffers.end());
    stream.starts.clear();
    const Result sought = stream.decoder->seek(frame);
    // If the seek fails, next keeps its old value, but the queue is still refilled and the
    // decoder's result is returned.
    if (sought == Result::Ok) stream.next = frame;
    stream.atEnd = false;
    refill(voice);
    return sought;
}

std::uint64_t OpenAlOutput::getPosition(int index)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Voice& voice = at(index);
    ALint offset = 0;
    alGetSourcei(voice.source, AL_SAMPLE_OFFSET, &offset);
    if (!voice.stream) return static_cast<std::uint64_t>(offset);
    const Stream& stream = *voice.stream;
    const std::uint64_t length = stream.decoder->getLength();
    // The frame is the front buffer's start plus the source's offset. A buffer that wrapped past
    // the end of a looping sound is folded back, so length 100000, start 98000 and offset 3000
    // give 1000. With nothing queued, the next frame to decode is reported.
    const std::uint64_t frame = stream.starts.empty() ? stream.next : stream.starts.front() + offset;
    return length > 0 ? frame % length : frame;
}

void OpenAlOutput::setMix(int index, float gain, float pitch)
{
    std::lock_guard<std::mutex> lock(mutex);
    const ALuint source = at(index).source;
    alSourcef(source, AL_GAIN, gain);
    alSourcef(source, AL_PITCH, pitch);
}

void OpenAlOutput::setPlacement(int index, const VoicePlacement& placement)
{
    std::lock_guard<std::mutex> lock(mutex);
    const ALuint source = at(index).source;
    if (!placement.is3D) {
        // At the listener and without roll-off: heard as recorded.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSource3f(source, AL_VELOCITY, 0, 0, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        if (canSpatialize) alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_AUTO_SOFT);
        return;
    }
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    setVector(source, AL_POSITION, placement.position);
    setVector(source, AL_VELOCITY, placement.velocity);
    // The reference and maximum distances take the placement's min and max, under the inverse
    // clamped model chosen in open.
    alSourcef(source, AL_REFERENCE_DISTANCE, placement.minDistance);
    alSourcef(source, AL_MAX_DISTANCE, placement.maxDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, placement.rolloff);
    // Stereo sounds in 3-D are placed like mono ones, not played as recorded.
    if (canSpatialize) alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
}

void OpenAlOutput::setListener(const ListenerPlacement& listener)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Vector3& p = listener.position;
    const Vector3& v = listener.velocity;
    const Vector3& f = listener.forward;
    const Vector3& u = listener.up;
    // The z sign changes here as in setVector, for position, velocity and both orientation
    // vectors.
    alListener3f(AL_POSITION, p.x, p.y, -p.z);
    alListener3f(AL_VELOCITY, v.x, v.y, -v.z);
    const ALfloat orientation[] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void OpenAlOutput::set3DSettings(float dopplerScale, float distanceFactor)
{
    std::lock_guard<std::mutex> lock(mutex);
    alDopplerFactor(dopplerScale);
    // The speed of sound scales with the distance factor, so a factor of 2 gives 686.6 units per
    // second.
    alSpeedOfSound(speedOfSound * distanceFactor);
}

std::size_t OpenAlOutput::decode(Stream& stream, bool looping)
{
    const std::size_t channels = static_cast<std::size_t>(stream.decoder->getChannels());
    // Capacity is the scratch size in frames: 8820 stereo samples make 4410 frames.
    const std::size_t capacity = stream.scratch.size() / channels;
    std::size_t filled = 0;
    bool rewound = false;
    for (;;) {
        const std::size_t got =
            stream.decoder->read(stream.scratch.data() + filled * channels, capacity - filled);
        filled += got;
        // next tracks the decoder, so before a decode it holds the first frame this buffer will
        // get.
        stream.next += got;
        if (filled == capacity) break;
        // The end of the data; a file that yields nothing right after a
        // rewind is broken and ends even when looping.
        if (!looping || (rewound && got == 0) || stream.decoder->seek(0) != Result::Ok) {
            stream.atEnd = true;
            break;
        }
        // After a rewind the rest of the buffer is filled from frame 0. With capacity 4410 and
        // 1000 frames left, 1000 are read, the decoder seeks to 0 and 3410 more are read, which
        // leaves next at 3410.
        stream.next = 0;
        rewound = true;
    }
    // A count below capacity comes back only at the end of the data.
    return filled;
}

void OpenAlOutput::refill(Voice& voice)
{
    Stream& stream = *voice.stream;
    ALint processed = 0;
    alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
    // Processed buffers leave the queue in the order they were queued, so popping starts alongside
    // keeps starts.front() at the start of the buffer now playing.
    for (; processed > 0; --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(voice.source, 1, &buffer);
        stream.idle.push_back(buffer);
        stream.starts.pop_front();
    }
    const ALsizei rate = stream.decoder->getRate();
    const std::size_t channels = static_cast<std::size_t>(stream.decoder->getChannels());
    while (!stream.atEnd && !stream.idle.empty()) {
        const std::uint64_t start = stream.next;
        const std::size_t frames = decode(stream, voice.looping);
        // When nothing was decoded, as right at the end, no empty buffer is queued.
        if (frames == 0) break;
        const ALuint buffer = stream.idle.back();
        stream.idle.pop_back();
        alBufferData(buffer, stream.format, stream.scratch.data(),
                     static_cast<ALsizei>(frames * channels * sizeof(std::int16_t)), rate);
        alSourceQueueBuffers(voice.source, 1, &buffer);
        stream.starts.push_back(start);
    }
    // Starts the stream when it is unpaused, and again after the feeder fell behind.
    if (!voice.paused && !stream.starts.empty() && sourceState(voice.source) != AL_PLAYING)
        alSourcePlay(voice.source);
}

void OpenAlOutput::mixManually(std::int16_t* out, std::size_t frames)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A feeder that missed its turn once is not waited for again: its
    // streams then run dry, which is the fault to be heard, not a hang.
    if (!feederMissed) {
        const std::uint64_t seen = feederPasses;
        passWanted = true;
        wake.notify_all();
        // Waiting releases the lock so the feeder can run its pass, which is over once
        // feederPasses moves past the count seen. A timeout sets feederMissed, which then stays
        // set until close.
        feederMissed = !fed.wait_for(lock, feederPatience, [&] { return feederPasses != seen; });
    }
    // Rendering runs with the lock still held, so the feeder cannot change a queue in the middle
    // of it.
    renderSamples(device, out, static_cast<ALCsizei>(frames));
}

void OpenAlOutput::feed()
{
    // The feeder holds the lock for its whole pass and releases it only while waiting.
    std::unique_lock<std::mutex> lock(mutex);
    while (!quitting) {
        // A request is consumed by the pass that follows it; requests cannot arrive mid-pass
        // because the lock is held.
        passWanted = false;
        for (Voice& voice : voices)
            if (voice.active && voice.stream) refill(voice);
        ++feederPasses;
        fed.notify_all();
        // Without a request the next pass comes after feederPeriod; quitting or a request from
        // mixManually wakes the feeder sooner.
        wake.wait_for(lock, feederPeriod, [this] { return quitting || passWanted; });
    }
}

} // namespace audio
