// What a crowd on one spot costs a level tick, at the level's own bounds
// (LevelLimits' defaults), beside an ordinary level of the game:
//
// - "shipped": the game's level tutorial\erasers.level;
// - "erasers": as many erasers as a level file may hold, all on one spot;
// - "debris": a script that blows up an object into as many pieces a tick
//   as the level may make, all on one spot, until the level is full;
// - "walls": dynamic walls of as many edges as a wall may have, as many as
//   the level's moving edges allow, all on one spot;
// - "shards": as many dynamic walls as the level may hold, sharing the
//   level's moving edges, all on one spot;
// - "pile": as many fixed edges as the level allows on one spot and the
//   erasers of the level's object bound falling into them.
//
// - "crates": an ordinary pile of 300 crates of 4 by 4 on a floor, the
//   outlines touching, which no collision bound may cut;
// - "crates500": the same pile of 500 crates (25 by 20), the largest that
//   an ordinary level with room for debris beside it holds; nor may it be
//   cut.
//
// Each level is loaded headless and ticked 200 times (fewer past a minute);
// prints the ticks run, the first tick (which also loads what the objects
// use), the median and the longest of the others in processor time, the
// longest as a ratio to a bare ODE tick of 200 objects measured in the same
// run (so that it compares across machines), the collision work of the
// longest tick, and whether any tick was cut. The goal: the worst crowd
// ticks within 50 ms on the project's machine, where the bare tick took
// 0.43 ms: the longest tick of every level within 115 bare ticks. The
// crates are never cut. Arguments name the levels to run (all without any);
// "objects=N", "perTick=N", "movingEdges=N", "sweep=N", "pairs=N" and
// "contacts=N" (contacts at full and in all) set other bounds than the
// defaults.
// With the erasers, one more line: the enemies' share of their tick (the
// level's object update in processor time against the whole tick), against
// half the share of the build before their steering was made cheaper.
// Needs the engine's window: run it on a display or under Xvfb, from any
// folder (it works in a temporary one).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "BenchFolder.h"
#include "Engine.h"
#include "GameContext.h"
#include "HighResClock.h"
#include "Level.h"
#include "LevelLimits.h"
#include "Logger.h"
#include "Physics.h"
#include "Profiler.h"
#include "ThreadClock.h"

#include <ode/ode.h>

