#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vecdetail {

// Integer division that rounds toward zero like the built-in one, but never
// traps: dividing by zero gives 0, and the one quotient that overflows
// (the smallest value divided by -1) wraps instead of raising SIGFPE.
template <typename T> constexpr T divideInteger(T value, T divisor)
{
    static_assert(std::is_integral_v<T>);
    if (divisor == 0) return 0;
    if constexpr (std::is_signed_v<T>) {
        if (divisor == -1 && value == std::numeric_limits<T>::min()) return value;
    }
    return value / divisor;
}

} // namespace vecdetail

// A vector of N components of type T, stored as a plain array and nothing
// else, so that arrays of vectors can be handed to OpenGL as they are.
// Construction without arguments leaves the components undefined; write
// Vec2f{} for a zero vector.
template <int N, typename T> class Vec
{
    static_assert(N >= 2 && N <= 4, "vectors have two to four components");

public:
    Vec() = default;

    // One argument per component, in the order x, y, z, w.
    template <typename... Components, typename = std::enable_if_t<sizeof...(Components) == N &&
                                                                  (std::is_arithmetic_v<Components> && ...)>>
    constexpr Vec(Components... components) : v{static_cast<T>(components)...}
    {
    }

    template <typename U> explicit Vec(const Vec<N, U>& other)
    {
        for (int i = 0; i < N; ++i)
            v[i] = static_cast<T>(other[i]);
    }

    constexpr T& operator[](int i) { return v[i]; }
    constexpr const T& operator[](int i) const { return v[i]; }
    T* data() { return v; }
    const T* data() const { return v; }

    constexpr T& x() { return v[0]; }
    constexpr T x() const { return v[0]; }
    constexpr T& y() { return v[1]; }
    constexpr T y() const { return v[1]; }
    template <int M = N, typename = std::enable_if_t<(M >= 3)>> constexpr T& z() { return v[2]; }
    template <int M = N, typename = std::enable_if_t<(M >= 3)>> constexpr T z() const { return v[2]; }
    template <int M = N, typename = std::enable_if_t<(M >= 4)>> constexpr T& w() { return v[3]; }
    template <int M = N, typename = std::enable_if_t<(M >= 4)>> constexpr T w() const { return v[3]; }

    // The same places under their colour names.
    constexpr T& r() { return v[0]; }
    constexpr T r() const { return v[0]; }
    constexpr T& g() { return v[1]; }
    constexpr T g() const { return v[1]; }
    template <int M = N, typename = std::enable_if_t<(M >= 3)>> constexpr T& b() { return v[2]; }
    template <int M = N, typename = std::enable_if_t<(M >= 3)>> constexpr T b() const { return v[2]; }
    template <int M = N, typename = std::enable_if_t<(M >= 4)>> constexpr T& a() { return v[3]; }
    template <int M = N, typename = std::enable_if_t<(M >= 4)>> constexpr T a() const { return v[3]; }

    friend Vec operator+(const Vec& lhs, const Vec& rhs)
    {
        Vec result;
        for (int i = 0; i < N; ++i)
            result.v[i] = lhs.v[i] + rhs.v[i];
        return result;
    }

    friend Vec operator-(const Vec& lhs, const Vec& rhs)
    {
        Vec result;
        for (int i = 0; i < N; ++i)
            result.v[i] = lhs.v[i] - rhs.v[i];
        return result;
    }

    Vec& operator+=(const Vec& o) { return *this = *this + o; }
    Vec& operator-=(const Vec& o) { return *this = *this - o; }

    Vec operator-() const
    {
        Vec result;
        for (int i = 0; i < N; ++i)
            result.v[i] = -v[i];
        return result;
    }

    friend Vec operator*(const Vec& lhs, T s)
    {
        Vec result;
        for (int i = 0; i < N; ++i)
            result.v[i] = lhs.v[i] * s;
        return result;
    }

    friend Vec operator*(T s, const Vec& rhs) { return rhs * s; }

    // Componentwise, as colours are modulated.
    friend Vec operator*(const Vec& lhs, const Vec& rhs)
    {
        Vec result;
        for (int i = 0; i < N; ++i)
            result.v[i] = lhs.v[i] * rhs.v[i];
        return result;
    }

    // Floating vectors multiply by one reciprocal; integer vectors divide
    // each component, rounding toward zero.
    friend Vec operator/(const Vec& lhs, T s)
    {
        if constexpr (std::is_integral_v<T>) {
            Vec result;
            for (int i = 0; i < N; ++i)
                result.v[i] = vecdetail::divideInteger(lhs.v[i], s);
            return result;
        } else {
            return lhs * (T(1) / s);
        }
    }

    friend constexpr bool operator==(const Vec& lhs, const Vec& rhs)
    {
        for (int i = 0; i < N; ++i)
            if (!(lhs.v[i] == rhs.v[i])) return false;
        return true;
    }

    friend constexpr bool operator!=(const Vec& lhs, const Vec& rhs) { return !(lhs == rhs); }

    constexpr T dot(const Vec& o) const
    {
        T sum = v[0] * o.v[0];
        for (int i = 1; i < N; ++i)
            sum += v[i] * o.v[i];
        return sum;
    }

    constexpr T lengthSq() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(lengthSq())); }

    Vec normalized() const
    {
        const T len = length();
        return len == T(0) ? *this : *this / len;
    }

    Vec& normalize() { return *this = normalized(); }

    constexpr bool isZero() const
    {
        for (int i = 0; i < N; ++i)
            if (!(v[i] == T(0))) return false;
        return true;
    }

    // A quarter turn counter-clockwise in a y-up frame, clockwise on screen.
    template <int M = N, typename = std::enable_if_t<M == 2>> constexpr Vec perp() const
    {
        return Vec(-v[1], v[0]);
    }

    template <int M = N, typename = std::enable_if_t<M == 3>> constexpr Vec cross(const Vec& o) const
    {
        return Vec(v[1] * o.v[2] - o.v[1] * v[2], v[2] * o.v[0] - v[0] * o.v[2],
                   v[0] * o.v[1] - v[1] * o.v[0]);
    }

    // The inverse square root estimate with one Newton step: no square root,
    // no division and no branch, for the per-particle directions. A zero
    // vector stays zero because the huge estimate multiplies zeros.
    template <int M = N, typename U = T, typename = std::enable_if_t<M == 2 && std::is_same_v<U, float>>>
    Vec normalizedFast() const
    {
        const float s = v[0] * v[0] + v[1] * v[1];
        std::int32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        bits = 0x5F3759DF - (bits >> 1);
        float estimate;
        std::memcpy(&estimate, &bits, sizeof estimate);
        const float inverseLength = estimate * (1.5f - 0.5f * s * estimate * estimate);
        return *this * inverseLength;
    }

private:
    T v[N];
};

using Vec2i = Vec<2, int>;
using Vec2f = Vec<2, float>;
using Vec2d = Vec<2, double>;
using Vec3i = Vec<3, int>;
using Vec3f = Vec<3, float>;
using Vec3d = Vec<3, double>;
using Vec4i = Vec<4, int>;
using Vec4f = Vec<4, float>;
using Vec4d = Vec<4, double>;
