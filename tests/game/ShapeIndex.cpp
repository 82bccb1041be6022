// The avoidance vector found through the level's index of shapes is the one
// that testing every shape in set order gives, bit for bit: for crowds on one
// spot whose pushes carry the probe far, for shapes spread wide, beams,
// scaled and broken frames, and probes anywhere with any radius.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GameObject.h"
#include "Level.h"
#include "LevelShape.h"
#include "LevelTesting.h"
#include "Placeable.h"

namespace {

using test::LevelTest;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Every shape in set order, each push counting for the next: what the
// index must not change.
bool everyShape(Level& level, const Placeable& probe, float r, Vec2f& v)
{
    v = Vec2f(0.0f, 0.0f);
    bool result = false;
    for (const LevelShape& shape : level.getShapes())
        if (shape.owner != &probe && shape.pushOut(probe.getPosition(), r, v)) result = true;
    return result;
}

Mat33f frame(float angle, float scaleX, float scaleY, const Vec2f& at)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Mat33f(c * scaleX, -s * scaleY, at.x(), s * scaleX, c * scaleY, at.y(), 0, 0, 1);
}

struct Probe
{
    Vec2f position;
    float radius;
};

struct Case
{
    const char* name;
    // Adds the shapes; each gets a priority of its own, so all of them count.
    std::function<void(Level&, std::mt19937&)> shapes;
    std::function<Probe(std::mt19937&)> probe;
};

// Boxes all have one priority; owners of their own keep them apart. The
// owners are only compared, never reached.
GameObject* owner(int i)
{
    return reinterpret_cast<GameObject*>(static_cast<std::uintptr_t>(i + 1) * 64);
}

float uniform(std::mt19937& random, float low, float high)
{
    return std::uniform_real_distribution<float>(low, high)(random);
}

// A crowd of erasers' circles on one spot: pushes add up and carry the probe
// many times the index's slack away, past shapes it did not start near.
void crowd(Level& level, std::mt19937& random)
{
    for (int i = 0; i < 400; ++i)
        level.addCircleShape(
            frame(uniform(random, 0, 6.3f), 1, 1, Vec2f(uniform(random, -6, 6), uniform(random, -6, 6))), i,
            nullptr, Vec2f(0.0f, 0.0f), 4);
}

void spread(Level& level, std::mt19937& random)
{
    for (int i = 0; i < 600; ++i) {
        const Vec2f at(uniform(random, -300, 300), uniform(random, -300, 300));
        if (i % 3 == 0) {
            const Vec2f to = at + Vec2f(uniform(random, -40, 40), uniform(random, -40, 40));
            level.addBoxShape(at, to, owner(i));
        } else {
            level.addCircleShape(frame(uniform(random, 0, 6.3f), 1, 1, at), i, nullptr,
                                 Vec2f(uniform(random, -2, 2), uniform(random, -2, 2)),
                                 uniform(random, 0.5f, 8));
        }
    }
}

// Beams far longer than the grid takes per shape, and short ones.
void beams(Level& level, std::mt19937& random)
{
    for (int i = 0; i < 60; ++i) {
        const Vec2f at(uniform(random, -100, 100), uniform(random, -100, 100));
        const float length = i % 2 ? 1e5f : uniform(random, 1, 30);
        const float angle = uniform(random, 0, 6.3f);
        level.addBoxShape(at, at + Vec2f(std::cos(angle), std::sin(angle)) * length, owner(i));
    }
}

// Scaled and sheared frames, frames that have no inverse or hold NaN, and
// shapes beyond the grid's reach.
void frames(Level& level, std::mt19937& random)
{
    int priority = 0;
    for (int i = 0; i < 200; ++i) {
        const Vec2f at(uniform(random, -50, 50), uniform(random, -50, 50));
        level.addCircleShape(
            frame(uniform(random, 0, 6.3f), uniform(random, 0.2f, 4), uniform(random, 0.2f, 4), at),
            priority++, nullptr, Vec2f(0.0f, 0.0f), uniform(random, 1, 6));
    }
    const Mat33f sheared(1, 3, 5, 0.2f, 1, -4, 0, 0, 1);
    level.addCircleShape(sheared, priority++, nullptr, Vec2f(1.0f, 2.0f), 6);
    level.addCircleShape(Mat33f(0, 0, 3, 0, 0, 3, 0, 0, 1), priority++, nullptr, Vec2f(3.0f, 3.0f), 5);
    level.addCircleShape(Mat33f(1e-4f, 0, 0, 0, 1e4f, 0, 0, 0, 1), priority++, nullptr, Vec2f(0.0f, 0.0f),
                         50);
    level.addCircleShape(frame(0, 1, 1, Vec2f(nan, 0.0f)), priority++, nullptr, Vec2f(0.0f, 0.0f), 5);
    level.addCircleShape(frame(0, 1, 1, Vec2f(2e9f, 2e9f)), priority++, nullptr, Vec2f(-2e9f, -2e9f), 5);
    level.addCircleShape(frame(0, 1, 1, Vec2f(10.0f, 10.0f)), priority++, nullptr, Vec2f(0.0f, 0.0f), -3);
    level.addCircleShape(frame(0.3f, 1, 1, Vec2f(0.0f, 0.0f)), priority++, nullptr, Vec2f(0.0f, 0.0f),
                         infinity);
}

