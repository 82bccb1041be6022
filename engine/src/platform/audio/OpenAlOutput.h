#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Output.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace audio {

// The output on OpenAL Soft: one source per voice, one buffer per sample.
//
// Streams are decoded on a feeder thread, which tops up each stream's queue of
// short buffers every few milliseconds, so that music goes on through a
// loading screen or a long frame in which the game calls nothing. The voices
// belong to whoever holds `mutex`: the feeder, or the thread of the system.
//
// On the manual clock (ManualClock.h) the device is a loopback device that
// mixes only when the clock advances.
class OpenAlOutput final : public Output
{
public:
    OpenAlOutput() = default;
    ~OpenAlOutput() override;

    Result open(int maxVoices, InitFlags flags) override;
    void close() override;
    int getVoiceCount() const override { return static_cast<int>(voices.size()); }

    Result createBuffer(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                        BufferId& buffer) override;
    void releaseBuffer(BufferId buffer) override;

    Result startSample(int voice, BufferId buffer) override;
    Result startStream(int voice, std::unique_ptr<VorbisDecoder> decoder) override;
    void stop(int voice) override;
    bool isActive(int voice) override;

    void setPaused(int voice, bool paused) override;
    void setLooping(int voice, bool looping) override;
    Result setPosition(int voice, std::uint64_t frame) override;
    std::uint64_t getPosition(int voice) override;
    void setMix(int voice, float gain, float pitch) override;
    void setPlacement(int voice, const VoicePlacement& placement) override;

    void setListener(const ListenerPlacement& listener) override;
    void set3DSettings(float dopplerScale, float distanceFactor) override;

    // On the manual clock: the next frames, stereo 16-bit, once the feeder
    // has made a pass.
    void mixManually(std::int16_t* out, std::size_t frames);

private:
    static constexpr std::size_t streamBufferCount = 4;

    struct Stream
    {
        std::unique_ptr<VorbisDecoder> decoder;
        ALenum format = 0;
        std::array<ALuint, streamBufferCount> buffers{};
        std::vector<ALuint> idle;         // buffers not in the source's queue
        std::deque<std::uint64_t> starts; // stream frame of each queued buffer's first frame
        std::vector<std::int16_t> scratch;
        std::uint64_t next = 0; // the decoder's position, in frames
        bool atEnd = false;     // nothing more will be queued
    };

    struct Voice
    {
        ALuint source = 0;
        bool active = false;
        bool paused = true;
        bool looping = false;
        std::unique_ptr<Stream> stream;
    };

    Voice& at(int voice) { return voices[static_cast<std::size_t>(voice)]; }
    void reset(Voice& voice);
    bool hasEnded(const Voice& voice) const;
    void refill(Voice& voice);
    std::size_t decode(Stream& stream, bool looping);
    void feed();

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool canSpatialize = false;
    std::vector<Voice> voices;

    LPALCRENDERSAMPLESSOFT renderSamples = nullptr; // on the manual clock only

    std::mutex mutex;
    std::condition_variable wake;
    bool quitting = false;
    bool passWanted = false;         // the manual clock waits for a pass
    std::uint64_t feederPasses = 0;  // passes made so far
    bool feederMissed = false;       // a pass did not come in time
    std::condition_variable fed;
    std::thread feeder;
};

} // namespace audio