namespace {

constexpr int maxTicks = 200;
constexpr double budgetMilliseconds = 60000;
// The goal in bare ODE ticks of 200 objects (bareTick): 50 ms on the
// machine it was set on.
constexpr double goalBareTicks = 115;

std::string level(const std::string& objects, const std::string& script = "")
{
    return "<Level name=\"Crowd\"><Gravity x=\"0\" y=\"-10\"/><Objects>\n" + objects + "</Objects><Script>" +
           script + "</Script></Level>\n";
}

std::string erasers(unsigned count)
{
    std::string xml;
    for (unsigned i = 0; i < count; ++i)
        xml += "<Object type=\"Enemy_Eraser\"/>\n";
    return xml;
}

std::string debris(const LevelLimits& limits)
{
    // explode takes at most 256 pieces a call.
    const unsigned calls = (limits.objectsPerTick + 255) / 256;
    return level("<Object type=\"Wall\" id=\"w\">" + vertex(-1, -1) + vertex(1, -1) + vertex(0, 1) +
                     "</Object>\n",
                 "level:addTimerCallback(function() for i = 1, " + std::to_string(calls) +
                     " do w:explode(256, 1, 0, false, 0) end return true end, 0)");
}

std::string polygon(unsigned edges, double radius)
{
    std::string xml;
    for (unsigned i = 0; i < edges; ++i) {
        const double a = 6.283185307 * i / edges;
        xml += vertex(radius * std::cos(a), radius * std::sin(a));
    }
    return xml;
}

std::string walls(const LevelLimits& limits)
{
    std::string xml;
    const unsigned edges = std::min(limits.movingEdges, limits.levelEdges);
    const std::string outline = polygon(std::min(limits.wallEdges, edges), 1);
    for (unsigned i = 0; i < edges / std::min(limits.wallEdges, edges); ++i)
        xml += "<Object type=\"Wall\" dynamic=\"1\">" + outline + "</Object>\n";
    return level(xml);
}

std::string shards(const LevelLimits& limits)
{
    std::string xml;
    const unsigned edges = std::min(limits.movingEdges, limits.levelEdges);
    const std::string outline = polygon(std::max(3u, std::min(limits.wallEdges, edges / limits.objects)), 1);
    for (unsigned i = 0; i < limits.objects; ++i)
        xml += "<Object type=\"Wall\" dynamic=\"1\">" + outline + "</Object>\n";
    return level(xml);
}

std::string pile(const LevelLimits& limits)
{
    std::string xml;
    const std::string outline = polygon(limits.wallEdges, 1);
    const unsigned fixedWalls = limits.levelEdges / limits.wallEdges;
    for (unsigned i = 0; i < fixedWalls; ++i)
        xml += "<Object type=\"Wall\">" + outline + "</Object>\n";
    return level(xml + erasers(limits.objects - fixedWalls));
}

std::string crates(int columns, int rows)
{
    std::string xml = "<Object type=\"Wall\">" + vertex(-40, -10) + vertex(4 * columns + 40, -10) +
                      vertex(4 * columns + 40, 0) + vertex(-40, 0) + "</Object>\n";
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            xml += "<Object type=\"Wall\" dynamic=\"1\" x=\"" + std::to_string(4 * column) + "\" y=\"" +
                   std::to_string(4 * row) + "\">" + vertex(0, 0) + vertex(4, 0) + vertex(4, 4) + vertex(0, 4) +
                   "</Object>\n";
    return level(xml);
}

// The median tick, in milliseconds of processor time, of a bare ODE world of
// 200 balls resting in a heap on a floor, after they have settled: contacts
// with the level's default surface, one quick step of the level's length.
double bareTick()
{
    dWorldID world = dWorldCreate();
    dSpaceID space = dHashSpaceCreate(nullptr);
    dJointGroupID contacts = dJointGroupCreate(0);
    dWorldSetGravity(world, 0, -10, 0);
    dCreatePlane(space, 0, 1, 0, 0);
    for (int i = 0; i < 200; ++i) {
        dBodyID body = dBodyCreate(world);
        dMass mass;
        dMassSetSphere(&mass, 1, 1);
        dBodySetMass(body, &mass);
        dBodySetPosition(body, (i % 20) * 2.1, 1 + (i / 20) * 2.1, 0);
        dJointAttach(dJointCreatePlane2D(world, nullptr), body, nullptr);
        dGeomSetBody(dCreateSphere(space, 1), body);
    }
    struct Step
    {
        dWorldID world;
        dJointGroupID contacts;
    } step{world, contacts};
    auto near = [](void* data, dGeomID a, dGeomID b) {
        const Step& s = *static_cast<Step*>(data);
        dContact found[16];
        const int n = dCollide(a, b, 16, &found[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i) {
            found[i].surface.mode = dContactBounce;
            found[i].surface.mu = 10;
            found[i].surface.bounce = 0.25;
            found[i].surface.bounce_vel = 0.1;
            dJointAttach(dJointCreateContact(s.world, s.contacts, &found[i]), dGeomGetBody(a), dGeomGetBody(b));
        }
    };
    std::vector<double> ticks;
    for (int i = 0; i < 400; ++i) {
        const double before = threadMilliseconds();
        dJointGroupEmpty(contacts);
        dSpaceCollide(space, &step, near);
        dWorldQuickStep(world, 0.01);
        if (i >= 200) ticks.push_back(threadMilliseconds() - before);
    }
    dJointGroupDestroy(contacts);
    dSpaceDestroy(space);
    dWorldDestroy(world);
    std::sort(ticks.begin(), ticks.end());
    return ticks[ticks.size() / 2];
}

bool prepareFolder(const LevelLimits& limits)
{
    enterBenchFolder("bench_crowd");
    // The shipped level that the crowds are measured beside, copied: the
    // game follows no link below data\levels out of the data folder.
    const std::filesystem::path tutorial = std::filesystem::path("levels") / "tutorial";
    std::error_code error;
    std::filesystem::copy(std::filesystem::path(BRIMWICK_SOURCE_DIR) / "data" / tutorial,
                          std::filesystem::path("data") / tutorial, std::filesystem::copy_options::recursive, error);
    return writeBenchLevel("erasers.xml", level(erasers(limits.objects))) &&
           writeBenchLevel("debris.xml", debris(limits)) && writeBenchLevel("walls.xml", walls(limits)) &&
           writeBenchLevel("shards.xml", shards(limits)) && writeBenchLevel("pile.xml", pile(limits)) &&
           writeBenchLevel("crates.xml", crates(20, 15)) && writeBenchLevel("crates500.xml", crates(25, 20));
}

// The processor time of the bench's thread, for the profiler: what the
// level's own sections cost, whatever else the machine runs.
class ThreadClock : public HighResClock
{
public:
    unsigned long long getTicks() const override
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
               static_cast<unsigned long long>(now.tv_nsec);
    }
    unsigned long long getTicksPerSecond() const override { return 1000000000ull; }
};

// The milliseconds of the "aktualisieren" row below "Objekte" in the
// profiler's table, or -1 when the table has none.
double objectsUpdateMilliseconds(const std::string& table)
{
    const std::size_t objects = table.find(" Objekte ");
    if (objects == std::string::npos) return -1;
    const std::size_t row = table.find("aktualisieren", objects);
    if (row == std::string::npos) return -1;
    const std::size_t column = table.find('|', row);
    if (column == std::string::npos) return -1;
    return std::strtod(table.c_str() + column + 1, nullptr);
}

// The enemies' share of a crowd's tick: the erasers level ticked as above,
// the objects' update (the erasers' steering, their shapes, their forces:
// nothing else lives in that level) timed by the level's profiler in the
// thread's processor time, against the whole tick. The goal: half the share
// that the build before this measurement's changes printed (baseline).
void enemyShare(GameContext& context)
{
    // The build before, on a loaded machine: 9.2 to 14.1 %, median of five runs.
    constexpr double baselinePercent = 11.3;
    ThreadClock clock;
    Profiler& profiler = Profiler::inst();
    Level level(&context, "erasers.xml", true);
    level.update(); // loads what the objects use
    profiler.setClock(&clock);
    profiler.setUpdateCycle(1000000);
    profiler.reset();
    double ticked = 0;
    for (int i = 1; i < maxTicks; ++i) {
        const double before = threadMilliseconds();
        level.update();
        ticked += threadMilliseconds() - before;
    }
    profiler.updateStatistics();
    const double objects = objectsUpdateMilliseconds(profiler.getStatistics());
    profiler.setClock(nullptr);
    const double percent = ticked > 0 && objects >= 0 ? objects * 100 / ticked : -1;
    std::printf("erasers: the enemies' update %.1f ms of %.1f ms in %d ticks: %.1f %% of the tick\n", objects,
                ticked, maxTicks - 1, percent);
    if (baselinePercent > 0)
        std::printf("goal: the enemies' share at most half of the build before (%.1f %%): %.1f %%: %s\n",
                    baselinePercent, percent, percent <= baselinePercent / 2 ? "holds" : "DOES NOT HOLD");
}

} // namespace

