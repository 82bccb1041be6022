// What keeps a hostile level's tick short and its memory bounded: the fixed
// geometry is never paired with itself, walls have a bound on their edges,
// and a level a bound on its objects, in all and per tick.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "Armed.h"
#include "CollisionBits.h"
#include "CollisionBounds.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Obj_BulletHole.h"
#include "Obj_Debris.h"
#include "Obj_Wall.h"
#include "ObjectFactory.h"
#include "Physics.h"
#include "RandomGenerator.h"
#include "StaticGeometry.h"

#include <ode/ode.h>

namespace {

int countLines(const test::LevelLog& log, LogLevel level, const std::string& part)
{
    return static_cast<int>(
        std::count_if(log.lines.begin(), log.lines.end(), [&](const test::LevelLog::Line& line) {
            return line.level == level && line.message.find(part) != std::string::npos;
        }));
}

std::string vertex(float x, float y)
{
    return "<Vertex x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
}

std::string triangleWall(const std::string& attributes = "")
{
    return "<Object type=\"Wall\" " + attributes + ">" + vertex(0, 0) + vertex(10, 0) + vertex(0, 10) +
           "</Object>";
}

// ---- the index of the fixed geometry, on its own --------------------------

class StaticGeometryTest : public testing::Test
{
protected:
    void SetUp() override { Physics::init(); }

    void TearDown() override
    {
        for (dGeomID geom : geoms) {
            index.remove(geom);
            dGeomDestroy(geom);
        }
    }

    dGeomID sphere(float x, float y, float radius, unsigned long category = 1, unsigned long collide = ~1ul)
    {
        dGeomID geom = dCreateSphere(nullptr, radius);
        dGeomSetPosition(geom, x, y, 0);
        dGeomSetCategoryBits(geom, category);
        dGeomSetCollideBits(geom, collide);
        geoms.push_back(geom);
        index.insert(geom);
        return geom;
    }

    std::set<dGeomID> found(float x0, float x1, float y0, float y1, unsigned long category = ~0ul,
                            unsigned long collide = ~0ul)
    {
        const dReal box[6] = {x0, x1, y0, y1, -1, 1};
        std::set<dGeomID> result;
        index.query(box, category, collide, [&](dGeomID geom) { EXPECT_TRUE(result.insert(geom).second); });
        return result;
    }

    StaticGeometry index;
    std::vector<dGeomID> geoms;
};

// A grid of balls, queried before and after the tree is built, with holes
// and newcomers: every answer is exactly the balls whose boxes meet.
TEST_F(StaticGeometryTest, FindsExactlyTheGeometriesWhoseBoxesMeet)
{
    std::vector<dGeomID> grid;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            grid.push_back(sphere(i * 10.0f, j * 10.0f, 1));
    auto expected = [&](float x0, float x1, float y0, float y1) {
        std::set<dGeomID> result;
        for (dGeomID geom : grid) {
            if (!index.contains(geom)) continue;
            dReal box[6];
            dGeomGetAABB(geom, box);
            if (box[0] <= x1 && box[1] >= x0 && box[2] <= y1 && box[3] >= y0) result.insert(geom);
        }
        return result;
    };
    struct Box
    {
        float x0, x1, y0, y1;
    };
    const Box boxes[] = {{-5, -2, -5, -2},     {-1, 1, -1, 1},      {8, 12, 8, 12},
                         {0.5f, 9.5f, 0, 0},   {-100, 1000, 5, 6},  {-100, 1000, -100, 1000},
                         {395, 399, 395, 399}, {200, 200, 200, 200}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const Box& b : boxes)
            EXPECT_EQ(found(b.x0, b.x1, b.y0, b.y1), expected(b.x0, b.x1, b.y0, b.y1));
        // Holes in the tree, then newcomers that wait beside it.
        for (std::size_t i = round; i < grid.size(); i += 3)
            index.remove(grid[i]);
        for (int k = 0; k < 5; ++k)
            grid.push_back(sphere(k * 3.0f + round, 0, 1));
    }
    EXPECT_EQ(found(-1000, 1000, -1000, 1000).size(), index.size());
}

