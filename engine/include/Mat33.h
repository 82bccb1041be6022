#pragma once

#include <type_traits>

#include "Vec.h"

// A 3x3 matrix stored row by row (element (i, j) is m[3i + j]) that acts on
// column vectors: as a 2-D affine transform it maps (x, y) to
// (m0 x + m1 y + m2, m3 x + m4 y + m5). A * B applies B first.
// Construction without arguments leaves the elements undefined.
template <typename T> class Mat33
{
public:
    Mat33() = default;

    constexpr Mat33(T m0, T m1, T m2, T m3, T m4, T m5, T m6, T m7, T m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8}
    {
    }

    static constexpr Mat33 identity() { return Mat33(1, 0, 0, 0, 1, 0, 0, 0, 1); }

    constexpr T& operator[](int i) { return m[i]; }
    constexpr const T& operator[](int i) const { return m[i]; }
    T* data() { return m; }
    const T* data() const { return m; }

    Mat33 operator*(const Mat33& o) const
    {
        Mat33 result;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                result.m[3 * i + j] =
                    m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
        return result;
    }

    // The point transform; the bottom row is taken to be (0, 0, 1).
    constexpr Vec<2, T> operator*(const Vec<2, T>& p) const
    {
        return Vec<2, T>(m[0] * p[0] + m[1] * p[1] + m[2], m[3] * p[0] + m[4] * p[1] + m[5]);
    }

    constexpr Vec<2, T> transformDirection(const Vec<2, T>& d) const
    {
        return Vec<2, T>(m[0] * d[0] + m[1] * d[1], m[3] * d[0] + m[4] * d[1]);
    }

    constexpr Vec<2, T> getRow(int i) const { return Vec<2, T>(m[3 * i], m[3 * i + 1]); }

    // Floating matrices multiply by one reciprocal; integer matrices divide
    // each element, rounding toward zero (and give 0 for a zero divisor).
    Mat33 operator/(T s) const
    {
        Mat33 result;
        if constexpr (std::is_integral_v<T>) {
            for (int i = 0; i < 9; ++i)
                result.m[i] = vecdetail::divideInteger(m[i], s);
        } else {
            const T reciprocal = T(1) / s;
            for (int i = 0; i < 9; ++i)
                result.m[i] = m[i] * reciprocal;
        }
        return result;
    }

    // Adjugate over determinant. A singular matrix has no inverse; it gives
    // the identity, so a degenerate transform leaves points where they are
    // instead of spreading infinities.
    Mat33 inverted() const
    {
        const Mat33 adjugate(m[4] * m[8] - m[7] * m[5], m[7] * m[2] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                             m[6] * m[5] - m[3] * m[8], m[0] * m[8] - m[6] * m[2], m[3] * m[2] - m[0] * m[5],
                             m[7] * m[3] - m[6] * m[4], m[6] * m[1] - m[7] * m[0], m[4] * m[0] - m[3] * m[1]);
        const T det = m[0] * adjugate.m[0] + m[1] * adjugate.m[3] + m[2] * adjugate.m[6];
        if (det == T(0)) return identity();
        return adjugate / det;
    }

    friend constexpr bool operator==(const Mat33& lhs, const Mat33& rhs)
    {
        for (int i = 0; i < 9; ++i)
            if (!(lhs.m[i] == rhs.m[i])) return false;
        return true;
    }

    friend constexpr bool operator!=(const Mat33& lhs, const Mat33& rhs) { return !(lhs == rhs); }

private:
    T m[9];
};

using Mat33i = Mat33<int>;
using Mat33f = Mat33<float>;
using Mat33d = Mat33<double>;
