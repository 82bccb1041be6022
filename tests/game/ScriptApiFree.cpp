// The free functions, constant tables, vectors and sounds of the script API,
// each area a Lua script that checks its own values and stops at the first
// wrong one, run in the state of a level with one object of each kind.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio.h"
#include "Console.h"
#include "LevelTesting.h"
#include "RandomGenerator.h"
#include "ScriptManager.h"
#include "SoundManager.h"

#include <lua.hpp>

namespace {

namespace fs = std::filesystem;

// The checks that the area scripts use. assert is the one way to stop a
// script here: the runtime's error only prints.
const char* const luaChecks = R"(
function expectTrue(condition, what)
    if not condition then assert(false, what) end
end
-- Strings show as their bytes: they may hold colour codes.
function shown(value)
    if type(value) ~= "string" then return tostring(value) end
    return "bytes {" .. table.concat({value:byte(1, -1)}, ", ") .. "}"
end
function expectEq(actual, expected, what)
    if actual ~= expected then
        assert(false, what .. ": expected " .. shown(expected) .. ", got " .. shown(actual))
    end
end
function expectNear(actual, expected, what)
    if type(actual) ~= "number" or math.abs(actual - expected) > 1e-5 then
        assert(false, what .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual))
    end
end
function expectVec(actual, expected, what)
    local names = {"x", "y", "z", "w"}
    for i, value in ipairs(expected) do expectNear(actual[names[i]], value, what .. "." .. names[i]) end
end
function expectError(f, what)
    if pcall(f) then assert(false, what .. ": no error") end
end
)";

std::string readFixture(const std::string& name)
{
    std::ifstream file(test::sourceDir() + "/tests/fixtures/levels/api/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The console text without its colour codes.
std::string plain(const std::string& output)
{
    std::string text;
    for (std::string::size_type i = 0; i < output.size(); ++i) {
        const auto byte = static_cast<unsigned char>(output[i]);
        if (byte == 0xFF)
            i += 4;
        else if (byte != 0xFE)
            text += output[i];
    }
    return text;
}

class ScriptApiFreeTest : public test::ConsoleLevelTest
{
protected:
    void SetUp() override
    {
        ConsoleLevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/api/free_objects.level",
                      "data/levels/free_objects.level");
        load("free_objects.level");
        ASSERT_TRUE(level->isPlayable());
        ASSERT_TRUE(runChecks(luaChecks));
    }

    // Runs the Lua text in the level's state; true when it ran to its end
    // and printed no error.
    bool runChecks(const std::string& code)
    {
        const std::string::size_type mark = console->getOutput().size();
        test::runLua(*level, "__finished = false\n" + code + "\n__finished = true");
        const std::string printed = plain(console->getOutput().substr(mark));
        const bool finished = test::luaTrue(*level, "__finished");
        EXPECT_TRUE(finished && printed.find("ERROR") == std::string::npos &&
                    printed.find("EXCEPTION") == std::string::npos)
            << printed;
        return finished;
    }

    bool runScript(const std::string& name)
    {
        const std::string code = readFixture(name);
        EXPECT_FALSE(code.empty()) << name;
        return runChecks(code);
    }
};

} // namespace

TEST_F(ScriptApiFreeTest, VectorsAndTheirOperators)
{
    runScript("free_vectors.lua");
}

TEST_F(ScriptApiFreeTest, ConstantTables)
{
    runScript("free_constants.lua");
}

TEST_F(ScriptApiFreeTest, FreeFunctions)
{
    ASSERT_TRUE(runScript("free_functions.lua"));
    tick(10);
    EXPECT_TRUE(test::luaTrue(*level, "woke")) << "the thread that slept 0.05 s";
}

TEST_F(ScriptApiFreeTest, ScriptsDrawFromTheEngineGenerator)
{
    RandomGenerator::inst().seed(11);
    const unsigned word = randInt();
    const int die = randInt(1, 6);
    RandomGenerator::inst().seed(11);
    EXPECT_TRUE(runChecks("expectEq(randInt(), " + std::to_string(word) + ", 'randInt()')\n" +
                          "expectEq(randInt(1, 6), " + std::to_string(die) + ", 'randInt(1, 6)')"));
}