TEST_F(StaticGeometryTest, BitsAndRadiusZeroAsTheSpacesTestThem)
{
    dGeomID plain = sphere(0, 0, 1, CollisionBits::Static, ~CollisionBits::Static);
    dGeomID laserOnly = sphere(0, 0, 1, CollisionBits::Static, CollisionBits::Laser);
    dGeomID point = sphere(0, 0, 0);
    dGeomID disabled = sphere(0, 0, 1);
    dGeomDisable(disabled);
    (void)point;

    // Either way round: the other's category in one's collide bits.
    struct Case
    {
        int category, collide;
        std::set<dGeomID> expected;
    };
    using namespace CollisionBits;
    const Case cases[] = {
        {Player, All, {plain, laserOnly}},    {Player, None, {plain}},
        {Laser, None, {plain, laserOnly}},    {Static, None, {}},
        {Static, Static, {plain, laserOnly}}, {None, None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + " " + std::to_string(c.collide));
        EXPECT_EQ(found(-1, 1, -1, 1, static_cast<unsigned long>(static_cast<long>(c.category)),
                        static_cast<unsigned long>(static_cast<long>(c.collide))),
                  c.expected);
    }
}

// ODE's own spaces pass over a sphere of radius 0, which ODE takes; the
// index does the same, so a fixed shape and a moving one of radius 0 are
// alike.
TEST_F(StaticGeometryTest, OdePassesOverShapesOfRadiusZero)
{
    dSpaceID space = dHashSpaceCreate(nullptr);
    dGeomID ball = dCreateSphere(space, 1);
    dGeomID point = dCreateSphere(space, 0);
    dGeomID line = dCreateCapsule(space, 0, 4);
    int pairs = 0;
    dSpaceCollide(space, &pairs, [](void* data, dGeomID, dGeomID) { ++*static_cast<int*>(data); });
    EXPECT_EQ(pairs, 0);
    dSpaceDestroy(space);
    (void)ball;
    (void)point;
    (void)line;
}

// Boxes that only touch meet, as in ODE's spaces: on each side and at a
// corner, while the ball waits beside the tree and once it is in it.
TEST_F(StaticGeometryTest, BoxesThatTouchMeet)
{
    dGeomID ball = sphere(0, 0, 1);
    struct Box
    {
        float x0, x1, y0, y1;
    };
    const Box touching[] = {{1, 2, -0.5f, 0.5f},   {-2, -1, -0.5f, 0.5f}, {-0.5f, 0.5f, 1, 2},
                            {-0.5f, 0.5f, -2, -1}, {1, 2, 1, 2},          {-2, -1, -2, -1}};
    for (const char* where : {"waiting", "in the tree"}) {
        SCOPED_TRACE(where);
        for (const Box& b : touching)
            EXPECT_EQ(found(b.x0, b.x1, b.y0, b.y1), std::set<dGeomID>{ball})
                << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;
        EXPECT_TRUE(found(1.001f, 2, -0.5f, 0.5f).empty());
        // Enough newcomers far away that the next query builds the tree.
        for (int i = 0; i < 40; ++i)
            sphere(100.0f + i * 5, 100, 1);
    }
}

// A query looks at the balls near its box, not at every one: the tree is
// built from the newcomers, and built again after many have gone.
TEST_F(StaticGeometryTest, AQueryExaminesOnlyTheNeighbourhood)
{
    std::vector<dGeomID> grid;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            grid.push_back(sphere(i * 10.0f, j * 10.0f, 1));
    auto examined = [&](float x, float y) {
        const dReal box[6] = {x - 2, x + 2, y - 2, y + 2, -1, 1};
        std::size_t count = 0;
        std::set<dGeomID> hits;
        EXPECT_TRUE(
            index.queryWithin(box, ~0ul, ~0ul, SIZE_MAX, count, [&](dGeomID geom) { hits.insert(geom); }));
        EXPECT_EQ(hits.size(), 1u);
        return count;
    };
    EXPECT_LE(examined(200, 200), 32u);
    EXPECT_LE(examined(0, 390), 32u);
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (i % 40 != 20) index.remove(grid[i]);
    EXPECT_LE(examined(200, 200), 32u);

    // Stopped at its bound, it says so.
    const dReal all[6] = {-1000, 1000, -1000, 1000, -1, 1};
    std::size_t count = 0;
    EXPECT_FALSE(index.queryWithin(all, ~0ul, ~0ul, 10, count, [](dGeomID) {}));
    EXPECT_EQ(count, 10u);
}

