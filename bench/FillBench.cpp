// What drawing a level's walls costs when their outlines cross themselves:
// level files generated here, each with one wall whose vertices alternate
// between two rows at scattered places, so that nearly every edge crosses
// most of the others, beside a floor of 3,000 teeth as a big ordinary wall:
//
// - "fixed9999": a static wall of 9,999 edges (under the bound of one wall);
// - "fixed2000": a static wall of 2,000 edges;
// - "moving1000": a moving wall of 1,000 edges, drawn anew every frame;
// - "brittle1000": a destructible wall of 1,000 edges, the same;
// - "star10k": a static star of 10,000 vertices that never crosses itself;
// - "floor": the floor alone.
//
// Each level is loaded with its window and drawn for 20 frames; prints the
// file size, the processor time of loading and of a frame (this thread's:
// cutting fills into triangles and handing them to GL), the tessellator's
// runs and the peak memory of the process so far, and whether every level
// loads within 5 s, draws a frame within 50 ms and stays under 2.5 GB.
// Arguments name the levels to run (all without any). Needs the engine's
// window: run it on a display or under Xvfb, from any folder.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchFolder.h"
#include "CartoonRenderer.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "Physics.h"
#include "ThreadClock.h"
#include "Video.h"

#include <GL/gl.h>

namespace {

constexpr int frames = 20;
constexpr double loadGoalSeconds = 5;
constexpr double frameGoalMilliseconds = 50;
constexpr double memoryGoalMegabytes = 2560;

std::string floorWall()
{
    std::string xml = "<Object type=\"Wall\" id=\"floor\" style=\"rock\">";
    for (int i = 0; i < 3000; ++i)
        xml += vertex(-60 + 0.04 * i, -20) + vertex(-60 + 0.04 * i + 0.02, -19);
    return xml + vertex(60, -30) + vertex(-60, -30) + "</Object>\n";
}

std::string tangle(int vertices, const char* attributes)
{
    std::string xml = std::string("<Object type=\"Wall\" style=\"rock\" ") + attributes + ">";
    for (int i = 0; i < vertices; ++i)
        xml += vertex(-20 + 40.0 * ((i * 7919) % vertices) / vertices, i % 2 ? 10 : 0);
    return xml + "</Object>\n";
}

std::string star(int vertices)
{
    std::string xml = "<Object type=\"Wall\" style=\"rock\">";
    for (int i = 0; i < vertices; ++i) {
        const double a = 6.283185307 * i / vertices;
        const double r = i % 2 ? 1 : 15;
        xml += vertex(r * std::cos(a), r * std::sin(a));
    }
    return xml + "</Object>\n";
}

std::string level(const std::string& walls)
{
    return "<Level name=\"Fill\"><Background>backgrounds\\cave.png</Background><Objects>\n" + floorWall() +
           walls + "</Objects></Level>\n";
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Case
{
    const char* name;
    std::string text;
};

} // namespace

int main(int argc, char** argv)
{
    enterBenchFolder("bench_fill");
    const std::vector<Case> cases = {
        {"fixed9999", level(tangle(9999, ""))},
        {"fixed2000", level(tangle(2000, ""))},
        {"moving1000", level(tangle(1000, "dynamic=\"1\" gravity=\"0\""))},
        {"brittle1000", level(tangle(1000, "health=\"5\""))},
        {"star10k", level(star(10000))},
        {"floor", level("")},
    };
    for (const Case& c : cases)
        if (!writeBenchLevel(std::string(c.name) + ".xml", c.text)) {
            std::fprintf(stderr, "bench_fill: cannot write the levels\n");
            return 1;
        }
    // The refusals are worth seeing; the rest is not.
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_fill", LogLevel::WARNING);
    if (!world) return 1;
    Engine& engine = *world->engine;
    GameContext& context = world->context;
    Level::declareProfilerSections();
    Video& video = engine.getVideo();

    std::vector<std::string> names(argv + 1, argv + argc);
    std::printf("%-12s %8s %9s %9s %14s %8s\n", "level", "file KB", "load ms", "frame ms", "tessellations",
                "peak MB");
    bool holds = true;
    for (const Case& c : cases) {
        if (!names.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) continue;
        const std::string file = std::string(c.name) + ".xml";
        const double kilobytes = std::filesystem::file_size("data/levels/" + file) / 1024.0;
        const double start = threadSeconds();
        Level level(&context, file, false);
        const double loaded = threadSeconds();
        for (int frame = 0; frame < frames; ++frame) {
            level.update();
            video.clear(Vec3f(0.0f, 0.0f, 0.0f));
            video.setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
            level.render();
            glFinish();
        }
        const double perFrame = (threadSeconds() - loaded) / frames;
        const CartoonRenderer* renderer = level.getCartoonRenderer();
        std::printf("%-12s %8.0f %9.1f %9.2f %14zu %8.0f\n", c.name, kilobytes, (loaded - start) * 1e3,
                    perFrame * 1e3, renderer ? renderer->getTessellations() : 0, peakMegabytes());
        std::fflush(stdout);
        if (loaded - start > loadGoalSeconds || perFrame * 1e3 > frameGoalMilliseconds ||
            peakMegabytes() > memoryGoalMegabytes)
            holds = false;
    }
    std::printf(
        "goal: every level loads within %.0f s, draws a frame within %.0f ms and stays under %.1f GB: "
        "%s\n",
        loadGoalSeconds, frameGoalMilliseconds, memoryGoalMegabytes / 1024,
        holds ? "holds" : "DOES NOT HOLD");
    return 0;
}
