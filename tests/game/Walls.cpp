#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CartoonRenderer.h"
#include "CollisionBits.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "LevelTesting.h"
#include "Obj_Wall.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <ode/ode.h>
#include <tinyxml.h>

namespace {

namespace fs = std::filesystem;

int countLines(const test::LevelLog& log, LogLevel level, const std::string& part)
{
    return static_cast<int>(
        std::count_if(log.lines.begin(), log.lines.end(), [&](const test::LevelLog::Line& line) {
            return line.level == level && line.message.find(part) != std::string::npos;
        }));
}

// A capsule of a wall, in the wall's own frame.
struct Capsule
{
    Vec2f a, b;
    float radius;
};

float distanceToSegment(const Vec2f& p, const Vec2f& a, const Vec2f& b)
{
    const Vec2f d = b - a;
    const float t = std::clamp((p - a).dot(d) / d.lengthSq(), 0.0f, 1.0f);
    return (p - (a + d * t)).length();
}

float distanceToOutline(const std::vector<Vec2f>& outline, const Vec2f& p)
{
    float nearest = 1e30f;
    for (std::size_t i = 0; i < outline.size(); ++i)
        nearest = std::min(nearest, distanceToSegment(p, outline[i], outline[(i + 1) % outline.size()]));
    return nearest;
}

Vec3i rgb(const Vec4i& pixel)
{
    return Vec3i(pixel[0], pixel[1], pixel[2]);
}

std::vector<Vec2f> reversed(std::vector<Vec2f> vertices)
{
    std::reverse(vertices.begin(), vertices.end());
    return vertices;
}

// A wall whose vertices alternate between two rows at scattered places
// along them, 20 units long: nearly every edge crosses most of the others.
std::string zigzagWall(const std::string& id, int vertices, const std::string& attributes)
{
    std::string xml = "<Object type=\"Wall\" id=\"" + id + "\" style=\"rock\" " + attributes + ">";
    for (int i = 0; i < vertices; ++i)
        xml += "<Vertex x=\"" + std::to_string(20.0 * ((i * 7919) % vertices) / vertices) + "\" y=\"" +
               (i % 2 ? "10" : "0") + "\"/>";
    return xml + "</Object>\n";
}

std::string squareWall(const std::string& id, const std::string& attributes)
{
    return "<Object type=\"Wall\" id=\"" + id + "\" style=\"rock\" " + attributes +
           "><Vertex x=\"0\" y=\"0\"/><Vertex x=\"10\" y=\"0\"/><Vertex x=\"10\" y=\"10\"/>"
           "<Vertex x=\"0\" y=\"10\"/></Object>\n";
}

std::string levelOf(const std::string& objects)
{
    return "<Level name=\"Walls\" "
           "type=\"Standard\"><Background>backgrounds\\cave.png</Background><Objects>\n" +
           objects + "</Objects></Level>\n";
}

// The fixtures are copied from tests/fixtures/levels/walls into the test's
// own data\levels\.
class WallTest : public test::LevelTest
{
protected:
    void loadFixture(const std::string& fixture, bool headless)
    {
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/walls/" + fixture, "data/levels/" + fixture,
                      fs::copy_options::overwrite_existing);
        load(fixture, headless);
    }

    Obj_Wall* wall(const std::string& id) const { return dynamic_cast<Obj_Wall*>(level->getObject(id)); }

    // The wall drawn in every pass, as the level draws a frame, on a view of
    // (-5, -5) to (27, 19) around its position.
    test::Frame drawAlone(Obj_Wall& w)
    {
        Video& v = video();
        v.resetCamera();
        v.setupProjection(w.getPosition() + Vec2f(-5, 19), w.getPosition() + Vec2f(27, -5));
        v.clear(Vec3f(0, 0, 0));
        v.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        for (int pass = 0; pass <= 5; ++pass)
            w.render(pass);
        return grab();
    }

    static int litPixels(const test::Frame& frame)
    {
        int lit = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (!test::pixelIs(frame, x, y, Vec3i(0, 0, 0), 8)) ++lit;
        return lit;
    }

    // A wall built straight from an element, outside the level's registry.
    std::unique_ptr<Obj_Wall> build(const std::string& xml)
    {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        EXPECT_TRUE(document.RootElement()) << xml;
        return std::make_unique<Obj_Wall>(level.get(), document.RootElement());
    }