// ---- levels ---------------------------------------------------------------

class WorldBoundsTest : public test::LevelTest
{
protected:
    // Objects with a body: the fixed ones are bounded apart.
    std::size_t held() const { return level->getMovingObjects(); }
};

// 3,000 equal triangles on one spot beside a floor with a falling box: the
// collision pass pairs the box with the floor and nothing else, where it
// used to pair the nine thousand edges of the pile with each other. The box
// dropped onto the pile still meets it, and rays still find it.
TEST_F(WorldBoundsTest, FixedGeometryIsNeverPairedWithItself)
{
    // More objects than a level may hold by default.
    context->limits.objects = 5000;
    std::string walls;
    for (int i = 0; i < 3000; ++i)
        walls += triangleWall();
    loadText("<Level name=\"Pile\"><Gravity x=\"0\" y=\"-10\"/><Objects>" + walls +
             "<Object type=\"Wall\" id=\"floor\">" + vertex(-100, -60) + vertex(-50, -60) + vertex(-50, -55) +
             vertex(-100, -55) +
             "</Object>"
             "<Object type=\"Wall\" id=\"box\" dynamic=\"1\" x=\"-75\" y=\"-50\">" +
             vertex(0, 0) + vertex(2, 0) + vertex(2, 2) + vertex(0, 2) + "</Object></Objects></Level>");
    ASSERT_TRUE(level->isPlayable());
    ASSERT_EQ(level->getObjects().size(), 3002u);
    EXPECT_EQ(level->getStaticGeometry()->size(), 9004u);
    EXPECT_EQ(dSpaceGetNumGeoms(level->getSpace()), 4);

    test::runLua(*level, "hits = 0; box.onCollision = function(s, o) if o then hits = hits + 1 end end");
    tick(200);
    // At most the box's four edges against the floor's four, per tick.
    EXPECT_LE(level->getPairsTested(), 200u * 16u);
    EXPECT_TRUE(test::luaTrue(*level, "hits > 0"));
    EXPECT_LT(level->getObject("box")->getPosition().y(), -53);

    // Dropped into the pile it meets its edges.
    test::runLua(*level, "hits = 0");
    GameObject* box = level->getObject("box");
    box->setPosition(Vec2f(4, 4));
    const unsigned long long before = level->getPairsTested();
    tick();
    EXPECT_GT(level->getPairsTested() - before, 3000u);
    EXPECT_TRUE(test::luaTrue(*level, "hits > 0"));

    GameObject* hit = level->castRay(Vec2f(20, 2), Vec2f(-1, 0), 30, CollisionBits::All, CollisionBits::All);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->getType(), "Wall");
    EXPECT_EQ(level->castRay(Vec2f(-90, -55.4f), Vec2f(0, 0), 1, CollisionBits::All, CollisionBits::All),
              level->getObject("floor"));
}

// A killed fixed object leaves the index and comes back when reanimated; an
// object that drops its body moves there from the space.
TEST_F(WorldBoundsTest, FixedGeometryFollowsDeathAndRebirth)
{
    loadText("<Level name=\"Two\"><Objects>" + triangleWall("id=\"a\"") + triangleWall("id=\"b\" x=\"50\"") +
             "</Objects></Level>");
    ASSERT_NE(level->getObject("a"), nullptr);
    EXPECT_EQ(level->getStaticGeometry()->size(), 6u);
    auto rayAt = [&](float x) {
        return level->castRay(Vec2f(x, 2), Vec2f(0, 0), 1, CollisionBits::All, CollisionBits::All);
    };
    EXPECT_EQ(rayAt(0.4f), level->getObject("a"));
    test::runLua(*level, "a.turnToZombie = true; a:kill()");
    EXPECT_EQ(level->getStaticGeometry()->size(), 3u);
    EXPECT_EQ(rayAt(0.4f), nullptr);
    tick();
    test::runLua(*level, "a:reanimate()");
    EXPECT_EQ(level->getStaticGeometry()->size(), 6u);
    EXPECT_EQ(rayAt(0.4f), level->getObject("a"));
    EXPECT_EQ(rayAt(50.4f), level->getObject("b"));
}

