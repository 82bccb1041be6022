#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FillWork.h"

namespace {

// Vertices alternate between two rows at scattered places along them, so
// that nearly every edge crosses most of the others.
std::vector<Vec2f> zigzag(int vertices)
{
    std::vector<Vec2f> outline;
    for (int i = 0; i < vertices; ++i)
        outline.emplace_back(static_cast<float>((i * 7919) % vertices), i % 2 ? 10.0f : 0.0f);
    return outline;
}

std::vector<Vec2f> circle(int vertices, float radius)
{
    std::vector<Vec2f> outline;
    for (int i = 0; i < vertices; ++i) {
        const double a = 6.283185307179586 * i / vertices;
        outline.emplace_back(static_cast<float>(radius * std::cos(a)),
                             static_cast<float>(radius * std::sin(a)));
    }
    return outline;
}

// Terrain as levels have it: a floor of teeth along the bottom of a box.
std::vector<Vec2f> comb(int teeth)
{
    std::vector<Vec2f> outline;
    for (int i = 0; i < teeth; ++i) {
        outline.emplace_back(2.0f * i, 0.0f);
        outline.emplace_back(2.0f * i + 1, 5.0f);
    }
    outline.emplace_back(2.0f * teeth, -10.0f);
    outline.emplace_back(0.0f, -10.0f);
    return outline;
}

// A tall shaft with serrated sides: every edge of a side overlaps every
// other in x, though none crosses another.
std::vector<Vec2f> shaft(int edgesPerSide)
{
    std::vector<Vec2f> outline;
    for (int i = 0; i <= edgesPerSide; ++i)
        outline.emplace_back(i % 2 ? 0.5f : 0.0f, static_cast<float>(i));
    for (int i = edgesPerSide; i >= 0; --i)
        outline.emplace_back(i % 2 ? 9.5f : 10.0f, static_cast<float>(i));
    return outline;
}

TEST(FillWork, OrdinaryOutlinesAreFilledAndTangledOnesAreNot)
{
    struct Case
    {
        std::string name;
        std::vector<Vec2f> outline;
        bool within;
        std::size_t crossings; // checked only within the bound
    };
    const std::vector<Case> cases = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, 0},
        {"figure eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true, 1},
        {"vertex on an edge", {{0, 0}, {10, 0}, {10, 10}, {5, 0}}, true, 1},
        {"two points", {{0, 0}, {10, 0}}, true, 0},
        {"circle of 10,000", circle(10000, 100), true, 0},
        {"comb of 3,000 teeth", comb(3000), true, 0},
        {"shaft of 2 x 1,600 edges", shaft(1600), true, 0},
        {"zigzag of 2,000", zigzag(2000), false, 0},
        {"zigzag of 9,999", zigzag(9999), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FillWork work = FillWork::measure(c.outline);
        EXPECT_EQ(work.withinBound, c.within);
        // Measuring a tangle stops at the bound, whatever the outline's size.
        EXPECT_LE(work.pairs, FillWork::pairBound);
        EXPECT_LE(work.crossings, FillWork::crossingBound + 1);
        if (c.within) {
            EXPECT_EQ(work.crossings, c.crossings);
        }
    }
}

// Each bound stops the measure on its own.
TEST(FillWork, EitherBoundStopsTheMeasure)
{
    const std::vector<Vec2f> tangle = zigzag(200);
    const FillWork all = FillWork::measure(tangle, FillWork::pairBound, 1000000);
    ASSERT_TRUE(all.withinBound);
    ASSERT_GT(all.crossings, 100u);

    const FillWork fewCrossings = FillWork::measure(tangle, FillWork::pairBound, 100);
    EXPECT_FALSE(fewCrossings.withinBound);
    EXPECT_EQ(fewCrossings.crossings, 101u);

    const FillWork fewPairs = FillWork::measure(tangle, all.pairs - 1, 1000000);
    EXPECT_FALSE(fewPairs.withinBound);
    EXPECT_LT(fewPairs.pairs, all.pairs);
}

} // namespace