// A wide circle first in set order throws every probe near its centre out
// to its rim, cells away, into a ring of small circles that come later.
void ring(Level& level, std::mt19937&)
{
    level.addCircleShape(Mat33f::identity(), 0, nullptr, Vec2f(0.0f, 0.0f), 30);
    for (int i = 0; i < 24; ++i) {
        const float angle = static_cast<float>(i) * 0.2618f;
        level.addCircleShape(frame(angle, 1, 1, Vec2f(std::cos(angle), std::sin(angle)) * 33.0f), i + 1,
                             nullptr, Vec2f(0.0f, 0.0f), 3);
    }
}

Probe near(std::mt19937& random, float range)
{
    return {Vec2f(uniform(random, -range, range), uniform(random, -range, range)), uniform(random, 0, 9)};
}

// Also probes nobody is near, of no or huge or broken radius, and broken
// positions.
Probe anywhere(std::mt19937& random)
{
    const int roll = std::uniform_int_distribution<int>(0, 19)(random);
    Probe probe = near(random, 60);
    if (roll == 0) probe.radius = 0;
    if (roll == 1) probe.radius = 5e4f;
    if (roll == 2) probe.radius = -2;
    if (roll == 3) probe.radius = nan;
    if (roll == 4) probe.position = Vec2f(nan, 1.0f);
    if (roll == 5) probe.position = Vec2f(infinity, -infinity);
    if (roll == 6) probe.position = Vec2f(3e9f, -1e9f);
    if (roll == 7) probe.radius = infinity;
    return probe;
}

TEST_F(LevelTest, TheShapeIndexFindsWhatEveryShapeInOrderFinds)
{
    const Case cases[] = {
        {"a crowd on one spot", crowd, [](std::mt19937& r) { return near(r, 12); }},
        {"pushes into other cells", ring, [](std::mt19937& r) { return near(r, 3); }},
        {"shapes spread wide", spread, [](std::mt19937& r) { return near(r, 320); }},
        {"beams", beams, anywhere},
        {"odd frames", frames, anywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadText("<Level name=\"Shapes\"><Objects/></Level>");
        std::mt19937 random(20261217);
        c.shapes(*level, random);
        int pushed = 0, farPushed = 0, pushedTwice = 0;
        for (int i = 0; i < 3000; ++i) {
            const Probe probe = c.probe(random);
            Placeable placeable;
            placeable.setPosition(probe.position);
            Vec2f expected, found;
            const bool expectedResult = everyShape(*level, placeable, probe.radius, expected);
            const bool foundResult = level->getAvoidanceVector(placeable, probe.radius, found);
            ASSERT_EQ(foundResult, expectedResult)
                << "probe " << i << " at " << probe.position.x() << ", " << probe.position.y();
            ASSERT_EQ(std::memcmp(&found, &expected, sizeof found), 0)
                << "probe " << i << ": " << found.x() << ", " << found.y() << " instead of " << expected.x()
                << ", " << expected.y();
            pushed += expectedResult;
            farPushed += expected.length() > 3 * 4;
            pushedTwice += expected.length() > 36;
        }
        // The case tests what it says: probes were pushed, some far.
        EXPECT_GT(pushed, 100);
        if (std::string(c.name) == "a crowd on one spot") {
            EXPECT_GT(farPushed, 100);
        }
        if (std::string(c.name) == "pushes into other cells") {
            EXPECT_GT(pushedTwice, 100) << "the ring did not push";
        }
    }
}

// The index follows the shapes: shapes added after a probe asked, and a new
// tick's shapes, are what the next probe meets.
TEST_F(LevelTest, TheShapeIndexFollowsTheShapesOfTheTick)
{
    loadText("<Level name=\"Shapes\"><Objects/></Level>");
    Placeable probe;
    probe.setPosition(Vec2f(100.0f, 0.0f));
    Vec2f push;
    EXPECT_FALSE(level->getAvoidanceVector(probe, 1, push));
    level->addCircleShape(Mat33f::identity(), 1, nullptr, Vec2f(100.0f, -1.0f), 3);
    EXPECT_TRUE(level->getAvoidanceVector(probe, 1, push));
    EXPECT_NEAR(push.y(), 3, 1e-5f);
    level->update();
    EXPECT_FALSE(level->getAvoidanceVector(probe, 1, push)) << "a shape of the last tick still pushed";
}

} // namespace
