// What hostile wall layouts cost a level tick: level files generated here,
// each with fifty dynamic boxes falling onto a floor beside the hostile part,
// so that moving geometry meets fixed geometry as in any level:
//
// - "triangles": 3,000 equal triangle walls on one spot;
// - "equal": 2,000 walls of the same fifty points;
// - "star": one wall of 200,000 vertices in a zig-zag star;
// - "star10k": the same star with 10,000 vertices.
//
// Each level is loaded headless and ticked until 100 ticks or a time budget
// have passed; prints the load time, the objects it holds, the ticks run,
// the first tick (which also builds what the objects use), the processor
// time per tick and the longest of the other ticks, and whether every level
// keeps the goal of a tick within 50 ms. The level's bounds of objects and of edges are raised
// so that it holds every wall named here: this measures what the walls cost,
// not the bounds. A wall beyond the bound of one wall's edges is still
// refused at loading (one ERROR line, shown): the 200,000-vertex star, of
// which only the fifty boxes and the floor remain. Arguments name the levels
// to run (all four without any); a level whose first tick never ends shows
// its load time and how long it has been ticking when the run is stopped.
// Needs the engine's window: run it on a display or under Xvfb, from any
// folder (it works in a temporary one).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchFolder.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "Physics.h"
#include "ThreadClock.h"

namespace {

constexpr int maxTicks = 100;
constexpr double budgetSeconds = 60;
constexpr double goalMilliseconds = 50;

// A floor far from the hostile walls and fifty boxes above it.
std::string movers()
{
    std::string xml = "<Object type=\"Wall\" id=\"floor\">" + vertex(-100, -60) + vertex(100, -60) +
                      vertex(100, -55) + vertex(-100, -55) + "</Object>\n";
    for (int i = 0; i < 50; ++i) {
        const double x = -90 + (i % 25) * 7.0, y = -40 + (i / 25) * 6.0;
        xml += "<Object type=\"Wall\" dynamic=\"1\">" + vertex(x, y) + vertex(x + 2, y) + vertex(x + 2, y + 2) +
               vertex(x, y + 2) + "</Object>\n";
    }
    return xml;
}

std::string level(const std::string& walls)
{
    return "<Level name=\"Walls\"><Gravity x=\"0\" y=\"-10\"/><Objects>\n" + movers() + walls +
           "</Objects></Level>\n";
}

std::string triangles()
{
    std::string xml;
    for (int i = 0; i < 3000; ++i)
        xml += "<Object type=\"Wall\">" + vertex(0, 0) + vertex(10, 0) + vertex(0, 10) + "</Object>\n";
    return level(xml);
}

std::string equalWalls()
{
    std::string points;
    for (int i = 0; i < 50; ++i) {
        const double a = 6.283185307 * i / 50;
        points += vertex(20 * std::cos(a), 20 * std::sin(a));
    }
    std::string xml;
    for (int i = 0; i < 2000; ++i)
        xml += "<Object type=\"Wall\">" + points + "</Object>\n";
    return level(xml);
}

std::string star(int vertices)
{
    std::string xml = "<Object type=\"Wall\">";
    for (int i = 0; i < vertices; ++i) {
        const double a = 6.283185307 * i / vertices;
        const double r = i % 2 ? 5 : 50;
        xml += vertex(r * std::cos(a), r * std::sin(a));
    }
    return level(xml + "</Object>\n");
}

bool prepareFolder()
{
    enterBenchFolder("bench_walls");
    return writeBenchLevel("triangles.xml", triangles()) && writeBenchLevel("equal.xml", equalWalls()) &&
           writeBenchLevel("star.xml", star(200000)) && writeBenchLevel("star10k.xml", star(10000));
}

} // namespace

int main(int argc, char** argv)
{
    if (!prepareFolder()) {
        std::fprintf(stderr, "bench_walls: cannot write the levels\n");
        return 1;
    }
    // The refusals are worth seeing; the rest is not.
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_walls");
    if (!world) return 1;
    GameContext& context = world->context;
    // Room for the 3,000 triangles and the 2,000 walls of fifty edges.
    context.limits.objects = 4000;
    context.limits.levelEdges = 200000;
    Level::declareProfilerSections();

    std::printf("%-10s %9s %9s %8s %7s %9s %12s %11s\n", "level", "file KB", "load ms", "objects", "ticks",
                "first ms", "ms per tick", "longest ms");
    bool goalHolds = true;
    double longest = 0;
    std::vector<std::string> names(argv + 1, argv + argc);
    if (names.empty()) names = {"triangles", "equal", "star", "star10k"};
    for (const std::string& name : names) {
        const std::string file = name + ".xml";
        const double kilobytes = std::filesystem::file_size("data/levels/" + file) / 1024.0;
        const double loadStart = threadSeconds();
        Level level(&context, file, true);
        const double loaded = threadSeconds();
        std::printf("%-10s %9.0f %9.1f   (ticking)\r", name.c_str(), kilobytes, (loaded - loadStart) * 1e3);
        std::fflush(stdout);
        int ticks = 0;
        double slowest = 0, first = 0;
        while (ticks < maxTicks && threadSeconds() - loaded < budgetSeconds) {
            const double before = threadSeconds();
            level.update();
            const double took = threadSeconds() - before;
            // The first tick also builds what the objects use on their
            // first update; it is shown apart.
            if (ticks == 0)
                first = took;
            else
                slowest = std::max(slowest, took);
            ++ticks;
        }
        const double perTick = (threadSeconds() - loaded) / ticks;
        std::printf("%-10s %9.0f %9.1f %8zu %7d %9.3f %12.3f %11.3f\n", name.c_str(), kilobytes,
                    (loaded - loadStart) * 1e3, level.getObjects().size(), ticks, first * 1e3, perTick * 1e3,
                    slowest * 1e3);
        std::fflush(stdout);
        longest = std::max(longest, slowest * 1e3);
        if (slowest * 1e3 > goalMilliseconds) goalHolds = false;
    }
    std::printf("goal: every tick after the first of every level within %.0f ms, the longest %.3f ms: %s\n",
                goalMilliseconds,
                longest, goalHolds ? "holds" : "DOES NOT HOLD");
    return 0;
}
