// Helpers shared by the tests of Audio, SoundGroup and Sound: an engine with
// or without sound, ticks driven on the engine's own loop, recorded log lines
// and, for the tests that listen, OpenAL Soft's wave-file output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "RenderTest.h"
#include "TestSupport.h"

#include "RenderTest.h"
#include "TestSupport.h"

#include "Audio.h"
#include "Engine.h"
#include "GameState.h"
#include "LogHandler.h"
#include "ParameterMap.h"
#include "TestSupport.h"

namespace audiotest {

class RecordingHandler : public LogHandler
{
public:
    explicit RecordingHandler(Logger& logger) : LogHandler(logger) {}

    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back((level == LogLevel::ERROR ? "ERROR: " : "") + message);
    }

    bool has(const std::string& line) const
    {
        for (const std::string& logged : lines)
            if (logged == line) return true;
        return false;
    }

    std::vector<std::string> lines;
};

// A state that runs one step per tick on the engine's loop, so that the
// engine clock, the tick signal and the sound manager all move as in the
// game; it pops itself once the step returns false.
class Ticker : public GameState
{
public:
    Ticker(Engine& engine, std::function<bool(int)> step) : GameState(engine, "Ticker"), step(std::move(step))
    {
    }

    void update() override
    {
        if (!step(ticks++)) engine.popGameState(false, false);
    }

private:
    std::function<bool(int)> step;
    int ticks = 0;
};

// Fast mode: one tick per loop pass, with no drawing and no sleeping, and
// so no frameEnd either; a step that wants group fades emits it itself.
// Normal mode ticks in real time, as the game does. The first tick comes
// with the state's push, before the first step; after that, each step that
// returns true is followed by one tick.
inline void runTicks(Engine& engine, std::function<bool(int)> step, EngineMode mode = EngineMode::FAST)
{
    Ticker ticker(engine, std::move(step));
    engine.setMode(mode);
    ASSERT_EQ(engine.pushGameState("Ticker", ParameterMap()), 0);
    engine.run();
}

inline ParameterMap options(bool noSound, unsigned tickDuration = 10)
{
    ParameterMap map = test::renderOptions(64, 48);
    map.set<bool>("Audio.NoSound", noSound);
    map.set<unsigned int>("Engine.TickDuration", tickDuration);
    map.set<int>("Engine.LogLevel", 5);
    return map;
}

class EngineFixture : public testing::Test
{
protected:
    void makeEngine(const ParameterMap& options)
    {
        // The engine opens its window (and with it SDL's event queue).
        if (!test::haveDisplay()) GTEST_SKIP() << "no display";
        engine = test::openEngine(options);
        ASSERT_EQ(engine->getError(), 0);
        log = std::make_unique<RecordingHandler>(engine->getLogger());
        audio = &engine->getAudio();
    }

    void TearDown() override
    {
        log.reset();
        engine.reset();
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<RecordingHandler> log;
    Audio* audio = nullptr;
};

// OpenAL Soft reads its configuration once per process: a program that
// listens sends every device it opens to this file, which each opening
// overwrites. Call before the first engine with sound is made.
inline const std::string& useWaveOutput()
{
    static const std::string path = [] {
        const std::string dir = std::filesystem::current_path().string();
        const std::string config = dir + "/alsoft.conf";
        test::writeFile(config, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                "hrtf = false\ndither = false\n[wave]\nfile = " +
                                    dir + "/render.wav\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return dir + "/render.wav";
    }();
    return path;
}

// A stereo 16-bit wave file as seconds of left and right samples.
struct Render
{
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right;

    double seconds() const { return rate ? double(left.size()) / rate : 0; }

    double rms(const std::vector<float>& samples, double from, double to) const
    {
        const std::size_t begin = std::min(samples.size(), std::size_t(std::max(0.0, from) * rate));
        const std::size_t end = std::min(samples.size(), std::size_t(std::max(0.0, to) * rate));
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i)
            sum += double(samples[i]) * samples[i];
        return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
    }
    double level(double from, double to) const { return (rms(left, from, to) + rms(right, from, to)) / 2; }

    // Seconds from the start of the file to the first sound; -1 for none.
    double onset() const
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (std::abs(left[i]) > 0.02f || std::abs(right[i]) > 0.02f) return double(i) / rate;
        return -1;
    }
};

inline Render readRender(const std::string& path)
{
    Render render;
    const std::string bytes = test::readFile(path);
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return render;
    int channels = 0;
    for (std::size_t chunk = 12; chunk + 8 <= bytes.size();) {
        const std::string id = bytes.substr(chunk, 4);
        const std::size_t size = u32(chunk + 4);
        if (id == "fmt ") {
            channels = int(u16(chunk + 10));
            render.rate = int(u32(chunk + 12));
        } else if (id == "data") {
            // The size in the header is written only when the device closes.
            if (channels != 2) return Render{};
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

} // namespace audiotest
