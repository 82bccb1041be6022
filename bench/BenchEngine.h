#pragma once

#include <cstdio>
#include <memory>

#include "Engine.h"
#include "ParameterMap.h"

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
