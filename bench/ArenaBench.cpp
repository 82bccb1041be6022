// The test arena's evolution mode as the program runs it: one eraser
// candidate with a net, ten passes of 60 simulated seconds (ten simulated
// minutes, a fresh headless arena level per pass), through the engine's own
// loop in its fast mode. Prints the ticks per second of each simulated
// minute and of the whole run, and the peak and current resident set after
// the first minute and at the end: the arena levels of a long run must not
// pile up.
//
// The engine needs its window: run it on a display or under Xvfb, from any
// folder (it works in a temporary one).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BasicResourceManager.h"
#include "BenchEngine.h"
#include "Engine.h"
#include "GS_TestArena.h"
#include "GameContext.h"
#include "NeuralNet.h"
#include "Physics.h"
#include "RandomGenerator.h"

#include <sigc++/sigc++.h>

namespace {

using WallClock = std::chrono::steady_clock;

constexpr unsigned int passes = 10;
constexpr int ticksPerPass = 6000;

// "VmHWM" (peak) or "VmRSS" (current) of /proc/self/status, in kB.
long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            std::istringstream values(line.substr(line.find(':') + 1));
            long kilobytes = -1;
            values >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

// A working folder whose data/ links the game's data, with one net.
bool prepareFolder()
{
    namespace fs = std::filesystem;
    const fs::path source(BRIMWICK_SOURCE_DIR);
    const fs::path folder = fs::temp_directory_path() / ("bench_arena_" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(folder / "nets", error);
    if (error) return false;
    fs::current_path(folder);
    fs::create_symlink(source / "data", "data", error);
    if (error) return false;
    fs::copy_file(source / "tests" / "fixtures" / "nets" / "pass_12x2.net", "nets/eraser.000", error);
    return !error;
}

} // namespace

int main()
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_arena: cannot prepare a working folder\n");
        return 1;
    }

    const std::unique_ptr<Engine> started = startBenchEngine("bench_arena");
    if (!started) return 1;
    Engine& engine = *started;
    Logger gameLogger;
    Physics::init();
    {
        BasicResourceManager<NeuralNet> nets(engine, "NeuralNetManager");
        GameContext context(&engine, &gameLogger, &nets, nullptr, nullptr);
        GS_TestArena arena(context);

        RandomGenerator::inst().seed(1);
        ParameterMap parameters;
        parameters.set<std::string>("Mode", "Evolution");
        parameters.set<std::string>("BaseNetFilename", "nets\\eraser");
        parameters.set<unsigned int>("StartPopulation", 1);
        parameters.set<unsigned int>("NumPasses", passes);
        engine.pushGameState("TestArena", parameters);

        std::vector<double> minuteSeconds;
        long peakAfterFirst = 0, currentAfterFirst = 0;
        int ticks = 0;
        auto minuteStart = WallClock::now();
        const auto start = minuteStart;
        sigc::connection connection = engine.tick.connect([&] {
            if (++ticks % ticksPerPass != 0) return;
            const auto now = WallClock::now();
            minuteSeconds.push_back(std::chrono::duration<double>(now - minuteStart).count());
            minuteStart = now;
            if (ticks == ticksPerPass) {
                peakAfterFirst = statusKilobytes("VmHWM");
                currentAfterFirst = statusKilobytes("VmRSS");
            }
        });
        // The arena's own lines ("Lade ...", its dots and its mean) go to
        // standard output before the figures.
        engine.run();
        const double total = std::chrono::duration<double>(WallClock::now() - start).count();
        connection.disconnect();

        std::cout << std::endl;
        std::printf("%8s %12s\n", "minute", "ticks/s");
        for (std::size_t i = 0; i < minuteSeconds.size(); ++i)
            std::printf("%8zu %12.0f\n", i + 1, ticksPerPass / minuteSeconds[i]);
        std::printf("whole run: %d ticks in %.2f s, %.0f ticks/s\n", ticks, total, ticks / total);
        std::printf("after minute 1: peak RSS %ld kB, RSS %ld kB\n", peakAfterFirst, currentAfterFirst);
        std::printf("at the end:     peak RSS %ld kB, RSS %ld kB\n", statusKilobytes("VmHWM"),
                    statusKilobytes("VmRSS"));
        std::printf("goal: at least 20000 ticks/s on one core; peak RSS flat from minute 1 to the end\n");
    }
    Physics::shutDown();
    return 0;
}