struct EdgeCase
{
    const char* name;
    unsigned wallEdges, levelEdges, movingEdges;
    // id, then vertex count; "o" before the count for an open chain, "d" for a
    // dynamic wall
    std::vector<std::string> walls;
    std::vector<std::string> refused;
    const char* error; // the text of every ERROR line
};

// Walls with more edges than the level's bounds allow one wall, all of
// them, or all of its moving ones, are refused with one ERROR line each; the
// rest are built.
TEST_F(WorldBoundsTest, WallEdgesAreBounded)
{
    const EdgeCase cases[] = {
        {"wallAtItsBound", 8, 100, 100, {"a8", "bo9"}, {}, ""},
        {"wallPastItsBound", 8, 100, 100, {"a9", "b8"}, {"a"}, "zu viele Kanten: 9"},
        {"levelPastItsBound", 100, 10, 100, {"a4", "b4", "c4", "eo3"}, {"c"}, "zu viele Kanten im Level"},
        {"levelAtItsBound", 100, 12, 100, {"a4", "b4", "c4"}, {}, ""},
        {"movingPastItsBound", 100, 100, 6, {"ad4", "bd4", "c4", "dod3"}, {"b"}, "beweglicher W\xE4nde"},
        {"movingAtItsBound", 100, 100, 8, {"ad4", "bod5", "c9"}, {}, ""},
        {"fixedBeyondMoving", 100, 100, 0, {"a9", "bd3"}, {"b"}, "beweglicher W\xE4nde"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        context->limits.wallEdges = c.wallEdges;
        context->limits.levelEdges = c.levelEdges;
        context->limits.movingEdges = c.movingEdges;
        std::string walls;
        for (const std::string& spec : c.walls) {
            const bool open = spec.find('o') != std::string::npos;
            const bool dynamic = spec.find('d', 1) != std::string::npos;
            const int count = std::stoi(spec.substr(1 + open + dynamic));
            walls += "<Object type=\"Wall\" id=\"" + spec.substr(0, 1) + "\" close=\"" + (open ? "0" : "1") +
                     "\" dynamic=\"" + (dynamic ? "1" : "0") + "\">";
            for (int i = 0; i < count; ++i) {
                const float a = 6.2831853f * i / count;
                walls += vertex(10 * std::cos(a), 10 * std::sin(a));
            }
            walls += "</Object>";
        }
        log->lines.clear();
        loadText("<Level name=\"Edges\"><Objects>" + walls + "</Objects></Level>");
        for (const std::string& spec : c.walls) {
            const std::string id = spec.substr(0, 1);
            const bool refused = std::find(c.refused.begin(), c.refused.end(), id) != c.refused.end();
            EXPECT_EQ(level->getObject(id) == nullptr, refused) << id;
        }
        EXPECT_EQ(countLines(*log, LogLevel::ERROR, ""), static_cast<int>(c.refused.size()));
        if (!c.refused.empty()) {
            EXPECT_EQ(countLines(*log, LogLevel::ERROR, c.error), static_cast<int>(c.refused.size()));
        }
        tick();
    }
}

// A level file with more objects than a level may hold: the first ones
// are built, the rest left out with one ERROR line. Moving ones and fixed
// ones count apart: the fixed walls beside take nothing from the moving.
TEST_F(WorldBoundsTest, LevelFileObjectsPastTheBoundAreLeftOut)
{
    context->limits.objects = 3;
    std::string walls;
    for (const char* id : {"a", "b", "c", "d", "e"})
        walls += triangleWall(std::string("id=\"") + id + "\" dynamic=\"1\" x=\"" +
                              std::to_string(20 * (*id - 'a')) + "\"");
    for (const char* id : {"f1", "f2", "f3", "f4"})
        walls += triangleWall(std::string("id=\"") + id + "\" y=\"-40\"");
    loadText("<Level name=\"Many\"><Objects>" + walls + "</Objects></Level>");
    ASSERT_TRUE(level->isPlayable());
    EXPECT_EQ(level->getObjects().size(), 3u + 4u);
    EXPECT_EQ(level->getMovingObjects(), 3u);
    EXPECT_NE(level->getObject("c"), nullptr);
    EXPECT_EQ(level->getObject("d"), nullptr);
    EXPECT_EQ(countLines(*log, LogLevel::ERROR, ""), 1);
    EXPECT_EQ(countLines(*log, LogLevel::ERROR, "mehr als 3 Objekte"), 1);
    // Nor does it make any at run time.
    test::runLua(*level, "a:explode(5, 0, 1, false, 0)");
    EXPECT_EQ(level->getObjects().size(), 3u + 4u);
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele Objekte"), 1);
}

// Only scenery is held apart: an object without a body that still works
// every tick (a sensor, a station's net) counts with what moves.
TEST_F(WorldBoundsTest, ObjectsThatWorkEveryTickCountWithWhatMoves)
{
    context->limits.objects = 3;
    std::string pads;
    for (int i = 0; i < 5; ++i)
        pads += "<Object type=\"Accelerator\" id=\"pad" + std::to_string(i) + "\" x=\"" + std::to_string(20 * i) +
                "\" radius=\"6\"/>";
    loadText("<Level name=\"Pads\"><Objects>" + pads + triangleWall("id=\"fixed\" y=\"-40\"") +
             "</Objects></Level>");
    ASSERT_TRUE(level->isPlayable());
    EXPECT_EQ(level->getMovingObjects(), 3u);
    EXPECT_EQ(level->getObjects().size(), 3u + 1u);
    EXPECT_NE(level->getObject("fixed"), nullptr);
    EXPECT_EQ(countLines(*log, LogLevel::ERROR, "mehr als 3 Objekte"), 1);
}

TEST_F(WorldBoundsTest, DefaultBoundsLieFarAboveTheGamesLevels)
{
    const LevelLimits limits;
    EXPECT_EQ(limits.objects, 750u);
    EXPECT_EQ(limits.objectsPerTick, 375u);
    EXPECT_GE(limits.wallEdges, 10000u);
    EXPECT_GE(limits.levelEdges, 100000u);
}

// A floor whose hook blows up whatever touches it into 256 pieces, each of
// which falls on the floor and is blown up in turn: the level makes no more
// objects per tick, and holds no more, than its bounds, and says so once in
// each tick in which it made fewer.
TEST_F(WorldBoundsTest, ChainReactionsStayWithinTheObjectBounds)
{
    context->limits.objects = 600;
    context->limits.objectsPerTick = 150;
    loadText("<Level name=\"Chain\"><Gravity x=\"0\" y=\"-10\"/><Objects>"
             "<Object type=\"Wall\" id=\"floor\">" +
             vertex(-50, -5) + vertex(50, -5) + vertex(50, 0) + vertex(-50, 0) +
             "</Object>"
             "<Object type=\"Wall\" id=\"box\" dynamic=\"1\" y=\"1\">" +
             vertex(0, 0) + vertex(2, 0) + vertex(2, 2) + vertex(0, 2) +
             "</Object></Objects>"
             "<Script>floor.onCollision = function(s, o) if o then o:explode(256, 0, 1, false, 0) end end"
             "</Script></Level>");
    ASSERT_TRUE(level->isPlayable());
    const char* warning = "zu viele Objekte";
    int ticksWithWarning = 0;
    std::size_t most = 0;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const std::size_t before = held();
        const int warningsBefore = countLines(*log, LogLevel::WARNING, warning);
        tick();
        const int warned = countLines(*log, LogLevel::WARNING, warning) - warningsBefore;
        EXPECT_LE(warned, 1);
        ticksWithWarning += warned;
        EXPECT_LE(held(), 600u);
        if (held() > before) {
            EXPECT_LE(held() - before, 150u);
        }
        most = std::max(most, held());
    }
    EXPECT_GE(ticksWithWarning, 1);
    EXPECT_EQ(most, 600u);
    // A full level makes no shot either; its other objects tick on.
    EXPECT_EQ(level->roomForObjects(10), 0u);
    EXPECT_NE(level->getObject("floor"), nullptr);
}

