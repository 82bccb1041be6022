/*
 * Tests the fixed-size vector templates. Compile-time checks confirm the types hold nothing but
 * their components and are trivially copyable, so arrays can go to OpenGL unchanged. The tests
 * cover component access, conversion between component types, componentwise arithmetic, integer
 * division edge cases, exact equality, normalization, and the 2D perp and 3D cross products.
 */
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

#include "MathPrinting.h"
#include "Vec.h"

// Arrays of vectors go to OpenGL as they are: nothing but the components.
static_assert(sizeof(Vec2f) == 2 * sizeof(float));
static_assert(sizeof(Vec4f) == 4 * sizeof(float));
static_assert(sizeof(Vec3d) == 3 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Vec2f> && std::is_standard_layout_v<Vec4f>);
// Trivial default construction means a default-made Vec2i leaves its components uninitialised.
static_assert(std::is_trivially_default_constructible_v<Vec2i>);

TEST(Vec, ComponentsByIndexAndByName)
{
    Vec4f v(1, 2, 3, 4);
    EXPECT_EQ(v.x(), 1);
    EXPECT_EQ(v.y(), 2);
    EXPECT_EQ(v.z(), 3);
    EXPECT_EQ(v.w(), 4);
    EXPECT_EQ(v.r(), v[0]);
    EXPECT_EQ(v.g(), v[1]);
    EXPECT_EQ(v.b(), v[2]);
    EXPECT_EQ(v.a(), v[3]);
    v.a() = 0.5f;
    EXPECT_EQ(v[3], 0.5f);
    EXPECT_EQ(v.data()[3], 0.5f);
}

TEST(Vec, ConvertsBetweenComponentTypes)
{
    EXPECT_EQ(Vec2f(Vec2i(3, -7)), Vec2f(3, -7));
    // Each double is rounded to float, which here matches the same sums done in float.
    EXPECT_EQ(Vec2f(Vec2d(0.1, -1.0 / 3)), Vec2f(0.1f, -1.0f / 3));
    // Float to int truncates toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
    EXPECT_EQ(Vec2i(Vec2f(2.9f, -2.9f)), Vec2i(2, -2));
}

TEST(Vec, ComponentwiseArithmetic)
{
    const Vec2f a(1, 2), b(3, -5);
    EXPECT_EQ(a + b, Vec2f(4, -3));
    EXPECT_EQ(a - b, Vec2f(-2, 7));
    EXPECT_EQ(-a, Vec2f(-1, -2));
    EXPECT_EQ(a * 3, Vec2f(3, 6));
    EXPECT_EQ(3 * a, a * 3);
    // Vector times vector is componentwise, (1*3, 2*-5), not a dot product.
    EXPECT_EQ(a * b, Vec2f(3, -10));
    EXPECT_EQ(Vec4f(2, 4, 6, 8) / 2, Vec4f(1, 2, 3, 4));
    // 1*3 + 2*-5 = -7.
    EXPECT_EQ(a.dot(b), -7);
    EXPECT_EQ(Vec2f(3, 4).lengthSq(), 25);
    EXPECT_EQ(Vec2f(3, 4).length(), 5);

    Vec2f c = a;
    (c += b) -= Vec2f(1, 1);
    EXPECT_EQ(c, Vec2f(3, -4));
}

TEST(Vec, IntegerDivisionRoundsTowardZero)
{
    // -7/2 gives -3, not -4.
    EXPECT_EQ(Vec2i(7, -7) / 2, Vec2i(3, -3));
    EXPECT_EQ(Vec2i(-5, 5) / 2, Vec2i(-2, 2));
    EXPECT_EQ(-(Vec2i(1024, 768) / 2), Vec2i(-512, -384));
}

TEST(Vec, IntegerDivisionNeverTraps)
{
    // Volatile keeps the compiler from folding these divisions away, so they really run.
    volatile int zero = 0, minusOne = -1;
    EXPECT_EQ(Vec2i(7, -7) / zero, Vec2i(0, 0));
    EXPECT_EQ(Vec3i(INT_MIN, 6, -6) / minusOne, Vec3i(INT_MIN, -6, 6));
}

TEST(Vec, EqualityComparesEveryComponent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Vec3f(1, 2, 3) == Vec3f(1, 2, 3));
    EXPECT_TRUE(Vec3f(1, 2, 3) != Vec3f(1, 2, 4));
    // With NaN, == is false and != is true, so != is the negation of ==.
    EXPECT_FALSE(Vec2f(nan, 0) == Vec2f(nan, 0));
    EXPECT_TRUE(Vec2f(nan, 0) != Vec2f(nan, 0));
    EXPECT_TRUE(Vec2f(0, -0.0f) == Vec2f(0, 0));
}

TEST(Vec, Normalization)
{
    // A zero vector stays zero instead of turning into NaN.
    EXPECT_EQ(Vec2f(0, 0).normalized(), Vec2f(0, 0));
    const Vec2f unit = Vec2f(3, 4).normalized();
    EXPECT_FLOAT_EQ(unit.x(), 0.6f);
    EXPECT_FLOAT_EQ(unit.y(), 0.8f);

    Vec2f v(0, -2);
    // normalize() works in place and returns *this.
    Vec2f& same = v.normalize();
    EXPECT_EQ(&same, &v);
    EXPECT_EQ(v, Vec2f(0, -1));
}

TEST(Vec, FastNormalizationIsCloseAndKeepsZero)
{
    const Vec2f fast = Vec2f(3, 4).normalizedFast();
    // The allowed error is 0.2% of each expected component.
    EXPECT_NEAR(fast.x(), 0.6f, 0.6f * 0.002f);
    EXPECT_NEAR(fast.y(), 0.8f, 0.8f * 0.002f);
    EXPECT_EQ(Vec2f(0, 0).normalizedFast(), Vec2f(0, 0));
    for (float length : {1e-3f, 1.0f, 17.0f, 1e4f}) {
        const Vec2f d = Vec2f(length, -length * 0.5f).normalizedFast();
        EXPECT_NEAR(d.length(), 1.0f, 0.002f) << "length " << length;
    }
}

TEST(Vec, IsZeroIsExact)
{
    EXPECT_TRUE(Vec2f(0, -0.0f).isZero());
    // No epsilon is used: any nonzero component, however tiny, counts.
    EXPECT_FALSE(Vec2f(0, 1e-30f).isZero());
    EXPECT_FALSE(Vec2f(std::numeric_limits<float>::quiet_NaN(), 0).isZero());
    EXPECT_TRUE(Vec4i(0, 0, 0, 0).isZero());
}

TEST(Vec, PerpAndCross)
{
    // perp turns (x, y) into (-y, x); doing it twice negates the vector.
    EXPECT_EQ(Vec2f(1, 2).perp(), Vec2f(-2, 1));
    EXPECT_EQ(Vec2i(1, 0).perp().perp(), Vec2i(-1, 0));
    EXPECT_EQ(Vec3f(1, 0, 0).cross(Vec3f(0, 1, 0)), Vec3f(0, 0, 1));
    EXPECT_EQ(Vec3f(0, 1, 0).cross(Vec3f(1, 0, 0)), Vec3f(0, 0, -1));
    // (3*7 - 4*6, 4*5 - 2*7, 2*6 - 3*5) = (-3, 6, -3).
    EXPECT_EQ(Vec3f(2, 3, 4).cross(Vec3f(5, 6, 7)), Vec3f(-3, 6, -3));
}
