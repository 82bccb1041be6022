// A level's script still runs while the level unloads: closing its state
// runs the finalizers ("__gc") that are left. They find the level without
// its objects but otherwise whole, and the level takes nothing new from
// them: each entry that would add to it refuses, and one WARNING line tells
// of the first refusal.

#include <string>

#include "LevelTesting.h"
#include "Logger.h"
#include "Video.h"

namespace {

using test::ConsoleLevelTest;

// A drawn level with objects, a counter, a timer and a camera target, whose
// script leaves one finalizer for the unload; `body` is what it runs.
std::string levelWithFinalizer(const std::string& body)
{
    return "<Level name=\"Unload\"><Gravity x=\"0\" y=\"10\"/><Background>backgrounds\\cave.png</Background>"
           "<Objects>"
           "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
           "<Object type=\"Checkpoint\" id=\"cp\" x=\"3\" y=\"0\"/>"
           "</Objects><Script>\n"
           "saved = player\n"
           "clock = level:createCounter(1, 1, 60, function() end)\n"
           "function waiting() return false end\n"
           "level:addTimerCallback(waiting, 30)\n"
           "level.cameraTarget = cp\n"
           "keep = setmetatable({}, {__gc = function()\n" +
           body +
           "\nend})\n"
           "</Script></Level>";
}

// Each entry of the script API that adds to the level or reaches into it,
// called from a finalizer while the level unloads: what the finalizer then
// prints, and what the WARNING line names as refused (null: nothing is).
TEST_F(ConsoleLevelTest, FinalizersWhileTheLevelUnloadsAddNothingAndReachOnlyWhatLives)
{
    const struct
    {
        const char* entry;
        const char* body;
        const char* printed;
        const char* refused;
    } cases[] = {
        {"addTimerCallback",
         "local f = function() return true end  level:addTimerCallback(f, 0)\n"
         "print('timers ' .. level:removeTimerCallback(f))",
         "timers 0", "Timer"},
        {"a finalizer that leaves a timer to the next one",
         "setmetatable({}, {__gc = function() level:addTimerCallback(function() return true end, 0) end})\n"
         "level:addTimerCallback(function() return true end, 0)  print('left')",
         "left", "Timer"},
        {"removeTimerCallback", "print('removed ' .. level:removeTimerCallback(waiting))", "removed 0",
         nullptr},
        {"createCounter", "print('counter ' .. tostring(level:createCounter(1, 1, 5, function() end)))",
         "counter nil", "Z\xE4hler"},
        {"addText", "level:addText('late', Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 5)  print('text')", "text",
         "Texte"},
        {"addPlayerScore", "level:addPlayerScore(100, Vec2r(0, 0))  print('score')", "score", "Texte"},
        {"addSMS", "level:addSMS('from', 'text')  print('sms')", "sms", "Nachrichten"},
        {"playSound", "print('sound ' .. tostring(playSound('data\\\\beep.ogg')))", "sound nil", "Kl\xE4nge"},
        {"playSound with volume and pitch",
         "print('sound ' .. tostring(playSound('data\\\\beep.ogg', 1, 1)))", "sound nil", "Kl\xE4nge"},
        {"playMusic", "print('music ' .. tostring(playMusic('data\\\\beep.ogg')))", "music nil", "Kl\xE4nge"},
        {"loadSound", "print('loaded ' .. tostring(loadSound('data\\\\beep.ogg', 'SFX', 'Sample', '2D')))",
         "loaded nil", "Kl\xE4nge"},
        {"runThread", "runThread(function() sleep(1) end)", "runThread kann nur innerhalb eines Levels",
         nullptr},
        {"sleep", "sleep(1)", "sleep kann nur innerhalb eines Levels", nullptr},
        {"objects", "local n = 0  for o in level.objects do n = n + 1 end  print('objects ' .. n)",
         "objects 0", nullptr},
        {"visibleObjects",
         "local n = 0  for o in level.visibleObjects do n = n + 1 end  print('visible ' .. n)", "visible 0",
         nullptr},
        {"getObject", "print('player ' .. tostring(level:getObject('player')))", "player nil", nullptr},
        {"cameraTarget", "print('target ' .. tostring(level.cameraTarget))", "target nil", nullptr},
        {"an object kept", "print('position ' .. tostring(pcall(function() return saved.position end)))",
         "position false", nullptr},
        {"an object's hook",
         "print('hook ' .. tostring(pcall(function() saved.onCollision = function() end end)))", "hook false",
         nullptr},
        {"an object's explode",
         "print('explode ' .. tostring(pcall(function() saved:explode(10, 0, 1, false, 0) end)))",
         "explode false", nullptr},
        {"a counter kept", "print('elapsed ' .. tostring(pcall(function() clock.onElapsed = print end)))",
         "elapsed false", nullptr},
        {"gravity", "print('gravity ' .. level.gravity.y)", "gravity 10", nullptr},
        {"gravity set", "level.gravity = Vec2r(0, 5)  print('gravity ' .. level.gravity.y)", "gravity 5",
         nullptr},
        {"the camera", "level.cameraPosition = Vec2r(1, 2)  level.cameraZoom = 2  print('camera')", "camera",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        log->lines.clear();
        loadText(levelWithFinalizer(c.body), false);
        ASSERT_TRUE(level->isPlayable());
        // A draw fills the visible objects, a tick runs the timers once.
        engine->getVideo().setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
        level->render();
        tick();
        // A console of its own: the output keeps only its latest lines.
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
        level.reset();
        const std::string said = console->getOutput();
        EXPECT_NE(said.find(c.printed), std::string::npos) << said;
        EXPECT_EQ(said.find("LUA ERROR"), std::string::npos) << said;
        if (c.refused) {
            EXPECT_EQ(log->count(LogLevel::WARNING, "wird entladen"), 1);
            EXPECT_TRUE(log->contains(LogLevel::WARNING, c.refused));
        } else {
            EXPECT_EQ(log->count(LogLevel::WARNING, "wird entladen"), 0);
        }
    }
}

} // namespace
