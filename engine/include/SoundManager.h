#pragma once

#include <cstdint>
#include <string>

#include "BasicResourceManager.h"
#include "Sound.h"

class Engine;

// The engine component "SoundManager": loads sounds by file name and, every
// tick after freeing the sounds that nobody holds, updates the others, which
// deletes their finished instances. At shut-down it deletes every instance,
// so that all sounds can go with the manager.
//
// A sample is decoded whole when it loads, so what one may decode to is
// bounded: a small file of silence can hold an hour of it. A sample whose
// decoded frames would take more than getMaxSampleBytes() fails to load
// (Sound's error 3); music and other streams decode as they play and are
// not bounded. The engine sets the bound from its option
// "Audio.MaxSampleBytes" (unsigned int, the default below).
class SoundManager : public BasicResourceManager<Sound>
{
public:
    // About three minutes of 44.1 kHz stereo; the game's longest sample lasts
    // five seconds.
    static constexpr unsigned int defaultMaxSampleBytes = 32u << 20;

    SoundManager(Engine& engine, const std::string& name);

    void setMaxSampleBytes(std::uint64_t bytes) { maxSampleBytes = bytes; }
    std::uint64_t getMaxSampleBytes() const { return maxSampleBytes; }

private:
    void onUpdate();
    void onEngineShutDown();

    std::uint64_t maxSampleBytes = defaultMaxSampleBytes;
};