int main(int argc, char** argv)
{
    // Other bounds than the defaults.
    LevelLimits limits;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("objects=", 0) == 0)
            limits.objects = static_cast<unsigned>(std::stoul(arg.substr(8)));
        else if (arg.rfind("perTick=", 0) == 0)
            limits.objectsPerTick = static_cast<unsigned>(std::stoul(arg.substr(8)));
        else if (arg.rfind("movingEdges=", 0) == 0)
            limits.movingEdges = static_cast<unsigned>(std::stoul(arg.substr(12)));
        else if (arg.rfind("sweep=", 0) == 0)
            limits.collision.sweepBudget = std::stoul(arg.substr(6));
        else if (arg.rfind("pairs=", 0) == 0)
            limits.collision.pairsPerTick = static_cast<unsigned>(std::stoul(arg.substr(6)));
        else if (arg.rfind("contacts=", 0) == 0)
            limits.collision.contactsPerTick = limits.collision.fullContactsPerTick =
                static_cast<unsigned>(std::stoul(arg.substr(9)));
        else
            names.push_back(arg);
    }
    if (!prepareFolder(limits)) {
        std::fprintf(stderr, "bench_crowd: cannot write the levels\n");
        return 1;
    }
    const std::unique_ptr<BenchWorld> world = startBenchWorld("bench_crowd");
    if (!world) return 1;
    GameContext& context = world->context;
    context.limits = limits;
    Level::declareProfilerSections();

    std::printf("bounds: %u objects, %u made a tick, %u edges a wall, %u edges a level, %u of them moving\n",
                limits.objects, limits.objectsPerTick, limits.wallEdges, limits.levelEdges,
                limits.movingEdges);
    const double bare = bareTick();
    std::printf("bare ODE tick of 200 objects: %.3f ms\n", bare);
    std::printf("%-8s %8s %6s %9s %9s %9s %7s %8s %8s %10s %5s\n", "level", "objects", "ticks", "first ms",
                "median", "longest", "x bare", "pairs", "contacts", "examined", "cut");
    if (names.empty())
        names = {"shipped", "erasers", "debris", "walls", "shards", "pile", "crates", "crates500"};
    double worst = 0;
    bool cratesCut = false;
    for (const std::string& name : names) {
        const std::string file = name == "shipped" ? "tutorial\\erasers.level" : name + ".xml";
        Level level(&context, file, true);
        std::vector<double> ticks;
        Level::CollisionWork longestWork;
        double longest = 0;
        bool cut = false;
        const double start = threadMilliseconds();
        while (ticks.size() < maxTicks && threadMilliseconds() - start < budgetMilliseconds) {
            const double before = threadMilliseconds();
            level.update();
            const double took = threadMilliseconds() - before;
            ticks.push_back(took);
            cut = cut || level.getCollisionWork().cut;
            // The first tick also loads what the objects use on their first
            // update; it is shown apart.
            if (ticks.size() > 1 && took > longest) {
                longest = took;
                longestWork = level.getCollisionWork();
            }
        }
        std::vector<double> sorted = ticks;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        std::printf("%-8s %8zu %6zu %9.2f %9.2f %9.2f %7.1f %8u %8u %10zu %5s\n", name.c_str(),
                    level.getObjects().size(), ticks.size(), ticks.empty() ? 0 : ticks[0], median, longest,
                    longest / bare, longestWork.pairs, longestWork.contacts, longestWork.examined,
                    cut ? "yes" : "no");
        std::fflush(stdout);
        worst = std::max(worst, longest / bare);
        if (name.rfind("crates", 0) == 0) cratesCut = cratesCut || cut;
    }
    if (std::find(names.begin(), names.end(), "erasers") != names.end()) enemyShare(context);
    std::printf("goal: the longest tick of every crowd within %.0f bare ticks (50 ms where it was set), the "
                "worst %.1f: %s; the crates never cut: %s\n",
                goalBareTicks, worst, worst <= goalBareTicks ? "holds" : "DOES NOT HOLD",
                cratesCut ? "DOES NOT HOLD" : "holds");
    return 0;
}
