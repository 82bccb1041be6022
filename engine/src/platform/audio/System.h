#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Channel.h"
#include "ChannelGroup.h"
#include "Mode.h"
#include "Result.h"
#include "Sound.h"
#include "Vector3.h"

namespace audio {

class Output;

enum class OutputType
{
    AutoDetect, // the default sound device
    NoSound,    // no device at all; every call works and nothing is heard
};

// Software 3-D processing: at most one of the three; without any the device
// decides. Light leaves HRTF to the device's setting, Full asks for it.
using InitFlags = std::uint32_t;
constexpr InitFlags InitNormal = 0;
constexpr InitFlags InitSoftware3DNone = 1u << 0;
constexpr InitFlags InitSoftware3DLight = 1u << 1;
constexpr InitFlags InitSoftware3DFull = 1u << 2;

// The sound system: opens the output, loads sounds, hands out channels and
// keeps the channel groups and the 3-D listener. One thread uses it; the
// output may decode streams on a thread of its own, so that streams keep
// playing while update() is not called.
class System
{
public:
    System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    ~System();

    // Before init only.
    Result setOutput(OutputType type);
    Result init(int maxChannels, InitFlags flags);
    // Releases every sound and channel group; init may follow again.
    Result close();
    // Retires finished channels and applies the 3-D changes made since the last update.
    Result update();

    // Doppler scale, units per metre, and a factor on every 3-D roll-off.
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    // Forward (0, 0, 1) and up (0, 1, 0) until given.
    Result set3DListenerAttributes(const Vector3& position, const Vector3& velocity);
    Result set3DListenerAttributes(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                                   const Vector3& up);

    // An Ogg Vorbis file by its native path. Without ModeCreateStream a sample,
    // without Mode3D a 2-D sound, without ModeLoopNormal not looping. A
    // sample whose decoded frames would take more than maxSampleBytes is
    // refused with SampleTooLong (see VorbisDecoder::readAll); a stream
    // decodes as it plays and has no such bound.
    Result createSound(const std::string& path, Mode mode, Sound*& sound,
                       std::uint64_t maxSampleBytes = UINT64_MAX);
    // A new group under the master group.
    Result createChannelGroup(const std::string& name, ChannelGroup*& group);
    // Null before init.
    ChannelGroup* getMasterChannelGroup() const { return master; }
    // On a free voice, in the master group, at the sound's default frequency
    // and distances, volume 1, unmuted.
    Result playSound(Sound& sound, bool paused, Channel& channel);

private:
    friend class Channel;
    friend class ChannelGroup;
    friend class Sound;

    struct Voice
    {
        std::uint32_t generation = 1;
        Sound* sound = nullptr; // null while the voice is free
        ChannelGroup* group = nullptr;
        Mode mode = 0; // the loop and dimension bits of the channel
        float volume = 1;
        float frequency = 0;
        bool paused = false;
        bool muted = false;
        Vector3 position;
        Vector3 velocity;
        float minDistance = 1;
        float maxDistance = 10000;
        bool spaceChanged = false;
    };

    // The voice a channel handle stands for, or null when the handle is stale.
    static Voice* live(const Channel& channel);
    void retire(int voice);
    void mix(int voice);
    void place(int voice);
    void mixWithin(const ChannelGroup& group);
    void stopWithin(const ChannelGroup& group);
    Result release(Sound& sound);
    Result release(ChannelGroup& group);

    OutputType outputType = OutputType::AutoDetect;
    std::unique_ptr<Output> output;
    std::vector<Voice> voices;
    std::vector<std::unique_ptr<Sound>> sounds;
    std::vector<std::unique_ptr<ChannelGroup>> groups;
    ChannelGroup* master = nullptr;
    float rolloffScale = 1;
    Vector3 listenerPosition;
    Vector3 listenerVelocity;
    Vector3 listenerForward{0, 0, 1};
    Vector3 listenerUp{0, 1, 0};
    bool listenerChanged = false;
};

} // namespace audio
