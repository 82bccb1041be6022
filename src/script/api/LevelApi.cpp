/*
 * Binds the running Level for scripts. Single objects leave through objectValue; collections leave
 * through iterate, which builds a closure over a userdata snapshot of ObjectRefs that
 * stepIteration walks. Setters run the script's numbers through finite, inRange or toInt before
 * the level sees them. bindLevel ties these free functions and plain Level members to the names
 * scripts use, overloading addPlayerScore on the number of arguments.
 */
#include "LevelApi.h"

#include <algorithm>
#include <cfloat>
#include <exception>
#include <new>
#include <vector>

#include "ApiSupport.h"
#include "GameObject.h"
#include "Level.h"
#include "ObjectRefHolder.h"
#include "ScriptObj_Counter.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

// What a generic for loop over "objects" or "visibleObjects" walks: a copy
// taken when the loop starts. The loop may sleep, and objects are created
// and deleted meanwhile; the level's own containers change then, the copy
// does not. An object deleted since the copy was taken is skipped.
struct ObjectIteration
{
    // ObjectRefs, not raw pointers: get() yields null for an object deleted after the snapshot,
    // which is how stepIteration skips it.
    std::vector<ObjectRef<GameObject>> objects;
    // Index of the next entry to look at; it only grows, so each entry is handed out at most once.
    std::size_t next = 0;
};

// Registry key of the metatable shared by every snapshot; luaL_newmetatable makes it on the first
// iteration and returns the same table afterwards, so __gc is set once.
const char* const iterationMetatable = "Brimwick.ObjectIteration";

int collectIteration(lua_State* state)
{
    // The snapshot was built by placement new in Lua's memory, so freeing that memory runs no
    // destructor; __gc runs it here, releasing the vector and its references.
    static_cast<ObjectIteration*>(lua_touserdata(state, 1))->~ObjectIteration();
    return 0;
}

int stepIteration(lua_State* state)
{
    // The snapshot is the closure's only upvalue; the state and control values that a generic for
    // passes in are not used.
    auto* iteration = static_cast<ObjectIteration*>(lua_touserdata(state, lua_upvalueindex(1)));
    bool failed = false;
    try {
        GameObject* object = nullptr;
        // Dead references are skipped; with [A, dead, B] the calls give A, then B, then null once
        // the vector is used up.
        while (!object && iteration->next < iteration->objects.size())
            object = iteration->objects[iteration->next++].get();
        pushObject(state, object);
    } catch (const std::exception&) {
        failed = true;
    }
    // Raised outside the handler: a Lua error must not jump over C++ frames.
    if (failed) return luaL_error(state, "objects: Objekt nicht darstellbar");
    return 1;
}

luabind::object iterate(lua_State* state, const std::vector<GameObject*>& objects)
{
    // The object is constructed before the metatable is attached, so __gc can never run the
    // destructor on raw memory.
    auto* iteration = static_cast<ObjectIteration*>(lua_newuserdata(state, sizeof(ObjectIteration)));
    new (iteration) ObjectIteration();
    if (luaL_newmetatable(state, iterationMetatable)) {
        lua_pushcfunction(state, collectIteration);
        lua_setfield(state, -2, "__gc");
    }
    lua_setmetatable(state, -2);
    // Reserving first means emplace_back never reallocates midway; each ObjectRef is built from
    // its raw pointer.
    iteration->objects.reserve(objects.size());
    for (GameObject* object : objects)
        iteration->objects.emplace_back(object);
    // Moves the userdata from the stack into the closure as its upvalue, leaving the closure on
    // top.
    lua_pushcclosure(state, stepIteration, 1);
    luabind::object function(luabind::from_stack(state, -1));
    // The closure lives on in the luabind::object, so the stack copy is popped and the stack is
    // left as the caller had it.
    lua_pop(state, 1);
    return function;
}

// The level's set is ordered by address, which differs from run to run; a
// script sees the objects by id.
luabind::object getObjects(const Level& level, lua_State* state)
{
    // Copied into a vector because the set cannot be re-sorted; objects with ids 3, 1, 2 are
    // walked as 1, 2, 3.
    std::vector<GameObject*> objects(level.getObjects().begin(), level.getObjects().end());
    std::sort(objects.begin(), objects.end(),
              [](const GameObject* a, const GameObject* b) { return a->getId() < b->getId(); });
    return iterate(state, objects);
}

luabind::object getVisibleObjects(const Level& level, lua_State* state)
{
    // Visible objects are taken in the order the level gives them, unsorted.
    return iterate(state, level.getVisibleObjects());
}

luabind::object getObject(const Level& level, const std::string& id, lua_State* state)
{
    // The lookup result goes through objectValue, like every object getter in the binding, not
    // through luabind's plain pointer conversion.
    return objectValue(state, level.getObject(id));
}