    static std::vector<Capsule> capsules(const Obj_Wall& wall)
    {
        std::vector<Capsule> result;
        for (dGeomID geom : wall.getGeoms()) {
            if (dGeomGetClass(geom) != dCapsuleClass) continue;
            dReal radius = 0, length = 0;
            dGeomCapsuleGetParams(geom, &radius, &length);
            // World poses, for a body's geometries as for static ones.
            const dReal* p = dGeomGetPosition(geom);
            const dReal* r = dGeomGetRotation(geom);
            const Vec2f middle(static_cast<float>(p[0]), static_cast<float>(p[1]));
            const Vec2f half =
                Vec2f(static_cast<float>(r[2]), static_cast<float>(r[6])) * static_cast<float>(length / 2);
            result.push_back({wall.absPositionToRelPosition(middle - half),
                              wall.absPositionToRelPosition(middle + half), static_cast<float>(radius)});
        }
        return result;
    }
};

// How a wall's outline is stored, and where its capsules lie: by default
// 0.35 inside every edge of a closed wall, whichever way round it was given.
TEST_F(WallTest, OutlinesAreStoredWithPositiveAreaAndCapsulesLieInside)
{
    loadFixture("shapes.level", true);
    ASSERT_TRUE(level->isPlayable());

    const std::vector<Vec2f> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vec2f> triangle = {{0, 0}, {12, 0}, {0, 9}};
    const std::vector<Vec2f> collinear = {{0, 0},   {4, 0},  {8, 0},  {12, 0}, {12, 4}, {12, 8},
                                          {12, 12}, {8, 12}, {4, 12}, {0, 12}, {0, 8},  {0, 4}};
    struct Case
    {
        const char* id;
        std::vector<Vec2f> stored;
        std::size_t numCapsules;
    };
    const Case cases[] = {
        {"squareCcw", square, 4},
        {"squareCw", reversed({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), 4},
        {"triangleCcw", triangle, 3},
        {"triangleCw", reversed({{0, 0}, {0, 9}, {12, 0}}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Obj_Wall* w = wall(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getVertices(), c.stored);
        EXPECT_GT(Obj_Wall::signedArea(w->getVertices()), 0);
        EXPECT_TRUE(w->isClosed());
        EXPECT_FLOAT_EQ(w->getShift(), -0.7f);

        const std::vector<Capsule> found = capsules(*w);
        ASSERT_EQ(found.size(), c.numCapsules);
        for (const Capsule& capsule : found) {
            EXPECT_FLOAT_EQ(capsule.radius, 0.5f);
            for (const Vec2f& end : {capsule.a, capsule.b}) {
                EXPECT_TRUE(Obj_Wall::isPointInPolygon(c.stored, end)) << end.x() << ", " << end.y();
                EXPECT_NEAR(distanceToOutline(c.stored, end), 0.35f, 1e-3f) << end.x() << ", " << end.y();
            }
        }
    }

    // The winding follows the turns, and a point on a straight edge counts
    // as a right turn: the eight of this counter-clockwise square outweigh
    // its four left turns, so it is stored reversed and its capsules lie
    // outside it.
    Obj_Wall* straight = wall("collinear");
    ASSERT_NE(straight, nullptr);
    EXPECT_EQ(straight->getVertices(), reversed(collinear));
    const std::vector<Capsule> outside = capsules(*straight);
    ASSERT_EQ(outside.size(), 12u);
    for (const Capsule& capsule : outside) {
        for (const Vec2f& end : {capsule.a, capsule.b}) {
            EXPECT_FALSE(Obj_Wall::isPointInPolygon(collinear, end)) << end.x() << ", " << end.y();
            EXPECT_GE(distanceToOutline(collinear, end), 0.349f) << end.x() << ", " << end.y();
        }
    }

    // Repeated and close vertices are all kept. Only the two edges of no
    // length (the repeat at the start and the closing one) get no capsule;
    // the edge of 0.005 gets one between its moved corners.
    Obj_Wall* duplicates = wall("duplicates");
    ASSERT_NE(duplicates, nullptr);
    EXPECT_EQ(duplicates->getVertices().size(), 7u);
    const std::vector<Capsule> kept = capsules(*duplicates);
    EXPECT_EQ(kept.size(), 5u);
    for (const Capsule& capsule : kept)
        EXPECT_TRUE(std::isfinite((capsule.b - capsule.a).length()));
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "Wand duplicates"), 0);

    Obj_Wall* segment = wall("segment");
    ASSERT_NE(segment, nullptr);
    EXPECT_FALSE(segment->isClosed());
    EXPECT_FLOAT_EQ(segment->getShift(), -0.7f);
    EXPECT_EQ(capsules(*segment).size(), 1u);
}

TEST(WallOutline, AreaAndEvenOddRule)
{
    const std::vector<Vec2f> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_FLOAT_EQ(Obj_Wall::signedArea(square), 100);
    EXPECT_FLOAT_EQ(Obj_Wall::signedArea(reversed(square)), -100);
    EXPECT_FLOAT_EQ(Obj_Wall::signedArea({{0, 0}, {5, 0}, {10, 0}}), 0);

    EXPECT_TRUE(Obj_Wall::isPointInPolygon(square, Vec2f(5, 5)));
    EXPECT_FALSE(Obj_Wall::isPointInPolygon(square, Vec2f(11, 5)));
    EXPECT_FALSE(Obj_Wall::isPointInPolygon({{0, 0}, {10, 0}}, Vec2f(5, 0)));
    // The crossed middle of a bow tie is outside by the even-odd rule.
    const std::vector<Vec2f> frame = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0},
                                      {3, 3}, {3, 7},  {7, 7},   {7, 3},  {3, 3}};
    EXPECT_FALSE(Obj_Wall::isPointInPolygon(frame, Vec2f(5, 5)));
    EXPECT_TRUE(Obj_Wall::isPointInPolygon(frame, Vec2f(1, 5)));
}