// A dynamic wall of radius 0 touches nothing, fixed or moving, as ODE's
// spaces have it: it falls through the floor without a hook, where a box of
// radius 0.5 beside it lands.
TEST_F(WorldBoundsTest, AMovingShapeOfRadiusZeroTouchesNothing)
{
    const std::string square = vertex(0, 0) + vertex(2, 0) + vertex(2, 2) + vertex(0, 2);
    loadText("<Level name=\"Zero\"><Gravity x=\"0\" y=\"-10\"/><Objects>"
             "<Object type=\"Wall\" id=\"floor\">" +
             vertex(-20, -5) + vertex(20, -5) + vertex(20, 0) + vertex(-20, 0) +
             "</Object>"
             "<Object type=\"Wall\" id=\"line\" dynamic=\"1\" radius=\"0\" y=\"3\">" +
             square +
             "</Object>"
             "<Object type=\"Wall\" id=\"box\" dynamic=\"1\" x=\"6\" y=\"3\">" +
             square + "</Object></Objects></Level>");
    ASSERT_NE(level->getObject("line"), nullptr);
    test::runLua(*level, "lineHits = 0; boxHits = 0\n"
                         "line.onCollision = function() lineHits = lineHits + 1 end\n"
                         "box.onCollision = function() boxHits = boxHits + 1 end");
    tick(200);
    EXPECT_TRUE(test::luaTrue(*level, "lineHits == 0"));
    EXPECT_TRUE(test::luaTrue(*level, "boxHits > 0"));
    EXPECT_LT(level->getObject("line")->getPosition().y(), -6) << "it did not fall through the floor";
    EXPECT_GT(level->getObject("box")->getPosition().y(), -1);
}

