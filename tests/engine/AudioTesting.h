// Helpers shared by the tests of Audio, SoundGroup and Sound: an engine with
// or without sound, ticks driven on the engine's own loop, recorded log lines
// and, for the tests that listen, OpenAL Soft's wave-file output.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "RenderTest.h"
#include "TestSupport.h"
#include "WaveRender.h"

#include "Audio.h"
#include "Engine.h"
#include "GameState.h"
#include "LogHandler.h"
#include "ParameterMap.h"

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

} // namespace audiotest
