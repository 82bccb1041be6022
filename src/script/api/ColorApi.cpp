/*
 * Gives scripts the colour-code builders as "beginColor", overloaded for a Vec4f or four floats,
 * and "endColor". Luabind chooses the overload from the arguments the script passes.
 */
#include "ColorApi.h"

#include <string>

#include "ColorCodes.h"
#include "Vec.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

std::string beginColorOf(const Vec4f& colour)
{
    return beginColor(colour);
}

std::string beginColorFrom(float r, float g, float b, float a)
{
    return beginColor(r, g, b, a);
}

std::string endColorCode()
{
    return endColor();
}

} // namespace

luabind::scope bindColors()
{
    using luabind::def;
    return def("beginColor", &beginColorOf), def("beginColor", &beginColorFrom),
           def("endColor", &endColorCode);
}

} // namespace ScriptApi
