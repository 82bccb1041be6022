// The level's side of its script state: the globals it sets for its objects,
// the object ids it refuses, and the visible objects that scripts walk
// between two draws.

#include <algorithm>
#include <string>

#include "GameObject.h"
#include "LevelTesting.h"
#include "Obj_Dummy.h"
#include "Video.h"

namespace {

using test::LevelTest;
using test::luaTrue;
using test::runLua;

const std::string plainLevel = "<Level name=\"Scripts\"><Objects/></Level>";

std::string levelWithObject(const std::string& id)
{
    return "<Level name=\"Scripts\"><Objects><Object type=\"Dummy\" id=\"" + id + "\"/></Objects></Level>";
}

// A script may forbid new globals with a metatable on _G. The level still
// publishes its objects past it (with nobody there to catch an error) and
// clears their globals past it once they are gone.
TEST_F(LevelTest, ObjectGlobalsPassTheMetatableOfTheGlobals)
{
    loadText(plainLevel);
    runLua(*level, "assignments = 0\n"
                   "setmetatable(_G, {__newindex = function(globals, name, value)\n"
                   "    if tostring(name):sub(1, 2) == '__' then rawset(globals, name, value) return end\n"
                   "    assignments = assignments + 1\n"
                   "    assert(false, 'no new globals: ' .. tostring(name))\n"
                   "end})");
    GameObject* spawned = level->spawn(new Obj_Dummy(level.get(), nullptr));
    ASSERT_NE(spawned, nullptr);
    const std::string id = spawned->getId();
    EXPECT_TRUE(luaTrue(*level, "rawget(_G, '" + id + "') ~= nil and " + id + ".id == '" + id + "'"));

    // Emptied by the script, the name is a new global again when the level
    // clears it.
    runLua(*level, id + " = nil");
    spawned->kill();
    tick();
    EXPECT_EQ(level->getObject(id), nullptr);
    EXPECT_TRUE(luaTrue(*level, "rawget(_G, '" + id + "') == nil and assignments == 0"));
}

// Only the globals that the program reads itself are never an object's
// global: such an object is kept, under its id in the level, while the
// global stays what the program needs, also once the object is gone. Names
// of classes and libraries are the author's to shadow.
TEST_F(LevelTest, ObjectIdsShadowAnythingButWhatTheProgramReads)
{
    const struct
    {
        const char* id;
        bool published;
    } cases[] = {
        {"Garage", true},     {"Mine", true},   {"Checkpoint", true}, {"Counter", true},
        {"Object", true},     {"Vec2r", true},  {"math", true},       {"string", true},
        {"level", false},     {"print", false}, {"tostring", false},  {"sleep", false},
        {"runThread", false}, {"error", false}, {"_ALERT", false},    {"_ERRORMESSAGE", false},
    };
    for (const auto& c : cases) {
        const std::string id = c.id;
        SCOPED_TRACE(id);
        log->lines.clear();
        loadText(levelWithObject(id));
        GameObject* object = level->getObject(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(
            log->count(LogLevel::WARNING, "Objekt mit der ID " + id + ": der Name ist im Skript vergeben"),
            c.published ? 0 : 1);
        EXPECT_EQ(
            luaTrue(*level, "type(rawget(_G, '" + id + "')) == 'userdata' and " + id + ".id == '" + id + "'"),
            c.published);
        EXPECT_TRUE(luaTrue(*level, "level:getObject('" + id + "').id == '" + id + "'"));
        object->kill();
        tick();
        EXPECT_TRUE(luaTrue(*level, "level.name == 'Scripts' and type(print) == 'function' and "
                                    "type(sleep) == 'function' and tostring(1) == '1'"));
    }
}

// The list of the last draw loses a deleted object at once: a timer, hook
// or thread that walks it before the next draw meets only live objects.
TEST_F(LevelTest, ADeletedObjectLeavesTheVisibleObjectsAtOnce)
{
    loadText("<Level name=\"Seen\"><Background>backgrounds\\cave.png</Background><Objects>"
             "<Object type=\"Checkpoint\" id=\"a\" x=\"-3\" y=\"0\"/>"
             "<Object type=\"Checkpoint\" id=\"b\" x=\"0\" y=\"0\"/>"
             "<Object type=\"Checkpoint\" id=\"c\" x=\"3\" y=\"0\"/>"
             "</Objects><Script>\n"
             "function visibleIds()\n"
             "    local ids = {}\n"
             "    for o in level.visibleObjects do ids[#ids + 1] = o.id end\n"
             "    return table.concat(ids, ' ')\n"
             "end\n"
             "</Script></Level>",
             false);
    ASSERT_TRUE(level->isPlayable());
    engine->getVideo().setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
    level->render();
    ASSERT_TRUE(luaTrue(*level, "visibleIds() == 'a b c'"));

    // The timer kills b in the first tick; the second deletes it, and its
    // timers walk the list before anything is drawn again.
    const GameObject* const b = level->getObject("b");
    runLua(*level, "seen = nil\n"
                   "level:addTimerCallback(function() b:kill() end, 0)\n"
                   "level:addTimerCallback(function() seen = visibleIds(); return true end, 0)");
    tick(2);
    const auto& visible = level->getVisibleObjects();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), b), 0);
    EXPECT_TRUE(luaTrue(*level, "seen == 'a c'"));
}

} // namespace