TEST_F(ScriptApiFreeTest, ADeletedObjectIsAnErrorInEveryFunction)
{
    ASSERT_TRUE(runChecks("held = doomed\n"
                          "expectTrue(toDamagable(doomed) ~= nil, 'a wall as Damagable')\n"
                          "heldWall = toDamagable(doomed)\n"
                          "doomed:kill()"));
    tick();
    ASSERT_EQ(level->getObject("doomed"), nullptr);
    EXPECT_TRUE(runChecks("expectError(function() return areEqual(held, held) end, 'areEqual')\n"
                          "expectError(function() return toPlayer(held) end, 'toPlayer')\n"
                          "expectError(function() return toDamagable(held) end, 'toDamagable')\n"
                          "expectError(function() return heldWall.health end, 'a kept cast result')\n"
                          "expectTrue(areEqual(nil, nil), 'the state goes on')"));
}

// Outside a level the sound functions reach the engine through the game
// context that start-up hands the runtime, whether a console is attached or
// not.
TEST_F(ScriptApiFreeTest, SoundsOutsideALevelUseTheRuntimeContext)
{
    ScriptManager& scripts = ScriptManager::inst();
    scripts.setConsole(nullptr);
    lua_State* const state = scripts.createState();
    const auto loaded = [&] {
        scripts.executeString("loaded = loadSound('data\\\\beep.ogg', 'SFX', 'Sample', '2D') ~= nil", state);
        lua_getglobal(state, "loaded");
        const bool result = lua_toboolean(state, -1) != 0;
        lua_settop(state, 0);
        return result;
    };
    EXPECT_FALSE(loaded()) << "without a game context";
    scripts.setGameContext(context.get());
    EXPECT_TRUE(loaded()) << "with the game context";
    scripts.setGameContext(nullptr);
    scripts.closeState(state);
    scripts.setConsole(console.get());
}

TEST_F(ScriptApiFreeTest, SoundsWithoutSoundGiveNil)
{
    runScript("free_sounds.lua");
}

namespace {

// The same level with sound, through OpenAL Soft's null output.
class ScriptApiSoundTest : public ScriptApiFreeTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap result = ScriptApiFreeTest::options();
        result.set<bool>("Audio.NoSound", false);
        return result;
    }
};

} // namespace

TEST_F(ScriptApiSoundTest, InstancesAndSounds)
{
    ASSERT_TRUE(runScript("free_sounds_playing.lua"));

    // Their sounds delete finished instances without notice; the script's
    // wrappers must not touch them afterwards.
    for (const auto& entry : engine->getSoundManager().getResourcesMap())
        entry.second->destroyAll();
    EXPECT_TRUE(runChecks("kept.volume = 1\n"
                          "expectEq(kept.volume, 0, 'the volume of a deleted instance')\n"
                          "expectEq(kept.playCursor, -1, 'the play cursor of a deleted instance')\n"
                          "kept.position = Vec2r(1, 1)\n"
                          "kept:play()\n"
                          "kept:attachTo(player)\n"
                          "kept:setVolumeTarget(0, 1)\n"
                          "kept:stop()\n"
                          "expectEq(music.looping, false, 'the music after its deletion')"));
}

// An hour of silence, 239 KB that decode to 57.6 MB: more than a sample may
// take. A script gets nil for it as a sample, with the sound's one error
// line; as a stream, and as music, it plays.
TEST_F(ScriptApiSoundTest, ASoundTooLongForASampleGivesNilAndPlaysAsAStream)
{
    fs::copy_file(test::sourceDir() + "/tests/fixtures/audio/silence_8000hz_mono_1h.ogg",
                  "data/levels/silence.ogg");
    const std::string file = "data\\levels\\silence.ogg";
    log->lines.clear();
    EXPECT_TRUE(
        runChecks("local file = 'data\\\\levels\\\\silence.ogg'\n"
                  "expectEq(loadSound(file, 'SFX', 'Sample', '2D'), nil, 'loadSound as a sample')\n"
                  "expectEq(playSound(file), nil, 'playSound')\n"
                  "expectEq(playSound(file, 1, 1), nil, 'playSound with its numbers')\n"
                  "expectTrue(loadSound(file, 'SFX', 'Stream', '2D') ~= nil, 'loadSound as a stream')\n"
                  "expectTrue(playMusic(file) ~= nil, 'playMusic')"));
    std::vector<std::string> errors;
    for (const test::LevelLog::Line& line : log->lines)
        if (line.level == LogLevel::ERROR) errors.push_back(line.message);
    const std::vector<std::string> once = {
        file + ": FMOD-Sound konnte nicht erzeugt werden: The sound is too long "
               "to be decoded whole as a sample; load it as a stream.",
        "Ressource " + file + " konnte nicht geladen werden"};
    std::vector<std::string> thrice;
    for (int i = 0; i < 3; ++i)
        thrice.insert(thrice.end(), once.begin(), once.end());
    EXPECT_EQ(errors, thrice);
}

