#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Result.h"
#include "System.h"
#include "Vector3.h"

namespace audio {

class VorbisDecoder;

// Where a voice sounds from. A 2-D voice sounds at the listener, unattenuated.
struct VoicePlacement
{
    bool is3D = false;
    Vector3 position;
    Vector3 velocity;
    float minDistance = 1;
    float maxDistance = 10000;
    float rolloff = 1;
};

struct ListenerPlacement
{
    Vector3 position;
    Vector3 velocity;
    Vector3 forward;
    Vector3 up;
};

// What the system needs of a sound device: a fixed set of voices, numbered
// from 0, that play samples or streams. The system keeps the channel state
// (handles, groups, volumes) and tells the output only the results. A voice
// starts paused, unlooped, at gain and pitch 1, in 2-D.
class Output
{
public:
    using BufferId = std::uint32_t;

    virtual ~Output() = default;

    virtual Result open(int maxVoices, InitFlags flags) = 0;
    virtual void close() = 0;
    // After open; may be fewer than asked for, never 0.
    virtual int getVoiceCount() const = 0;

    virtual Result createBuffer(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                BufferId& buffer) = 0;
    virtual void releaseBuffer(BufferId buffer) = 0;

    virtual Result startSample(int voice, BufferId buffer) = 0;
    virtual Result startStream(int voice, std::unique_ptr<VorbisDecoder> decoder) = 0;
    virtual void stop(int voice) = 0;
    // Started and neither stopped nor played to its end.
    virtual bool isActive(int voice) = 0;

    virtual void setPaused(int voice, bool paused) = 0;
    virtual void setLooping(int voice, bool looping) = 0;
    virtual Result setPosition(int voice, std::uint64_t frame) = 0;
    virtual std::uint64_t getPosition(int voice) = 0;
    virtual void setMix(int voice, float gain, float pitch) = 0;
    virtual void setPlacement(int voice, const VoicePlacement& placement) = 0;

    virtual void setListener(const ListenerPlacement& listener) = 0;
    virtual void set3DSettings(float dopplerScale, float distanceFactor) = 0;
};

} // namespace audio
