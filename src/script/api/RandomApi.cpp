#include "RandomApi.h"

#include <utility>

#include "RandomGenerator.h"
#include "Vec.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// Bounds in the wrong order would make the span wrap around and give any
// int at all; the draw stays between the two numbers the script gave.
int randIntBetween(int lo, int hi)
{
    if (hi < lo) std::swap(lo, hi);
    return randInt(lo, hi);
}

unsigned int randWord()
{
    return randInt();
}

double randUnit()
{
    return randDouble(0.0, 1.0);
}

double randBetween(double a, double b)
{
    return randDouble(a, b);
}

Vec2f randDir()
{
    return randVec2fDir();
}

} // namespace

luabind::scope bindRandom()
{
    using luabind::def;
    return def("randInt", &randIntBetween), def("randInt", &randWord), def("randReal", &randUnit),
           def("randReal", &randBetween), def("randDir", &randDir);
}

} // namespace ScriptApi