namespace {

// A Lua string literal of any bytes, a NUL included.
std::string luaString(const std::string& bytes)
{
    std::string literal = "\"";
    for (const char c : bytes)
        literal += "\\" + std::to_string(static_cast<unsigned char>(c));
    return literal + "\"";
}

} // namespace

// The sound functions take paths from the working folder ("data\\beep.ogg",
// as the game's own sounds are named). A script that anyone may write must
// not play or probe a file outside "data\": each such name gives nil and one
// ERROR line, although a playable sound lies where it points.
TEST_F(ScriptApiSoundTest, SoundNamesThatLeaveDataAreRefused)
{
    fs::copy_file(test::dataPath("beep.ogg"), "secret.ogg");
    std::vector<std::string> names = test::namesLeavingData("secret.ogg");
    for (const std::string& name :
         {std::string("data\\..\\secret.ogg"), std::string("data/../secret.ogg"),
          std::string("data\\levels\\..\\..\\secret.ogg"), std::string("secret.ogg"),
          std::string("Data\\..\\secret.ogg"), std::string(),
          std::string("data\\beep.ogg\0\\..\\..\\secret.ogg", 31), std::string("data\\beep.ogg\0", 14)})
        names.push_back(name);
    const char* const calls[] = {
        "loadSound(%s, 'SFX', 'Sample', '2D')",
        "playSound(%s)",
        "playSound(%s, 1, 1)",
        "playMusic(%s)",
        "playMusic(%s, true, 1, 1)",
    };
    for (const char* call : calls) {
        for (const std::string& name : names) {
            // Music of no name reads no file: it stops the music (below).
            if (name.empty() && std::string(call).rfind("playMusic", 0) == 0) continue;
            SCOPED_TRACE(std::string(call) + " of " + name.c_str());
            std::string code = call;
            code.replace(code.find("%s"), 2, luaString(name));
            log->lines.clear();
            EXPECT_TRUE(runChecks("expectTrue(" + code + " == nil, 'refused')"));
            EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), 1);
        }
        // The game's own form still plays, and so do names that reach the
        // same file by another way that stays inside "data\".
        for (const char* inside : {"'data\\\\beep.ogg'", "'data/beep.ogg'", "'data\\\\levels\\\\..\\\\beep.ogg'",
                                   "'data/./beep.ogg'"}) {
            std::string shipped = call;
            shipped.replace(shipped.find("%s"), 2, inside);
            log->lines.clear();
            EXPECT_TRUE(runChecks("expectTrue(" + shipped + " ~= nil, " + inside + ")")) << call;
            EXPECT_EQ(log->count(LogLevel::ERROR, ""), 0) << call << " of " << inside;
        }
    }
}

// An empty name is how a script stops the music: it fades out and is
// forgotten, and nothing is logged.
TEST_F(ScriptApiSoundTest, MusicOfNoNameStopsTheMusic)
{
    Audio& audio = engine->getAudio();
    for (const char* call : {"playMusic('')", "playMusic('', false, 1, 2)", "playMusic('', true, 1, 1)"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(runChecks("expectTrue(playMusic('data\\\\mainmenu.ogg') ~= nil, 'the music')"));
        log->lines.clear();
        EXPECT_TRUE(runChecks(std::string("expectEq(") + call + ", nil, 'no new music')"));
        EXPECT_EQ(log->count(LogLevel::ERROR, ""), 0);
        EXPECT_EQ(audio.stopMusic(1.0f), 1) << "no music is left to stop";
    }
}