// Every wall of the hostile fixture goes through the factory, the level and
// two seconds of physics with dynamic walls falling on a floor: refused walls
// are missing with an ERROR line each, the others are built, and ODE never
// sees anything that makes it abort.
TEST_F(WallTest, HostileWallsAreRefusedOrBuiltWithoutAborting)
{
    const std::map<std::string, int> expected = {
        {"floor", Obj_Wall::NoError},
        // Chains without edges.
        {"noVertex", Obj_Wall::NoError},
        {"oneVertex", Obj_Wall::NoError},
        {"oneVertexDynamic", Obj_Wall::NoError},
        {"noVertexDynamic", Obj_Wall::NoError},
        {"samePointsDynamic", Obj_Wall::NoError},
        {"hairDynamic", Obj_Wall::NoError},
        {"nanVertex", Obj_Wall::BadVertex},
        {"infVertexDynamic", Obj_Wall::BadVertex},
        {"farApart", Obj_Wall::BadVertex},
        {"zeroRadius", Obj_Wall::NoError},
        {"negativeRadiusDynamic", Obj_Wall::BadRadius},
        {"nanRadius", Obj_Wall::BadRadius},
        {"nanShift", Obj_Wall::BadRadius},
        {"zeroMass", Obj_Wall::BadMass},
        {"nanMass", Obj_Wall::BadMass},
        {"nanPosition", Obj_Wall::NoError},
        {"closingRepeatDynamic", Obj_Wall::NoError},
        {"collinearDynamic", Obj_Wall::NoError},
        {"tinyDynamic", Obj_Wall::NoError},
        {"needleDynamic", Obj_Wall::NoError},
        {"bowtieDynamic", Obj_Wall::NoError},
        {"thinDiagonal", Obj_Wall::NoError},
    };
    loadFixture("hostile.level", true);
    ASSERT_TRUE(level->isPlayable());

    int refused = 0;
    for (const auto& [id, code] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(level->getObject(id) != nullptr, code == Obj_Wall::NoError);
        if (code != Obj_Wall::NoError) ++refused;
    }
    EXPECT_EQ(level->getObjects().size(), expected.size() - refused);
    EXPECT_EQ(countLines(*log, LogLevel::ERROR, ""), refused);

    // Each cause has its code.
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile("data/levels/hostile.level"));
    const TiXmlElement* objects = document.RootElement()->FirstChildElement("Objects");
    int seen = 0;
    for (const TiXmlElement* element = objects->FirstChildElement("Object"); element;
         element = element->NextSiblingElement("Object"), ++seen) {
        SCOPED_TRACE(element->Attribute("id"));
        Obj_Wall built(level.get(), element);
        EXPECT_EQ(built.getError(), expected.at(element->Attribute("id")));
    }
    EXPECT_EQ(seen, static_cast<int>(expected.size()));

    // The repeated closing vertex is kept; its edge of no length has no
    // capsule.
    const Obj_Wall* closing = wall("closingRepeatDynamic");
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->getVertices().size(), 3u);
    EXPECT_TRUE(closing->isClosed());
    EXPECT_EQ(closing->getGeoms().size(), 2u);
    // A wall of radius 0 is a line that ODE takes.
    ASSERT_NE(wall("zeroRadius"), nullptr);
    EXPECT_EQ(wall("zeroRadius")->getGeoms().size(), 1u);

    for (int tick = 0; tick < 200; ++tick)
        level->update();
    for (GameObject* object : level->getObjects()) {
        SCOPED_TRACE(object->getId());
        const Vec2f position = object->getPosition();
        EXPECT_TRUE(std::isfinite(position.x()) && std::isfinite(position.y()));
    }
}