std::string crowd(int walls, bool fixed = false)
{
    std::string xml;
    for (int i = 0; i < walls; ++i)
        xml += std::string("<Object type=\"Wall\"") + (fixed ? "" : " dynamic=\"1\"") + ">" + vertex(0, 0) +
               vertex(2, 0) + vertex(0, 2) + "</Object>";
    return xml;
}

// Walls dropped on one spot, every one touching every other: few enough for
// ODE's space, or so many that the level's own sweep pairs them, each with
// and without a pile of fixed walls on the same spot. Every tick stays
// within the bounds of its collision work, says once that it cut some, and
// still makes contacts.
TEST_F(WorldBoundsTest, ACrowdOnOneSpotKeepsTheTicksCollisionWorkBounded)
{
    const struct
    {
        const char* name;
        int moving, fixed;
        bool swept;
    } cases[] = {
        {"space", 80, 0, false},
        {"sweep", 600, 0, true},
        {"space over a pile", 80, 3000, false},
        {"sweep over a pile", 600, 3000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        // More objects than a level may hold by default: the collision
        // bounds hold on their own.
        context->limits.objects = 5000;
        loadText("<Level name=\"Crowd\"><Objects>" + crowd(c.moving) + crowd(c.fixed, true) +
                 "</Objects></Level>");
        ASSERT_TRUE(level->isPlayable());
        for (int t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            const unsigned long long before = level->getPairsTested();
            tick();
            const Level::CollisionWork& work = level->getCollisionWork();
            const CollisionBounds& bounds = context->limits.collision;
            EXPECT_EQ(work.swept, c.swept);
            EXPECT_TRUE(work.cut);
            EXPECT_LE(work.pairs, bounds.pairsPerTick);
            EXPECT_LE(work.contacts, bounds.contactsPerTick);
            EXPECT_LE(work.examined, bounds.examinedPerTick);
            // The sweep hands over at most the pairs it examines; ODE's space
            // every pair of its geometries, which are few.
            const unsigned long long handed = level->getPairsTested() - before;
            const unsigned long long space =
                static_cast<unsigned long long>(bounds.spaceGeometries) * (bounds.spaceGeometries - 1) / 2;
            EXPECT_LE(handed,
                      (c.swept ? bounds.sweepBudget : space) + bounds.examinedPerTick);
            EXPECT_GT(work.contacts, 0u);
        }
        EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele Kollisionen"), 3);
    }
}


// ---- ordinary levels never meet the bounds ---------------------------------

// Crates of 4 by 4 stacked the plain way, each outline touching its
// neighbours', on a floor: `wide` columns of `high` crates.
std::string cratePile(int wide, int high)
{
    std::string xml = "<Object type=\"Wall\" id=\"floor\">" + vertex(-40, -10) + vertex(4 * wide + 40, -10) +
                      vertex(4 * wide + 40, 0) + vertex(-40, 0) + "</Object>";
    for (int row = 0; row < high; ++row)
        for (int column = 0; column < wide; ++column)
            xml += "<Object type=\"Wall\" dynamic=\"1\" id=\"crate" + std::to_string(row * wide + column) +
                   "\" x=\"" + std::to_string(4 * column) + "\" y=\"" + std::to_string(4 * row) + "\">" +
                   vertex(0, 0) + vertex(4, 0) + vertex(4, 4) + vertex(0, 4) + "</Object>";
    return "<Level name=\"Pile\"><Gravity x=\"0\" y=\"-10\"/><Objects>" + xml + "</Objects></Level>";
}

// Bounds no level reaches; the same pairing (space or sweep) as the defaults.
CollisionBounds raised()
{
    CollisionBounds bounds;
    bounds.sweepBudget = 100000000;
    bounds.pairsPerTick = 100000000;
    bounds.fullContactsPerTick = 100000000;
    bounds.contactsPerTick = 100000000;
    bounds.examinedPerTick = 100000000;
    return bounds;
}

class OrdinaryBoundsTest : public WorldBoundsTest
{
protected:
    // Ticks a loaded level, counting the ticks whose collision work was cut.
    int ticksCut(int ticks)
    {
        int cut = 0;
        for (int i = 0; i < ticks; ++i) {
            tick();
            if (level->getCollisionWork().cut) ++cut;
        }
        return cut;
    }

    // Where the crates lie after `ticks` ticks of the pile, from the same
    // start of ODE's random numbers.
    std::vector<Vec2f> settle(const std::string& xml, const CollisionBounds& bounds, int ticks, int& cut)
    {
        context->limits.collision = bounds;
        dRandSetSeed(1);
        loadText(xml);
        std::vector<Vec2f> positions;
        if (!level->isPlayable()) {
            ADD_FAILURE() << "the pile did not load";
            return positions;
        }
        cut = ticksCut(ticks);
        for (const auto& entry : level->getObjectMap())
            if (entry.first.rfind("crate", 0) == 0) positions.push_back(entry.second->getPosition());
        return positions;
    }
};

// 60 crates settle for 10 s exactly as they do without any bound: no tick
// is cut, no crate lies elsewhere by a single bit.
TEST_F(OrdinaryBoundsTest, APileOfCratesMovesAsWithoutTheBounds)
{
    const std::string pile = cratePile(10, 6);
    int cutRaised = 0, cutOwn = 0;
    const std::vector<Vec2f> free = settle(pile, raised(), 1000, cutRaised);
    const std::vector<Vec2f> bounded = settle(pile, CollisionBounds(), 1000, cutOwn);
    ASSERT_EQ(free.size(), 60u);
    ASSERT_EQ(bounded.size(), free.size());
    EXPECT_EQ(cutOwn, 0);
    int moved = 0;
    for (std::size_t i = 0; i < free.size(); ++i)
        if (bounded[i].x() != free[i].x() || bounded[i].y() != free[i].y()) ++moved;
    EXPECT_EQ(moved, 0) << "crates that lie elsewhere than without the bounds";
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele Kollisionen"), 0);
}

// The largest ordinary crowds the level's object bound leaves room for: a
// pile of 300 crates, and a heap of 300 pieces of debris on a floor.
TEST_F(OrdinaryBoundsTest, LargePilesAreNeverCut)
{
    loadText(cratePile(20, 15));
    ASSERT_TRUE(level->isPlayable());
    EXPECT_EQ(ticksCut(300), 0);

    loadText("<Level name=\"Heap\"><Gravity x=\"0\" y=\"-10\"/><Objects>"
             "<Object type=\"Wall\" id=\"floor\">" +
             vertex(-30, -10) + vertex(30, -10) + vertex(30, 0) + vertex(-30, 0) +
             "</Object>"
             "<Object type=\"Wall\" id=\"w\" y=\"4\">" +
             vertex(0, 0) +
             "</Object></Objects>"
             "<Script>w:explode(300, 1, 0.25, false, 0)</Script></Level>");
    ASSERT_TRUE(level->isPlayable());
    EXPECT_EQ(ticksCut(100), 0);
    std::size_t debris = 0;
    for (GameObject* object : level->getObjects())
        if (std::string(object->getType()) == "Debris") ++debris;
    EXPECT_EQ(debris, 300u);
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele Kollisionen"), 0);
}

// 40 erasers killed in one tick, in a level of 60 small fixed walls, throw
// some 700 pieces of debris and their craters, more than a tick may make:
// the rest follows in the next ticks, none is lost and nothing is said,
// whatever the blasts draw; the fixed walls take no room from them. Right
// after, a shot and a scorch are made as ever.
TEST_F(OrdinaryBoundsTest, TheDebrisOfAChainOfKillsIsAllMade)
{
    std::string objects = "<Object type=\"Player\" id=\"player\" x=\"-1000\"/>";
    for (int i = 0; i < 60; ++i)
        objects += triangleWall("x=\"" + std::to_string(12 * i) + "\" y=\"-60\"");
    for (int i = 0; i < 40; ++i)
        objects += "<Object type=\"Enemy_Eraser\" id=\"e" + std::to_string(i) + "\" x=\"" +
                   std::to_string(10 * i) + "\"/>";
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        loadText("<Level name=\"Kills\"><Objects>" + objects + "</Objects></Level>");
        ASSERT_TRUE(level->isPlayable());
        auto* ship = dynamic_cast<Armed*>(level->getObject("player"));
        ASSERT_NE(ship, nullptr);
        ship->setWeapon(WeaponType::BlasterBlue);
        ship->setAmmo(WeaponType::BlasterBlue, 10);
        tick(100); // the blaster reloads
        for (int i = 0; i < 40; ++i) {
            auto* eraser = dynamic_cast<Damagable*>(level->getObject("e" + std::to_string(i)));
            ASSERT_NE(eraser, nullptr);
            eraser->setHealth(0);
        }
        RandomGenerator::inst().seed(seed);
        std::size_t most = 0;
        for (int i = 0; i < 6; ++i) {
            const std::size_t before = level->getMovingObjects();
            tick();
            most = std::max(most, level->getMovingObjects() - std::min(before, level->getMovingObjects()));
            if (i == 0) {
                EXPECT_NE(ship->fire(Vec2f(0.0f, -1.0f), false), nullptr) << "a shot right after";
                EXPECT_NE(
                    ObjectFactory::spawnBulletHole(level.get(), BulletHoleType::BlueScorch, Vec2f(0, 50)),
                    nullptr)
                    << "a scorch right after";
            }
        }
        std::size_t debris = 0, craters = 0;
        for (GameObject* object : level->getObjects()) {
            if (std::string(object->getType()) == "Debris") ++debris;
            if (auto* hole = dynamic_cast<Obj_BulletHole*>(object))
                if (hole->getKind() == BulletHoleType::Crater) ++craters;
        }
        // Each eraser throws 15 to 20 pieces and leaves a crater.
        EXPECT_GE(debris, 40u * 15);
        EXPECT_LE(debris, 40u * 20);
        EXPECT_EQ(craters, 40u);
        EXPECT_EQ(level->getPendingDebris(), 0u);
        EXPECT_LE(most, context->limits.objectsPerTick);
        EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele"), 0);
    }
}

// A blast asks for any debris kind; one past the sprite sheet's six is made
// too and looks as the first.
TEST_F(OrdinaryBoundsTest, ExplodeMakesDebrisOfAnyKind)
{
    loadText("<Level name=\"Kinds\"><Objects><Object type=\"Wall\" id=\"w\">" + vertex(-1, -1) +
             vertex(1, -1) + vertex(0, 1) +
             "</Object></Objects>"
             "<Script>w:explode(3, 7, 1, false, 0) w:explode(2, -1, 1, false, 0)</Script></Level>");
    ASSERT_TRUE(level->isPlayable());
    std::multiset<int> kinds;
    for (GameObject* object : level->getObjects())
        if (auto* debris = dynamic_cast<Obj_Debris*>(object)) kinds.insert(debris->getKind());
    EXPECT_EQ(kinds, (std::multiset<int>{-1, -1, 7, 7, 7}));
}

} // namespace
