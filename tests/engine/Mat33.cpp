/*
 * Checks 3x3 matrices stored row by row that act on 2D points as affine transforms: a point gets
 * the third column added, a direction does not. The helpers build translations and rotations, and
 * expectNear compares element by element with a tolerance for float results.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Mat33.h"
#include "MathPrinting.h"

namespace {

Mat33f translation(float x, float y)
{
    // Row-major storage puts the offset in elements 2 and 5, the last column.
    return Mat33f(1, 0, x, 0, 1, y, 0, 0, 1);
}

Mat33f rotation(float a)
{
    return Mat33f(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
}

void expectNear(const Mat33f& actual, const Mat33f& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

void expectNear(const Vec2f& actual, const Vec2f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

} // namespace

TEST(Mat33, IdentityAndRowMajorStorage)
{
    EXPECT_EQ(Mat33i::identity(), Mat33i(1, 0, 0, 0, 1, 0, 0, 0, 1));
    const Mat33f m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(m.getRow(0), Vec2f(1, 2));
    EXPECT_EQ(m.getRow(1), Vec2f(4, 5));
    EXPECT_EQ(m.getRow(2), Vec2f(7, 8));
    // Only the first two rows act on a point: (10, 100) becomes (213, 546), and the third row 7 8
    // 9 plays no part.
    EXPECT_EQ(m * Vec2f(10, 100), Vec2f(1 * 10 + 2 * 100 + 3, 4 * 10 + 5 * 100 + 6));
    EXPECT_EQ(m.transformDirection(Vec2f(10, 100)), Vec2f(210, 540));
}

TEST(Mat33, ProductAppliesTheRightOperandFirst)
{
    const float a = 0.7f;
    const Vec2f origin(0, 0);
    // The origin is rotated first, which leaves it in place, then moved by 5, landing at (5, 0).
    expectNear((translation(5, 0) * rotation(a)) * origin, Vec2f(5, 0));
    expectNear((rotation(a) * translation(5, 0)) * origin, rotation(a) * Vec2f(5, 0));

    const Vec2f p(1.5f, -2);
    expectNear((rotation(a) * translation(3, 4)) * p, rotation(a) * (translation(3, 4) * p));
    EXPECT_EQ(Mat33i(1, 2, 0, 3, 4, 0, 0, 0, 1) * Mat33i(0, 1, 0, 1, 0, 0, 0, 0, 1),
              Mat33i(2, 1, 0, 4, 3, 0, 0, 0, 1));
}

TEST(Mat33, DirectionsIgnoreTranslation)
{
    EXPECT_EQ(translation(5, -3).transformDirection(Vec2f(0.25f, 1)), Vec2f(0.25f, 1));
    EXPECT_EQ(translation(5, -3) * Vec2f(0.25f, 1), Vec2f(5.25f, -2));
}

TEST(Mat33, InverseOfARigidTransform)
{
    const Mat33f m = translation(12, -4) * rotation(2.1f);
    expectNear(m * m.inverted(), Mat33f::identity());
    expectNear(m.inverted() * m, Mat33f::identity());
    expectNear(m.inverted() * (m * Vec2f(3, 7)), Vec2f(3, 7), 1e-4f);
}

TEST(Mat33, ScalarDivision)
{
    EXPECT_EQ(Mat33f(2, 4, 6, 8, 10, 12, 14, 16, 18) / 2, Mat33f(1, 2, 3, 4, 5, 6, 7, 8, 9));
    // Integer division truncates toward zero: -7 / 2 is -3 and 5 / 2 is 2.
    EXPECT_EQ(Mat33i(7, -7, 5, -5, 0, 1, 2, 3, 4) / 2, Mat33i(3, -3, 2, -2, 0, 0, 1, 1, 2));
}

TEST(Mat33, SingularAndIntegerCasesNeverTrap)
{
    volatile int zero = 0;
    // volatile keeps the division from being folded at compile time, so the run-time path is
    // tested; dividing by zero gives the zero matrix.
    EXPECT_EQ(Mat33i::identity() / zero, Mat33i(0, 0, 0, 0, 0, 0, 0, 0, 0));
    // Proportional first and second rows leave no inverse, and the identity comes back instead.
    EXPECT_EQ(Mat33i(1, 2, 3, 2, 4, 6, 0, 0, 1).inverted(), Mat33i::identity());
    EXPECT_EQ(Mat33f(0, 0, 0, 0, 0, 0, 0, 0, 0).inverted(), Mat33f::identity());

    // Integer matrices of determinant 1 invert exactly.
    const Mat33i shear(1, 3, 5, 0, 1, -2, 0, 0, 1);
    EXPECT_EQ(shear * shear.inverted(), Mat33i::identity());
}

TEST(Mat33, EqualityComparesEveryElement)
{
    const Mat33d m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    Mat33d other = m;
    EXPECT_TRUE(m == other);
    other[8] = 10;
    EXPECT_TRUE(m != other);
}
