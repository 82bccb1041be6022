#pragma once

#include <cstdio>
#include <memory>

#include "Engine.h"
#include "GameContext.h"
#include "LogLevel.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Physics.h"

// The engine of the level benchmarks: a small window, no sound and the
// game's 10 ms ticks. Null, with a line naming the benchmark, when it did not
// start (it needs a display).
inline std::unique_ptr<Engine> startBenchEngine(const char* bench)
{
    ParameterMap options;
    options.set<unsigned int>("Video.Width", 320);
    options.set<unsigned int>("Video.Height", 240);
    options.set<bool>("Video.Windowed", true);
    options.set<bool>("Audio.NoSound", true);
    options.set<unsigned int>("Engine.TickDuration", 10u);
    auto engine = std::make_unique<Engine>(options);
    if (engine->getError() != 0) {
        std::fprintf(stderr, "%s: the engine did not start (error %d); it needs a display\n", bench,
                     engine->getError());
        return nullptr;
    }
    return engine;
}

// What every level benchmark starts from: the bench engine, its log quiet
// below `logLevel`, a game context on it and the physics set up. Null when
// the engine did not start.
struct BenchWorld
{
    explicit BenchWorld(std::unique_ptr<Engine> started)
        : engine(std::move(started)), context(engine.get(), &engine->getLogger(), nullptr, nullptr, nullptr)
    {
    }

    std::unique_ptr<Engine> engine;
    GameContext context;
};

inline std::unique_ptr<BenchWorld> startBenchWorld(const char* bench, LogLevel logLevel = LogLevel::ERROR)
{
    std::unique_ptr<Engine> engine = startBenchEngine(bench);
    if (!engine) return nullptr;
    engine->getLogger().setLogLevel(logLevel);
    auto world = std::make_unique<BenchWorld>(std::move(engine));
    Physics::init();
    return world;
}
