/*
 * The manual clock's settings and the attached output live in one process-wide State, reached
 * through state(). An OpenAlOutput calls attach once its loopback device is open and detach when
 * it closes. In between, advance mixes in feeder-sized steps and appends the frames to the wave
 * file. That file's header is first written with zero sizes and rewritten with the real sizes on
 * detach.
 */
#include "ManualClock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "OpenAlOutput.h"

namespace audio {

namespace {

constexpr int channels = 2;
constexpr int bytesPerSample = 2;
// The feeder's period: a stream never gets further ahead than in real time.
constexpr int stepsPerSecond = 100;

struct State
{
    bool chosen = false;
    std::string path;
    int rate = 44100;
    OpenAlOutput* output = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t frames = 0;
};

State& state()
{
    static State s;
    return s;
}

void putLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The canonical 44-byte header of PCM data; the sizes are right once the
// output closes, and until then cover no data.
std::vector<unsigned char> waveHeader(int rate, std::uint32_t dataBytes)
{
    std::vector<unsigned char> header;
    const auto text = [&](const char* four) { header.insert(header.end(), four, four + 4); };
    text("RIFF");
    // The size after the first 8 bytes: the remaining 36 header bytes plus the data.
    putLittleEndian(header, 36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2); // PCM
    putLittleEndian(header, channels, 2);
    putLittleEndian(header, static_cast<std::uint32_t>(rate), 4);
    // The byte rate at the default rate is 44100 * 2 * 2 = 176400.
    putLittleEndian(header, static_cast<std::uint32_t>(rate * channels * bytesPerSample), 4);
    putLittleEndian(header, channels * bytesPerSample, 2);
    putLittleEndian(header, 8 * bytesPerSample, 2);
    text("data");
    putLittleEndian(header, dataBytes, 4);
    return header;
}

} // namespace

void ManualClock::choose(const std::string& waveFile, int rate)
{
    State& s = state();
    s.chosen = true;
    s.path = waveFile;
    s.rate = rate;
}

bool ManualClock::isChosen()
{
    return state().chosen;
}

int ManualClock::getRate()
{
    return state().rate;
}

bool ManualClock::advance(std::size_t frames)
{
    State& s = state();
    if (!s.output) return false;
    // At 44100 Hz a step is 441 frames, so advance(1000) mixes 441, then 441, then 118.
    const std::size_t step = static_cast<std::size_t>(s.rate / stepsPerSecond);
    std::vector<std::int16_t> mixed(step * channels);
    while (frames > 0) {
        const std::size_t count = std::min(frames, step);
        s.output->mixManually(mixed.data(), count);
        // Each frame is 4 bytes of interleaved stereo. If the file could not be opened, the output
        // still mixes but nothing is written.
        if (s.file) std::fwrite(mixed.data(), bytesPerSample * channels, count, s.file);
        s.frames += count;
        frames -= count;
    }
    return true;
}

std::uint64_t ManualClock::getFrame()
{
    const State& s = state();
    return s.output ? s.frames : 0;
}

void ManualClock::attach(OpenAlOutput& output)
{
    State& s = state();
    // Only one output is attached at a time; an earlier one is detached first, which finishes and
    // closes its file.
    if (s.output) detach(*s.output);
    s.output = &output;
    s.frames = 0;
    // Mode "wb" truncates, so each opening starts the file anew.
    s.file = std::fopen(s.path.c_str(), "wb");
    if (!s.file) return;
    const std::vector<unsigned char> header = waveHeader(s.rate, 0);
    std::fwrite(header.data(), 1, header.size(), s.file);
}

void ManualClock::detach(OpenAlOutput& output)
{
    State& s = state();
    if (s.output != &output) return;
    s.output = nullptr;
    if (!s.file) return;
    const std::vector<unsigned char> header =
        waveHeader(s.rate, static_cast<std::uint32_t>(s.frames * channels * bytesPerSample));
    // The final header has the same length as the placeholder, so writing it at offset 0 replaces
    // only the header.
    std::fseek(s.file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), s.file);
    std::fclose(s.file);
    s.file = nullptr;
}

} // namespace audio