// Vertices however close together are kept, and every edge but one of no
// length gets its capsule, 0.01 shorter than the edge and never shorter than
// nothing.
TEST_F(WallTest, CloseVerticesAreKeptAndOnlyEdgesOfNoLengthAreDropped)
{
    struct Case
    {
        const char* name;
        std::vector<Vec2f> vertices;
        std::vector<float> lengths; // of the capsules, in edge order
    };
    const Case cases[] = {
        {"apart", {{0, 0}, {5, 0}}, {4.99f}},
        {"closeTogether", {{0, 0}, {0.015f, 0}}, {0.005f}},
        {"closerThanTheShortening", {{0, 0}, {0.005f, 0}}, {0}},
        {"aHair", {{0, 0}, {0, 1e-6f}}, {0}},
        {"onOneSpotBetween", {{0, 0}, {0, 0}, {3, 0}}, {2.99f}},
        {"onOneSpot", {{1, 1}, {1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = "<Object type=\"Wall\" id=\"w\" close=\"0\" shift=\"0\">";
        for (const Vec2f& v : c.vertices)
            xml += "<Vertex x=\"" + std::to_string(v.x()) + "\" y=\"" + std::to_string(v.y()) + "\"/>";
        loadText("<Level name=\"Close\"><Objects>" + xml + "</Object></Objects></Level>");
        Obj_Wall* w = wall("w");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getVertices().size(), c.vertices.size());
        EXPECT_EQ(w->hasEdges(), !c.lengths.empty());
        std::vector<float> lengths;
        for (dGeomID geom : w->getGeoms()) {
            dReal radius = 0, length = 0;
            dGeomCapsuleGetParams(geom, &radius, &length);
            lengths.push_back(static_cast<float>(length));
        }
        ASSERT_EQ(lengths.size(), c.lengths.size());
        for (std::size_t i = 0; i < lengths.size(); ++i)
            EXPECT_NEAR(lengths[i], c.lengths[i], 1e-4f);
        EXPECT_EQ(countLines(*log, LogLevel::ERROR, ""), 0);
        EXPECT_EQ(countLines(*log, LogLevel::WARNING, "Wand"), 0);
        tick(10);
    }
}

// Fewer than two distinct vertices make a chain without edges: nothing to
// draw or to collide with, but an object of the level all the same, which a
// script may use as a marker.
TEST_F(WallTest, WallsWithoutEdgesAreMarkers)
{
    loadText(R"(<Level name="Markers" type="Standard"><Background>backgrounds\cave.png</Background><Objects>
        <Object type="Wall" id="point" x="3" y="4" style="rock"><Vertex x="1" y="1"/></Object>
        <Object type="Wall" id="bare" x="-5" y="2" style="rock"/>
        <Object type="Wall" id="spot" x="7" y="0" style="rock" dynamic="1" gravity="0" health="2">
            <Vertex x="2" y="2"/><Vertex x="2" y="2"/>
        </Object>
        </Objects></Level>)",
             false);
    ASSERT_TRUE(level->isPlayable());
    EXPECT_EQ(countLines(*log, LogLevel::ERROR, ""), 0);

    Video& v = video();
    for (const char* id : {"point", "bare", "spot"}) {
        SCOPED_TRACE(id);
        Obj_Wall* w = wall(id);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->hasEdges());
        EXPECT_FALSE(w->isClosed());
        EXPECT_TRUE(w->getGeoms().empty());
        EXPECT_FALSE(w->hasDisplayList());
        for (int pass = 0; pass < 8; ++pass) {
            v.resetCamera();
            v.setupProjection(Vec2f(-16, 12), Vec2f(16, -12));
            v.clear(Vec3f(0, 0, 0));
            glColor4f(1, 1, 1, 1);
            w->render(pass);
            const test::Frame frame = grab();
            int lit = 0;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    if (!test::pixelIs(frame, x, y, Vec3i(0, 0, 0))) ++lit;
            EXPECT_EQ(lit, 0) << "pass " << pass;
        }
    }
    EXPECT_EQ(wall("spot")->getVertices().size(), 2u);

    EXPECT_TRUE(test::luaTrue(*level, "point ~= nil and point.type == 'Wall'"));
    EXPECT_TRUE(test::luaTrue(*level, "point.position.x == 3 and point.position.y == 4"));
    EXPECT_TRUE(test::luaTrue(*level, "bare.position.x == -5 and spot.position.x == 7"));
    // Rays pass where their vertices lie.
    EXPECT_EQ(level->castRay(Vec2f(-20, 5), Vec2f(1, 0), 40, CollisionBits::All, CollisionBits::None),
              nullptr);
    EXPECT_EQ(level->castRay(Vec2f(-20, 2), Vec2f(1, 0), 40, CollisionBits::All, CollisionBits::None),
              nullptr);

    // A destructible one still breaks and goes.
    wall("spot")->addHealth(-2);
    tick(100);
    EXPECT_EQ(level->getObject("spot"), nullptr);
    EXPECT_NE(level->getObject("point"), nullptr);
}

