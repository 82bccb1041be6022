#pragma once

// Readable failure messages for the engine's vector and matrix types.
#include <ostream>

#include "Mat33.h"
#include "Vec.h"

template <int N, typename T> void PrintTo(const Vec<N, T>& v, std::ostream* os)
{
    *os << "(";
    for (int i = 0; i < N; ++i)
        *os << (i ? ", " : "") << v[i];
    *os << ")";
}

template <typename T> void PrintTo(const Mat33<T>& m, std::ostream* os)
{
    *os << "[";
    for (int i = 0; i < 9; ++i)
        *os << (i == 0 ? "" : i % 3 == 0 ? "; " : ", ") << m[i];
    *os << "]";
}
