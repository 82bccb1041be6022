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
    // Two roots close together stay two: a zero tolerance much wider than
    // the solver's own merges them into one.
    {1, -3.001, -2.998, 11.005, -6.006, {-2, 1, 1.001, 3}}, // (x - 1)(x - 1.001)(x + 2)(x - 3)
    {1, -2, 1.9999, -2, 0.9999, {0.99, 1.01}},              // (x^2 - 2x + 0.9999)(x^2 + 1)
    // A vanishing leading coefficient leaves a cubic, a quadric, a line.
    {0, 1, -6, 11, -6, {1, 2, 3}},
    {0, 0, 1, -3, 2, {1, 2}},
    {0, 0, 2, 0, 1, {}},
    {0, 0, 0, 2, -4, {2}},
    {0, 0, 0, 0, 5, {}},
    {0, 0, 0, 0, 0, {}},
};

// The distinct values among the roots, ascending.
std::vector<double> distinct(std::vector<double> roots)
{
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end(), [](double x, double y) { return std::abs(x - y) < 1e-6; }),
                roots.end());
    return roots;
}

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

// A repeated root makes a discriminant zero, which rounding leaves a hair
// off: only the solver's zero tolerance keeps such a root from being lost.
// Each may be reported more than once; every one must be there.
TEST(Arithmetic, SolveQuarticFindsRepeatedRoots)
{
    const QuarticCase cases[] = {
        {1, -4, 6, -4, 1, {1}},          // (x - 1)^4
        {1, 0, -2, 0, 1, {-1, 1}},       // (x^2 - 1)^2
        {1, -8, 22, -24, 9, {1, 3}},     // (x - 1)^2 (x - 3)^2
        {1, -5, -3, 13, 10, {-1, 2, 5}}, // (x + 1)^2 (x - 2)(x - 5)
        {1, -3, -6, 28, -24, {-3, 2}},   // (x - 2)^3 (x + 3)
        {1, -2, 1, 0, 0, {0, 1}},        // x^2 (x - 1)^2
    };
    for (const QuarticCase& q : cases) {
        const std::vector<double> found = solve(q);
        const std::vector<double> values = distinct(found);
        ASSERT_EQ(values.size(), q.roots.size()) << q.a << " " << q.b << " " << q.c << " " << q.d << " " << q.e;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], q.roots[i], 1e-6) << q.a << " " << q.b << " " << q.c << " " << q.d << " " << q.e;
    }
}

// A leading coefficient that is tiny but not zero overflows the normal form
// of the equation it leads, which then yields infinities and NaNs: none of
// them may be reported as a root.
TEST(Arithmetic, SolveQuarticReportsOnlyFiniteRoots)
{
    const double equations[][5] = {
        {1e-300, 1, -3, 0.5, 2}, {-1e-300, 1, -3, 0.5, 2}, {5e-324, 1, -3, 0.5, 2},
        {1e-300, 0, 1, -3, 2},   {-1e-300, 0, 1, -3, 2},   {5e-324, 0, 1, -3, 2},
        {0, 1e-300, 0, 1, 2},    {0, 5e-324, 1, -3, 2},    {0, 0, 1e-300, 1, 1},
        {0, 0, -1e-300, 1, -1},  {0, 0, 5e-324, 1, 1},
    };
    for (const auto& q : equations) {
        double roots[4];
        const int count = solveQuartic(q[0], q[1], q[2], q[3], q[4], roots);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, 4);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(std::isfinite(roots[i]))
                << q[0] << " " << q[1] << " " << q[2] << " " << q[3] << " " << q[4] << ": " << roots[i];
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