TEST_F(WallTest, DestructibleWallCracksVaporizesAndIsKilled)
{
    loadFixture("destructible.level", true);
    ASSERT_TRUE(level->isPlayable());
    Obj_Wall* brittle = wall("brittle");
    Obj_Wall* solid = wall("solid");
    ASSERT_TRUE(brittle && solid);
    EXPECT_TRUE(brittle->isDestructible());
    EXPECT_FLOAT_EQ(brittle->getMaxHealth(), 3);
    EXPECT_FLOAT_EQ(brittle->getHealth(), 3);
    EXPECT_FALSE(solid->isDestructible());
    // Headless: no cracks texture, no display lists.
    EXPECT_EQ(engine->getTextureManager().getResourcesMap().count("data\\cracks.png"), 0u);
    EXPECT_FALSE(solid->hasDisplayList());

    brittle->addHealth(-2);
    level->update();
    EXPECT_FLOAT_EQ(brittle->getFade(), 2);

    // An indestructible wall keeps standing at any health.
    solid->setHealth(0);
    brittle->addHealth(-1);
    const float dt = context->tickDuration;
    int ticks = 0;
    while (level->getObject("brittle") && ticks < 1000) {
        level->update();
        ++ticks;
    }
    EXPECT_NEAR(ticks * dt, 2.0f / 3.0f, 2 * dt);
    EXPECT_EQ(level->getObject("solid"), solid);
}

// Vaporizing raises one cloud per unit of area, at points of the wall, up to
// what the level may make in a tick; a thin diagonal wall, which its box
// hardly contains, and one that has no inside cost a bounded number of draws.
TEST(WallOutline, VaporizePointsAreBounded)
{
    const std::vector<Vec2f> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vec2f> points =
        Obj_Wall::pickVaporizePoints(square, Vec2f(-0.5f, -0.5f), Vec2f(10.5f, 10.5f), 1000);
    EXPECT_EQ(points.size(), 100u);
    for (const Vec2f& point : points)
        EXPECT_TRUE(Obj_Wall::isPointInPolygon(square, point));

    // The shipped pillar, 4 by 38.
    const std::vector<Vec2f> pillar = {{-31, -62}, {-27, -62}, {-27, -24}, {-31, -24}};
    EXPECT_EQ(Obj_Wall::pickVaporizePoints(pillar, Vec2f(-31.5f, -62.5f), Vec2f(-26.5f, -23.5f), 1000).size(),
              152u);

    const std::vector<Vec2f> vast = {{0, 0}, {1e6f, 0}, {1e6f, 1e6f}, {0, 1e6f}};
    EXPECT_EQ(Obj_Wall::pickVaporizePoints(vast, Vec2f(0, 0), Vec2f(1e6f, 1e6f), 1000).size(), 1000u);

    const std::vector<Vec2f> needle = {{0, 0}, {0, -0.02f}, {1000, 1000}, {1000, 1000.02f}};
    ASSERT_GT(Obj_Wall::signedArea(needle), 10);
    for (const Vec2f& point :
         Obj_Wall::pickVaporizePoints(needle, Vec2f(0, -0.02f), Vec2f(1000, 1000.02f), 1000))
        EXPECT_TRUE(Obj_Wall::isPointInPolygon(needle, point));

    // Twice round a square: an area of 200 but no point inside by the
    // even-odd rule, so drawing until a point is accepted would never end.
    const std::vector<Vec2f> twice = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_FLOAT_EQ(Obj_Wall::signedArea(twice), 200);
    EXPECT_TRUE(Obj_Wall::pickVaporizePoints(twice, Vec2f(0, 0), Vec2f(10, 10), 1000).empty());

    EXPECT_TRUE(
        Obj_Wall::pickVaporizePoints({{0, 0}, {0.5f, 0}, {0.5f, 0.5f}}, Vec2f(0, 0), Vec2f(1, 1), 1000)
            .empty());
}

