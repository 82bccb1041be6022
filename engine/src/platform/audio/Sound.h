#pragma once

#include <cstdint>
#include <string>

#include "Mode.h"
#include "Result.h"

namespace audio {

class System;

// Sound data loaded by System::createSound: a sample, decoded into the
// output once and shared by every channel that plays it, or a stream, which
// each playing channel decodes from the file as it goes. The system owns it;
// release() or System::close() ends it and stops the channels that play it.
class Sound
{
public:
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    Result release();

    // The creation mode, with one loop bit and one dimension bit always set.
    Mode getMode() const { return mode; }
    // The frequency at which the sound plays at pitch 1, in Hz.
    float getDefaultFrequency() const { return static_cast<float>(rate); }
    int getChannels() const { return channels; }
    int getBitsPerSample() const { return 16; }

    // The 3-D distances that channels take when they start; see Channel.
    Result set3DMinMaxDistance(float min, float max);
    void get3DMinMaxDistance(float& min, float& max) const;

private:
    friend class System;
    friend class Channel;

    Sound(System& system, std::string path, Mode mode, int channels, int rate, std::uint64_t length);

    System* system;
    std::string path;
    Mode mode;
    int channels;
    int rate;
    std::uint64_t length;     // frames
    std::uint32_t buffer = 0; // the output's copy of a sample
    float minDistance = 1;
    float maxDistance = 10000;
};

} // namespace audio
