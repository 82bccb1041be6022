// What the tests that listen share: OpenAL Soft sent to its wave-file output,
// and that file read back as samples to measure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace test {

// OpenAL Soft reads its configuration once per process: a program that
// listens sends every device it opens to this file, which each opening
// overwrites. Call before the first device is opened.
inline const std::string& useWaveOutput()
{
    static const std::string path = [] {
        const std::string dir = std::filesystem::current_path().string();
        const std::string config = dir + "/alsoft.conf";
        writeFile(config, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                          "hrtf = false\ndither = false\n[wave]\nfile = " +
                              dir + "/render.wav\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return dir + "/render.wav";
    }();
    return path;
}

// A stereo 16-bit wave file as two channels of samples in -1..1.
struct Render
{
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right;

    // Where in the file the measuring time 0 lies; 0 is the file's start.
    double offset = 0;

    double seconds() const { return rate ? double(left.size()) / rate : 0; }

    std::size_t at(double seconds) const
    {
        return std::min(left.size(), static_cast<std::size_t>(std::max(0.0, seconds + offset) * rate));
    }

    // Seconds from the start of the file to the first sound; -1 for none.
    double onset() const
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (std::abs(left[i]) > 0.02f || std::abs(right[i]) > 0.02f) return double(i) / rate;
        return -1;
    }

    // Moves time 0 to the first sound in the file. The device's clock starts
    // before the test's, by more on a loaded machine.
    void alignToOnset()
    {
        const double first = onset();
        offset = first >= 0 ? first : seconds();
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