TEST_F(WallTest, VaporizingRaisesSmokeWithinTheLevelsBounds)
{
    loadFixture("destructible.level", false);
    ASSERT_EQ(level->getError(), 0);
    ASSERT_EQ(engine->getTextureManager().getResourcesMap().count("data\\cracks.png"), 1u);
    ParticleSystem* particles = level->getParticleSystem();
    ASSERT_NE(particles, nullptr);

    wall("brittle")->addHealth(-3);
    level->update();
    EXPECT_EQ(particles->getNumEmitters(), 100u);

    // 40,000 units of area: as many clouds as the level may hold, but for
    // a tick's worth of emitters left to the blasts that may follow.
    wall("vast")->addHealth(-1);
    level->update();
    EXPECT_EQ(particles->getNumEmitters(), context->limits.emitters - context->limits.emittersPerTick);
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele Partikel-Emitter"), 1);
}

// Thin planks lying at 45 degrees, which their boxes hardly contain, get a
// cloud per unit of area in every run, each inside the plank.
TEST(WallOutline, ThinDiagonalPlanksGetAllTheirClouds)
{
    const struct
    {
        float length, width;
    } planks[] = {{30, 1}, {100, 1}, {40, 0.5f}, {1000, 0.05f}};
    for (const auto& plank : planks) {
        SCOPED_TRACE(plank.length);
        const float c = std::sqrt(0.5f);
        const Vec2f along(c, c), across(-c, c);
        const std::vector<Vec2f> outline = {Vec2f(0.0f, 0.0f), along * plank.length,
                                            along * plank.length + across * plank.width,
                                            across * plank.width};
        Vec2f low(outline[0]), high(outline[0]);
        for (const Vec2f& v : outline) {
            low = Vec2f(std::min(low.x(), v.x()), std::min(low.y(), v.y()));
            high = Vec2f(std::max(high.x(), v.x()), std::max(high.y(), v.y()));
        }
        const auto wanted = static_cast<std::size_t>(Obj_Wall::signedArea(outline));
        ASSERT_GE(wanted + 1, plank.length * plank.width);
        for (std::uint32_t seed = 1; seed <= 50; ++seed) {
            RandomGenerator::inst().seed(seed);
            const std::vector<Vec2f> points = Obj_Wall::pickVaporizePoints(outline, low, high, 100000);
            ASSERT_EQ(points.size(), wanted) << "seed " << seed;
            for (const Vec2f& point : points)
                ASSERT_TRUE(Obj_Wall::isPointInPolygon(outline, point)) << "seed " << seed;
        }
    }
}

// The points spread evenly over an outline that is not convex: an L of
// two arms of equal area gets about as many clouds in each.
TEST(WallOutline, VaporizePointsAreUniform)
{
    const std::vector<Vec2f> ell = {{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}};
    RandomGenerator::inst().seed(7);
    const std::vector<Vec2f> points = Obj_Wall::pickVaporizePoints(ell, Vec2f(0, 0), Vec2f(40, 40), 100000);
    ASSERT_EQ(points.size(), 700u);
    int corner = 0, right = 0, up = 0;
    for (const Vec2f& p : points) {
        ASSERT_TRUE(Obj_Wall::isPointInPolygon(ell, p));
        if (p.x() < 10 && p.y() < 10)
            ++corner;
        else if (p.x() >= 10)
            ++right;
        else
            ++up;
    }
    // 100, 300 and 300 expected; six standard deviations apart at most.
    EXPECT_NEAR(corner, 100, 60);
    EXPECT_NEAR(right, 300, 90);
    EXPECT_NEAR(up, 300, 90);
}

// An ordinary destructible wall of 40 by 25, two of them broken by one
// blast: each raises its full smoke, without a WARNING.
TEST_F(WallTest, OrdinaryWallsRaiseAllTheirSmoke)
{
    const std::string outline = "<Vertex x=\"0\" y=\"0\"/><Vertex x=\"40\" y=\"0\"/>"
                                "<Vertex x=\"40\" y=\"25\"/><Vertex x=\"0\" y=\"25\"/>";
    loadText("<Level name=\"Smoke\"><Background>backgrounds\\cave.png</Background><Objects>"
             "<Object type=\"Wall\" id=\"a\" health=\"1\">" +
                 outline +
                 "</Object>"
                 "<Object type=\"Wall\" id=\"b\" health=\"1\" x=\"50\">" +
                 outline + "</Object></Objects></Level>",
             false);
    ASSERT_EQ(level->getError(), 0);
    ParticleSystem* particles = level->getParticleSystem();
    ASSERT_NE(particles, nullptr);
    const std::size_t before = particles->getNumEmitters();
    test::runLua(*level, "a:explode(0, 1, 1, false, 0)");
    wall("a")->addHealth(-1);
    wall("b")->addHealth(-1);
    level->update();
    EXPECT_EQ(particles->getNumEmitters() - before, 2u + 2 * 1000);
    EXPECT_EQ(countLines(*log, LogLevel::WARNING, "zu viele"), 0);
}

