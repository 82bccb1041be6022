#pragma once

// A 4x4 matrix stored row by row (element (i, j) is m[4i + j]). The
// projection, camera and texture matrices exchange their sixteen values with
// OpenGL in storage order, so data() goes straight to glGetFloatv and
// glLoadMatrixf. A * B is the row-major product with A on the left.
// Construction without arguments leaves the elements undefined.
template <typename T> class Mat44
{
public:
    Mat44() = default;

    explicit Mat44(const T (&elements)[16])
    {
        for (int i = 0; i < 16; ++i)
            m[i] = elements[i];
    }

    constexpr T& operator[](int i) { return m[i]; }
    constexpr const T& operator[](int i) const { return m[i]; }
    T* data() { return m; }
    const T* data() const { return m; }

    Mat44 operator*(const Mat44& o) const
    {
        Mat44 result;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                T sum = m[4 * i] * o.m[j];
                for (int k = 1; k < 4; ++k)
                    sum += m[4 * i + k] * o.m[4 * k + j];
                result.m[4 * i + j] = sum;
            }
        return result;
    }

    friend constexpr bool operator==(const Mat44& lhs, const Mat44& rhs)
    {
        for (int i = 0; i < 16; ++i)
            if (!(lhs.m[i] == rhs.m[i])) return false;
        return true;
    }

    friend constexpr bool operator!=(const Mat44& lhs, const Mat44& rhs) { return !(lhs == rhs); }

private:
    T m[16];
};

using Mat44i = Mat44<int>;
using Mat44f = Mat44<float>;
using Mat44d = Mat44<double>;
