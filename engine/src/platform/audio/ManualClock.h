#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audio {

class OpenAlOutput;

// The clock that the OpenAL output plays on. Normally the device's own, which
// runs in real time. Once the manual clock is chosen (tests that listen do),
// every OpenAL output opened afterwards mixes on a loopback device instead,
// only as far as advance() asks, and writes what it mixed to a stereo 16-bit
// wave file, which each opening starts anew. What is heard then lies exactly
// where the caller's steps put it, however slowly a busy machine runs them.
class ManualClock
{
public:
    // For the outputs opened from now on; a process keeps it.
    static void choose(const std::string& waveFile, int rate = 44100);
    static bool isChosen();
    static int getRate();

    // Mixes the next frames of the open output, in steps of the stream
    // feeder's period, each after the feeder has topped its streams up. False
    // when no output is open on this clock.
    static bool advance(std::size_t frames);
    // Frames mixed since the open output was opened; 0 without one.
    static std::uint64_t getFrame();

private:
    friend class OpenAlOutput;
    // The output that has just opened its loopback device, and that closes it.
    static void attach(OpenAlOutput& output);
    static void detach(OpenAlOutput& output);
};

} // namespace audio