TEST_F(WallTest, LaserAndViewFlags)
{
    loadFixture("lasers.level", true);
    using namespace CollisionBits;
    struct Case
    {
        const char* id;
        int category, collide;
        bool reflects;
    };
    const Case cases[] = {
        {"passing", Static | BlockView, -18, false},
        {"blocking", Static | BlockView, -2, false},
        {"mirror", Static | BlockView, -2, true},
        {"dynamicPassing", Object | BlockView, -17, false},
        {"dynamicBlocking", Object | BlockView, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Obj_Wall* w = wall(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getCategoryBits(), c.category);
        EXPECT_EQ(w->getCollideBits(), c.collide);
        EXPECT_EQ(w->reflectsLaser(), c.reflects);
    }

    // A laser's ray goes through the wall that lets beams pass and stops at
    // the next one.
    EXPECT_EQ(level->castRay(Vec2f(0, 0), Vec2f(1, 0), 250, Laser, None), wall("blocking"));
    EXPECT_EQ(level->castRay(Vec2f(-5, 30.5f), Vec2f(1, 0), 250, Laser, None), nullptr);
    EXPECT_EQ(level->castRay(Vec2f(-5, 40.5f), Vec2f(1, 0), 250, Laser, None), wall("dynamicBlocking"));

    // Hidden, a wall no longer blocks the view from its next update on.
    Obj_Wall* passing = wall("passing");
    EXPECT_EQ(level->castRay(Vec2f(0, 0), Vec2f(1, 0), 250, None, BlockView), passing);
    passing->setVisible(false);
    passing->update();
    EXPECT_EQ(passing->getCategoryBits(), Static);
    EXPECT_EQ(level->castRay(Vec2f(0, 0), Vec2f(1, 0), 250, None, BlockView), wall("blocking"));
}

// An outline whose edges cross each other by the thousand keeps its outline
// and loses its fill, with one WARNING line: cutting that fill up took
// minutes and gigabytes at loading and, for a wall drawn every frame,
// seconds a frame.
TEST_F(WallTest, TangledWallsAreDrawnAsOutlineOnly)
{
    loadText(levelOf(squareWall("box", "x=\"40\"") + zigzagWall("fixed", 2000, "") +
                     zigzagWall("moving", 1000, "dynamic=\"1\" gravity=\"0\" y=\"-40\"") +
                     zigzagWall("brittle", 1000, "health=\"5\"")),
             false);
    ASSERT_TRUE(level->isPlayable());
    const CartoonRenderer& renderer = *level->getCartoonRenderer();
    EXPECT_EQ(renderer.getTessellations(), 1u) << "only the box is filled";
    for (const char* id : {"fixed", "moving", "brittle"}) {
        SCOPED_TRACE(id);
        Obj_Wall* w = wall(id);
        ASSERT_TRUE(w);
        EXPECT_EQ(countLines(*log, LogLevel::WARNING,
                             std::string("Wand ") + id + ": der Umriss ist zu verschlungen"),
                  1);
        EXPECT_GT(litPixels(drawAlone(*w)), 0) << "the outline is missing";
    }
    tick(5);
    EXPECT_EQ(renderer.getTessellations(), 1u);
}

// A wall drawn every frame (moving or destructible) is cut into triangles
// once, in its own frame: its shape never changes, wherever it goes.
TEST_F(WallTest, WallsAreCutUpOnceWhereverTheyAreDrawn)
{
    struct Case
    {
        const char* attributes;
        std::size_t tessellations; // at loading, and ever after
    };
    const Case cases[] = {
        {"", 1},
        {"dynamic=\"1\" gravity=\"0\"", 1},
        {"dynamic=\"1\"", 1}, // falling, so its frame moves
        {"health=\"3\"", 1},
        {"dynamic=\"1\" health=\"3\" fill=\"0\"", 1}, // the cracks need the fill's triangles
        {"dynamic=\"1\" fill=\"0\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        loadText(levelOf(squareWall("w", c.attributes)), false);
        ASSERT_TRUE(level->isPlayable());
        const CartoonRenderer& renderer = *level->getCartoonRenderer();
        EXPECT_EQ(renderer.getTessellations(), c.tessellations);
        Obj_Wall* w = wall("w");
        ASSERT_TRUE(w);
        const test::Frame first = drawAlone(*w);
        for (int frame = 0; frame < 5; ++frame) {
            tick();
            drawAlone(*w);
        }
        EXPECT_EQ(renderer.getTessellations(), c.tessellations);
        if (c.tessellations > 0) {
            EXPECT_GT(litPixels(first), 100) << "the fill is missing";
        }
    }
}

// A static wall replays from its display list exactly what a dynamic wall
// of the same id and outline draws every frame, and leaves no texture
// bound.
TEST_F(WallTest, DisplayListDrawsLikeTheRenderer)
{
    loadFixture("destructible.level", false);
    ASSERT_EQ(level->getError(), 0);
    Obj_Wall* solid = wall("solid");
    ASSERT_TRUE(solid->hasDisplayList());
    EXPECT_FALSE(wall("brittle")->hasDisplayList());

    const std::unique_ptr<Obj_Wall> twin = build(R"(<Object type="Wall" id="solid" x="20" style="rock"
        dynamic="1" gravity="0"><Vertex x="0" y="0"/><Vertex x="10" y="0"/><Vertex x="10" y="10"/>
        <Vertex x="0" y="10"/></Object>)");
    ASSERT_EQ(twin->getError(), 0);
    EXPECT_FALSE(twin->hasDisplayList());

    Video& v = video();
    auto frame = [&](Obj_Wall& w, int pass) {
        v.resetCamera();
        v.setupProjection(Vec2f(17, 11), Vec2f(33, -1));
        v.clear(Vec3f(0, 0, 0));
        v.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        v.setTexture(level->getSpritesTexture());
        glColor4f(1, 1, 1, 1);
        w.render(pass);
        return grab();
    };

    const test::Frame listed = frame(*solid, 0);
    EXPECT_FALSE(v.getTexture());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(test::pixelIs(listed, 160, 120, Vec3i(0, 0, 0), 8)) << "the fill is missing";
    EXPECT_TRUE(test::pixelIs(listed, 10, 10, Vec3i(0, 0, 0)));

    const test::Frame drawn = frame(*twin, 5);
    int differing = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (!test::pixelIs(drawn, x, y, rgb(listed.at(x, y)), 8)) ++differing;
    EXPECT_LT(differing, drawn.width * drawn.height / 100);

    // Passes other than its own draw nothing.
    const test::Frame other = frame(*solid, 5);
    EXPECT_TRUE(test::pixelIs(other, 160, 120, Vec3i(0, 0, 0)));
}

TEST_F(WallTest, DestructibleWallShowsCracksAndFades)
{
    loadFixture("destructible.level", false);
    ASSERT_EQ(level->getError(), 0);
    Obj_Wall* brittle = wall("brittle");
    const std::unique_ptr<Obj_Wall> whole = build(R"(<Object type="Wall" id="brittle" style="rock"
        dynamic="1" gravity="0"><Vertex x="0" y="0"/><Vertex x="10" y="0"/><Vertex x="10" y="10"/>
        <Vertex x="0" y="10"/></Object>)");

    Video& v = video();
    auto frame = [&](Obj_Wall& w, int pass) {
        v.resetCamera();
        v.setupProjection(Vec2f(-3, 11), Vec2f(13, -1));
        v.clear(Vec3f(0, 0, 0));
        v.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        w.render(pass);
        return grab();
    };
    auto brightness = [](const test::Frame& f) {
        long sum = 0;
        for (int y = 40; y < 200; ++y)
            for (int x = 80; x < 240; ++x) {
                const Vec4i p = f.at(x, y);
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };

    const test::Frame cracked = frame(*brittle, 0);
    const test::Frame plain = frame(*whole, 5);
    int differing = 0;
    for (int y = 40; y < 200; ++y)
        for (int x = 80; x < 240; ++x)
            if (!test::pixelIs(cracked, x, y, rgb(plain.at(x, y)), 8)) ++differing;
    EXPECT_GT(differing, 100) << "no cracks over the fill";

    // Fading: fully opaque until a third of a second is left, then fainter.
    brittle->addHealth(-3);
    const float dt = context->tickDuration;
    while (brittle->getFade() > 1) {
        level->update();
    }
    const long atOne = brightness(frame(*brittle, 0));
    while (brittle->getFade() > 0.5f - dt) {
        level->update();
    }
    EXPECT_LT(brightness(frame(*brittle, 0)), atOne * 0.7);
}

} // namespace
