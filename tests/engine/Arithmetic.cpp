#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Arithmetic.h"

TEST(Arithmetic, NextPow2IsStrictlyGreater)
{
    // clang-format off
    const struct
    {
        unsigned int x, expected;
    } cases[] = {
        {1, 2}, {2, 4}, {3, 4}, {4, 8}, {5, 8}, {1023, 1024}, {1024, 2048},
        {1u << 30, 1u << 31}, {(1u << 31) - 1, 1u << 31},
        {0, 1}, {1u << 31, 0}, {0xFFFFFFFFu, 0}, // outside the range the game uses
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(nextPow2(c.x), c.expected) << "x = " << c.x;
}

namespace {

struct QuarticCase
{
    double a, b, c, d, e;
    std::vector<double> roots; // distinct real roots, ascending
};

std::vector<double> solve(const QuarticCase& q)
{
    double roots[4] = {};
    const int count = solveQuartic(q.a, q.b, q.c, q.d, q.e, roots);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 4);
    std::vector<double> found(roots, roots + std::max(0, std::min(count, 4)));
    std::sort(found.begin(), found.end());
    return found;
}

const QuarticCase quarticCases[] = {
    {1, 0, -5, 0, 4, {-2, -1, 1, 2}},     // (x^2 - 1)(x^2 - 4)
    {1, -10, 35, -50, 24, {1, 2, 3, 4}},  // (x - 1)(x - 2)(x - 3)(x - 4)
    {2, -20, 70, -100, 48, {1, 2, 3, 4}}, // the same, scaled
    {1, 0, 0, 0, -16, {-2, 2}},
    {1, 0, 0, 0, 1, {}},
    {1, 0, -7, 6, 0, {-3, 0, 1, 2}}, // x (x - 1)(x - 2)(x + 3): no absolute term
    {1, 0, 1, 0, -2, {-1, 1}},       // (x^2 - 1)(x^2 + 2)
    // A vanishing leading coefficient leaves a cubic, a quadric, a line.
    {0, 1, -6, 11, -6, {1, 2, 3}},
    {0, 0, 1, -3, 2, {1, 2}},
    {0, 0, 2, 0, 1, {}},
    {0, 0, 0, 2, -4, {2}},
    {0, 0, 0, 0, 5, {}},
    {0, 0, 0, 0, 0, {}},
};

} // namespace

TEST(Arithmetic, SolveQuarticFindsTheRealRoots)
{
    for (const QuarticCase& q : quarticCases) {
        const std::vector<double> found = solve(q);
        ASSERT_EQ(found.size(), q.roots.size())
            << q.a << " " << q.b << " " << q.c << " " << q.d << " " << q.e;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], q.roots[i], 1e-6);
    }
}

TEST(Arithmetic, SolveQuarticReportsRepeatedRootsAndOnlyFiniteOnes)
{
    // (x - 1)^4: the fourfold root may come several times, but always as 1.
    for (double root : solve({1, -4, 6, -4, 1, {}}))
        EXPECT_NEAR(root, 1, 1e-3);

    // A leading coefficient that is tiny but not zero overflows the normal
    // form; whatever comes out must be a number.
    for (double a : {1e-300, -1e-300, 5e-324}) {
        for (double root : solve({a, 1, -3, 0.5, 2, {}}))
            EXPECT_TRUE(std::isfinite(root)) << "a = " << a;
        for (double root : solve({a, 0, 1, -3, 2, {}}))
            EXPECT_TRUE(std::isfinite(root)) << "a = " << a;
    }
}

TEST(Arithmetic, SolveQuarticRootsSatisfyTheEquation)
{
    // Intercept-style quartics: the flight times of a shot against an
    // accelerating target.
    const double equations[][5] = {{0.25, 0, -400, 20, 100}, {1, -3, -7, 5, 9}, {3, 0.5, -12, 2, 1}};
    for (const auto& q : equations) {
        double roots[4];
        const int count = solveQuartic(q[0], q[1], q[2], q[3], q[4], roots);
        EXPECT_GT(count, 0);
        for (int i = 0; i < count; ++i) {
            const double x = roots[i];
            const double value = (((q[0] * x + q[1]) * x + q[2]) * x + q[3]) * x + q[4];
            EXPECT_NEAR(value, 0, 1e-6 * (1 + std::abs(x) * std::abs(x) * std::abs(x) * std::abs(x)));
        }
    }
}
