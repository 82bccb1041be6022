#pragma once

// Levels loaded from files written by the test: an engine with its window (no
// sound), a game context without GUI and options, the game's data entry by
// entry with a levels folder of the test's own, and every log line kept.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "LogHandler.h"
#include "RenderTest.h"
#include "TestSupport.h"
#include "ScriptManager.h"

#include <lua.hpp>

namespace test {

// Writes a level file below data/levels/ of the working directory.
inline void writeLevel(const std::string& relative, const std::string& xml)
{
    namespace fs = std::filesystem;
    const fs::path path = fs::path("data/levels") / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(writeFile(path.string(), xml)) << path;
}

// Keeps every line logged while it lives.
// Runs Lua text in the level's own state.
inline void runLua(Level& level, const std::string& code)
{
    ScriptManager::inst().executeString(code, level.getScriptState());
}

// Evaluates a Lua expression in the level's own state.
inline bool luaTrue(Level& level, const std::string& expression)
{
    lua_State* state = level.getScriptState();
    runLua(level, "__result = (" + expression + ")");
    lua_getglobal(state, "__result");
    const bool result = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return result;
}

class LevelLog : public LogHandler
{
public:
    struct Line
    {
        LogLevel level;
        std::string message;
    };

    explicit LevelLog(Logger& logger) : LogHandler(logger) {}

    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back({level, message});
    }

    // Whether a line of the level contains the text.
    bool contains(LogLevel level, const std::string& text) const
    {
        for (const Line& line : lines)
            if (line.level == level && line.message.find(text) != std::string::npos) return true;
        return false;
    }

    // How many lines of the level contain the text.
    int count(LogLevel level, const std::string& text) const
    {
        int found = 0;
        for (const Line& line : lines)
            if (line.level == level && line.message.find(text) != std::string::npos) ++found;
        return found;
    }

    std::vector<Line> lines;
};

// Names that a level file may give for a file below "data\" and that leave
// it, each pointing at the file of that name in the working directory
// (beside "data"), where one that is not refused would find it.
inline std::vector<std::string> namesLeavingData(const std::string& file)
{
    return {"..\\" + file,
            "backgrounds\\..\\..\\" + file,
            "backgrounds/../../" + file,
            "backgrounds\\../..\\" + file,
            std::filesystem::absolute(file).string(),
            "C:\\" + file,
            "\\\\server\\" + file,
            "\\" + file};
}

// A part of the one ERROR line of a refused name.
inline const char* const refusedNameLine = "erhalb von data\\";

class LevelTest : public RenderTest
{
protected:
    // Ticks of 10 ms, as the game runs them.
    ParameterMap options() const override
    {
        ParameterMap result = renderOptions();
        result.set<unsigned int>("Engine.TickDuration", 10u);
        return result;
    }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        // A folder per test: level files of one test never meet another's.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        previous = fs::current_path();
        fs::create_directories(name);
        fs::current_path(name);
        makeDataWithOwnLevels();

        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log = std::make_unique<LevelLog>(engine->getLogger());
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, nullptr, nullptr);
    }

    void TearDown() override
    {
        level.reset();
        context.reset();
        log.reset();
        RenderTest::TearDown();
        if (!previous.empty()) std::filesystem::current_path(previous);
    }

    // Loads data\levels\<filename>.
    void load(const std::string& filename, bool headless = true)
    {
        level.reset();
        level = std::make_unique<Level>(context.get(), filename, headless);
    }

    // Writes the level text as data\levels\<filename> and loads it.
    void loadText(const std::string& xml, bool headless = true, const std::string& filename = "test.xml")
    {
        writeLevel(filename, xml);
        load(filename, headless);
    }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            level->update();
    }

    std::filesystem::path previous;
    std::unique_ptr<LevelLog> log;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Level> level;
};

// A LevelTest whose scripts print to a console, where their errors show.
class ConsoleLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
    }

    void TearDown() override
    {
        ScriptManager::inst().setConsole(nullptr);
        // The level's states print to the console while they close.
        level.reset();
        console.reset();
        LevelTest::TearDown();
    }

    std::unique_ptr<Console> console;
};

} // namespace test