void setGravity(Level& level, const Vec2f& gravity)
{
    // Checked by inRange against ValueRanges::gravity before the level takes it.
    level.setGravity(inRange(gravity, ValueRanges::gravity, "gravity"));
}

luabind::object getCameraTarget(const Level& level, lua_State* state)
{
    return objectValue(state, level.getCameraTarget());
}

void setCameraTarget(Level& level, GameObject* target)
{
    // A nil from the script arrives here as null and is handed on unchanged.
    level.setCameraTarget(target);
}

Vec2f getCameraPosition(const Level& level)
{
    return level.getCameraPosition();
}

void setCameraPosition(Level& level, const Vec2f& position)
{
    level.setCameraPosition(finite(position, "cameraPosition"));
}

void setCameraZoom(Level& level, double zoom)
{
    // Zoom and angle are only checked by finite, against no range.
    level.setCameraZoom(finite(zoom, "cameraZoom"));
}

void setCameraAngle(Level& level, double angle)
{
    level.setCameraAngle(finite(angle, "cameraAngle"));
}

// Without a position the points show no floating text.
void addPlayerScore(Level& level, double points)
{
    // The points are narrowed by toInt; FLT_MAX in both coordinates is the position this overload
    // passes, and the last argument is true in both overloads.
    level.addPlayerScore(toInt(points, "addPlayerScore"), Vec2f(FLT_MAX, FLT_MAX), true);
}

void addPlayerScoreAt(Level& level, double points, const Vec2f& position)
{
    // Points and position are checked under the one label "addPlayerScore", the Lua name of either
    // overload.
    level.addPlayerScore(toInt(points, "addPlayerScore"), finite(position, "addPlayerScore"), true);
}

void addText(Level& level, const std::string& text, const Vec2f& position, const Vec4f& colour, double scale,
             double lifetime)
{
    // The colour goes on as given; position, scale and lifetime are each checked by finite, all
    // under the label "addText".
    level.addText(text, finite(position, "addText"), colour, finite(scale, "addText"),
                  finite(lifetime, "addText"));
}

void addSMS(Level& level, const std::string& sender, const std::string& text)
{
    // Sender and text reach the level unchecked.
    level.addSMS(sender, text);
}

void addTimerCallback(Level& level, const luabind::object& function, double interval)
{
    // Only the interval is checked; the function object goes to the level as the script passed it.
    level.addTimerCallback(function, finite(interval, "addTimerCallback"));
}

int removeTimerCallback(Level& level, const luabind::object& function)
{
    // The level's int result goes back to the script unchanged.
    return level.removeTimerCallback(function);
}

luabind::object createCounter(Level& level, double displayMode, double direction, double duration,
                              const luabind::object& onElapsed, lua_State* state)
{
    // displayMode and direction arrive as Lua numbers and are narrowed by toInt; the counter is a
    // ScriptObject, so it leaves through scriptObjectValue rather than objectValue.
    ScriptObj_Counter* counter =
        level.createCounter(toInt(displayMode, "createCounter"), toInt(direction, "createCounter"),
                            finite(duration, "createCounter"), onElapsed);
    return scriptObjectValue(state, counter);
}

} // namespace

luabind::scope bindLevel()
{
    using luabind::class_;
    // Properties with no setter (filename, name, type, description, time, raceTime, objects,
    // visibleObjects) are read-only to scripts. addPlayerScore is registered twice, and luabind
    // picks by the arguments: (points) or (points, position).
    return class_<Level>("Level")
        .property("filename", &Level::getFilename)
        .property("name", &Level::getName)
        .property("type", &Level::getType)
        .property("description", &Level::getDescription)
        .property("time", &Level::getTime)
        .property("raceTime", &Level::getRaceTime)
        .property("gravity", &Level::getGravity, &setGravity)
        .property("cameraTracking", &Level::isCameraTracking, &Level::setCameraTracking)
        .property("cameraTarget", &getCameraTarget, &setCameraTarget)
        .property("cameraPosition", &getCameraPosition, &setCameraPosition)
        .property("cameraZoom", &Level::getCameraZoom, &setCameraZoom)
        .property("cameraAngle", &Level::getCameraAngle, &setCameraAngle)
        .property("objects", &getObjects)
        .property("visibleObjects", &getVisibleObjects)
        .def("getObject", &getObject)
        .def("addPlayerScore", &addPlayerScore)
        .def("addPlayerScore", &addPlayerScoreAt)
        .def("addText", &addText)
        .def("addSMS", &addSMS)
        .def("addTimerCallback", &addTimerCallback)
        .def("removeTimerCallback", &removeTimerCallback)
        .def("createCounter", &createCounter);
}

} // namespace ScriptApi
