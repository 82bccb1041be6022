#include <gtest/gtest.h>

#include "Mat44.h"

static_assert(sizeof(Mat44f) == 16 * sizeof(float));

TEST(Mat44, RowMajorProductWithTheLeftOperandFirstInEachRow)
{
    const float a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A translation by (tx, ty, tz) in row-major form: its last column.
    const float t[16] = {1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 0, 0, 0, 1};
    const Mat44f product = Mat44f(a) * Mat44f(t);

    // Element (i, j) = sum over k of A(i, k) T(k, j).
    const float expected[16] = {
        1, 2,  3,  1 * 2 + 2 * 3 + 3 * 4 + 4,    5,  6,  7,  5 * 2 + 6 * 3 + 7 * 4 + 8,
        9, 10, 11, 9 * 2 + 10 * 3 + 11 * 4 + 12, 13, 14, 15, 13 * 2 + 14 * 3 + 15 * 4 + 16};
    EXPECT_EQ(product, Mat44f(expected));
    EXPECT_NE(Mat44f(t) * Mat44f(a), product);
}

TEST(Mat44, StorageOrderIsTheElementOrder)
{
    const int values[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Mat44i m(values);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.data()[i], i);
    Mat44i copy = m;
    copy[15] = 0;
    EXPECT_NE(copy, m);
}
