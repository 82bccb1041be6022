#include "Bindings.h"

#include "ObjectRefHolder.h"
#include "ScriptObj_Counter.h"
#include "ScriptObject.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// By value: a colour handed out by reference would point into the counter,
// which the level deletes while the script may still hold the colour.
Vec4f getColor(const ScriptObj_Counter& counter)
{
    return counter.color;
}

void setColor(ScriptObj_Counter& counter, const Vec4f& color)
{
    counter.color = color;
}

} // namespace

luabind::scope bindCounter()
{
    using luabind::bases;
    using luabind::class_;
    return class_<ScriptObj_Counter, bases<ScriptObject>>("Counter")
        .def_readwrite("displayMode", &ScriptObj_Counter::displayMode)
        .def_readwrite("direction", &ScriptObj_Counter::direction)
        .def_readwrite("duration", &ScriptObj_Counter::duration)
        .property("onElapsed", &ScriptObj_Counter::getOnElapsed, &ScriptObj_Counter::setOnElapsed)
        .def_readwrite("time", &ScriptObj_Counter::time)
        .def_readwrite("paused", &ScriptObj_Counter::paused)
        .property("color", &getColor, &setColor)
        .def_readwrite("numBeeps", &ScriptObj_Counter::numBeeps);
}

} // namespace ScriptApi
