#include "LevelApi.h"

#include "Level.h"
#include "ObjectRefHolder.h"
#include "ScriptApi.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

luabind::object getObject(Level& level, const std::string& id)
{
    lua_State* state = level.getScriptState();
    push(state, level.getObject(id));
    luabind::object result(luabind::from_stack(state, -1));
    lua_pop(state, 1);
    return result;
}

void addTimerCallback(Level& level, const luabind::object& function, float interval)
{
    level.addTimerCallback(function, interval);
}

int removeTimerCallback(Level& level, const luabind::object& function)
{
    return level.removeTimerCallback(function);
}

} // namespace

luabind::scope bindLevel()
{
    using luabind::class_;
    return class_<Level>("Level")
        .property("name", &Level::getName)
        .property("type", &Level::getType)
        .property("description", &Level::getDescription)
        .property("filename", &Level::getFilename)
        .property("time", &Level::getTime)
        .property("raceTime", &Level::getRaceTime)
        .property("cameraTracking", &Level::isCameraTracking, &Level::setCameraTracking)
        .property("cameraZoom", &Level::getCameraZoom, &Level::setCameraZoom)
        .property("cameraAngle", &Level::getCameraAngle, &Level::setCameraAngle)
        .def("getObject", &getObject)
        .def("addTimerCallback", &addTimerCallback)
        .def("removeTimerCallback", &removeTimerCallback);
}

} // namespace ScriptApi
