// What the tests that listen share: OpenAL Soft mixing on the test's own
// clock into a wave file, and that file read back as samples to measure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "../../engine/src/platform/audio/ManualClock.h"

namespace test {

// Every sound output that a program which listens opens from then on mixes
// only when the test says so (playUntil, playFor), into this file, which each
// opening starts anew: a busy machine makes the test slower, but every sound
// lies exactly where the test's steps put it. OpenAL Soft reads its
// configuration once per process, so call it before the first output opens.
inline const std::string& useWaveOutput()
{
    static const std::string path = [] {
        const std::string dir = std::filesystem::current_path().string();
        const std::string config = dir + "/alsoft.conf";
        writeFile(config, "[general]\nhrtf = false\ndither = false\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        audio::ManualClock::choose(dir + "/render.wav", 44100);
        return dir + "/render.wav";
    }();
    return path;
}

// Mixes the open output on to this many seconds after its opening; nothing
// when it is there already.
inline void playUntil(double seconds)
{
    const auto frame = static_cast<std::uint64_t>(std::llround(seconds * audio::ManualClock::getRate()));
    const std::uint64_t now = audio::ManualClock::getFrame();
    if (!audio::ManualClock::advance(frame > now ? frame - now : 0))
        ADD_FAILURE() << "no sound output is open on the test's clock";
}

// Mixes the open output on by this many seconds.
inline void playFor(double seconds)
{
    playUntil(double(audio::ManualClock::getFrame()) / audio::ManualClock::getRate() + seconds);
}

// A stereo 16-bit wave file as two channels of samples in -1..1.
struct Render
{
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right;

    double seconds() const { return rate ? double(left.size()) / rate : 0; }

    std::size_t at(double seconds) const
    {
        return std::min(left.size(), static_cast<std::size_t>(std::max(0.0, seconds) * rate));
    }

    // Seconds from the start of the file to the first sound; -1 for none.
    double onset() const
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (std::abs(left[i]) > 0.02f || std::abs(right[i]) > 0.02f) return double(i) / rate;
        return -1;
    }

    double rms(const std::vector<float>& samples, double from, double to) const
    {
        double sum = 0;
        const std::size_t begin = at(from), end = at(to);
        for (std::size_t i = begin; i < end; ++i)
            sum += double(samples[i]) * samples[i];
        return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
    }
    double level(double from, double to) const { return (rms(left, from, to) + rms(right, from, to)) / 2; }

    // From the rising zero crossings of the left channel.
    double frequency(double from, double to) const
    {
        int crossings = 0;
        for (std::size_t i = at(from) + 1; i < at(to); ++i)
            if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
        return crossings / (to - from);
    }
};

// Empty unless the file is a stereo 16-bit wave file.
inline Render readRender(const std::string& path)
{
    Render render;
    const std::string bytes = readFile(path);
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return render;
    int channels = 0, bits = 0;
    for (std::size_t chunk = 12; chunk + 8 <= bytes.size();) {
        const std::string id = bytes.substr(chunk, 4);
        const std::size_t size = u32(chunk + 4);
        if (id == "fmt ") {
            channels = int(u16(chunk + 10));
            render.rate = int(u32(chunk + 12));
            bits = int(u16(chunk + 22));
        } else if (id == "data") {
            // The header's size is written only when the device closes; the
            // samples run to the end of the file.
            if (channels != 2 || bits != 16) return Render{};
            for (std::size_t at = chunk + 8; at + 4 <= bytes.size(); at += 4) {
                render.left.push_back(float(std::int16_t(u16(at))) / 32768.0f);
                render.right.push_back(float(std::int16_t(u16(at + 2))) / 32768.0f);
            }
            break;
        }
        chunk += 8 + size + (size & 1);
    }
    return render;
}

} // namespace test
