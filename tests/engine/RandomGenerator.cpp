#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "RandomGenerator.h"

namespace {

// The generator is shared by the whole process; each test starts it from a
// known state.
class RandomGeneratorTest : public testing::Test
{
protected:
    void SetUp() override { generator.seed(5489); }

    RandomGenerator& generator = RandomGenerator::inst();
};

} // namespace

TEST_F(RandomGeneratorTest, FollowsTheReferenceSequence)
{
    EXPECT_EQ(generator.next(), 3499211612u);

    // Past several reloads of the 624-word state, for a few seeds.
    for (std::uint32_t seed : {5489u, 0u, 1u, 19650218u, 0xFFFFFFFFu}) {
        generator.seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(generator.next(), reference()) << "seed " << seed << ", draw " << i;
    }
}

TEST_F(RandomGeneratorTest, ReseedingRestartsTheSequence)
{
    for (int i = 0; i < 700; ++i)
        generator.next();
    generator.seed(5489);
    EXPECT_EQ(randInt(), 3499211612u);
}

TEST_F(RandomGeneratorTest, IntegerRangesIncludeBothEnds)
{
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(randInt(5, 5), 5);

    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
        const int value = randInt(-3, 3);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 3);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u);

    // The full span of int neither overflows nor loops.
    for (int i = 0; i < 100; ++i)
        randInt(INT_MIN, INT_MAX);
    EXPECT_EQ(randInt(INT_MAX, INT_MAX), INT_MAX);
}

TEST_F(RandomGeneratorTest, NextIntStaysWithinItsBound)
{
    EXPECT_EQ(generator.nextInt(0), 0u);
    for (std::uint32_t n : {1u, 2u, 5u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        bool reachedTop = n > 1000; // the top of a wide range is not expected to come up
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t value = generator.nextInt(n);
            ASSERT_LE(value, n);
            reachedTop = reachedTop || value == n;
        }
        EXPECT_TRUE(reachedTop) << "n = " << n;
    }
}

TEST_F(RandomGeneratorTest, RealDrawsCanReachBothBounds)
{
    EXPECT_EQ(RandomGenerator::toReal(0), 0.0);
    EXPECT_EQ(RandomGenerator::toReal(0xFFFFFFFFu), 1.0);
    EXPECT_EQ(static_cast<float>(RandomGenerator::toReal(0xFFFFFFFFu)), 1.0f);

    EXPECT_EQ(randFloat(2, 2), 2.0f);
    EXPECT_EQ(randDouble(-1.5, -1.5), -1.5);
    for (int i = 0; i < 1000; ++i) {
        const float f = randFloat(-2, 3);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
        const double d = randDouble(10, 20);
        ASSERT_GE(d, 10.0);
        ASSERT_LE(d, 20.0);
        const double r = generator.nextReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
    }
}

TEST_F(RandomGeneratorTest, DirectionsAreUnitVectorsAllAround)
{
    int quadrants[4] = {};
    for (int i = 0; i < 1000; ++i) {
        const Vec2f d = randVec2fDir();
        ASSERT_NEAR(d.length(), 1.0f, 1e-6f);
        ++quadrants[(d.x() < 0 ? 1 : 0) + (d.y() < 0 ? 2 : 0)];
    }
    for (int count : quadrants)
        EXPECT_GT(count, 150);
}

TEST_F(RandomGeneratorTest, SeedHashTakesTheTimeBytesLowestFirst)
{
    // With both inputs zero only the call counter is left.
    const std::uint32_t first = generator.hashTimeAndClock(0, 0);
    EXPECT_EQ(generator.hashTimeAndClock(0, 0), first + 1);

    // One second: the byte 1 comes first and is multiplied by 257 seven times.
    std::uint32_t weight = 1;
    for (int i = 0; i < 7; ++i)
        weight *= 257u;
    EXPECT_EQ(generator.hashTimeAndClock(1, 0), weight + first + 2);
    EXPECT_EQ(generator.hashTimeAndClock(0, 1), (first + 3) ^ (257u * 257u * 257u));
}
