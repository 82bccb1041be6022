// Log lines mirrored onto the in-game console: their form, their colour, and
// the lines that wait for a console to exist.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "GameContext.h"
#include "Engine.h"
#include "GameConsoleLogHandler.h"
#include "Logger.h"
#include "RenderTest.h"
#include "TestSupport.h"

namespace {

// The colour the handler is built with; every expected line below is wrapped in it by inLightBlue.
const Vec<4, float> lightBlue(0.75f, 0.75f, 1.0f, 1.0f);

// How the console keeps a piece of text printed in light blue.
std::string inLightBlue(const std::string& text)
{
    return "\xFF\xBF\xBF\xFF\xFF" + text + "\xFE";
}

// Builds a real engine, game context and console per test; the logger and handler are plain
// members built before SetUp runs, so each test attaches the console itself with setConsole.
class GameConsoleLogHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The game context loads its font, which needs the engine's window.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        engine = test::openEngine(test::renderOptions());
        ASSERT_TRUE(engine) << "the X server refused every connection";
        ASSERT_EQ(engine->getError(), 0);
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, nullptr, nullptr);
        console = std::make_unique<Console>(*context);
        // The console already holds text when created; printed() cuts this banner off so tests
        // compare only what the handler added.
        banner = console->getOutput();
    }

    // What reached the console after its banner.
    std::string printed() const { return console->getOutput().substr(banner.size()); }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Console> console;
    std::string banner;
    // The logger is declared before the handler that takes it by reference, so it is built first
    // and destroyed last; the handler is also destroyed before the console it may point to.
    Logger logger;
    GameConsoleLogHandler handler{logger, lightBlue};
};

} // namespace

TEST_F(GameConsoleLogHandlerTest, PrintsEachLineAsTheTerminalShowsIt)
{
    handler.setConsole(console.get());
    logger.info("Level geladen", "Level.cpp", 42);
    EXPECT_EQ(printed(), inLightBlue("INFO: Level geladen (Level.cpp:42)\n"));
}

TEST_F(GameConsoleLogHandlerTest, NamesEveryLevel)
{
    handler.setConsole(console.get());
    const std::pair<LogLevel, const char*> levels[] = {
        {LogLevel::ERROR, "ERROR"}, {LogLevel::WARNING, "WARNING"}, {LogLevel::INFO, "INFO"},
        {LogLevel::FINE, "FINE"},   {LogLevel::FINER, "FINER"},     {LogLevel::FINEST, "FINEST"},
    };
    std::string expected;
    for (const auto& [level, name] : levels) {
        // Each log call arrives as its own coloured print, one inLightBlue piece per level.
        logger.log(level, "x", "A.cpp", 1);
        expected += inLightBlue(std::string(name) + ": x (A.cpp:1)\n");
    }
    EXPECT_EQ(printed(), expected);
}

TEST_F(GameConsoleLogHandlerTest, ShowsTheFileNameAfterTheLastBackslashOnly)
{
    handler.setConsole(console.get());
    // Only backslashes split the file name: "src\\world\\Level.cpp" shows as Level.cpp, while the
    // forward-slash path stays whole and the largest 32-bit line number prints in full.
    logger.warning("a", "src\\world\\Level.cpp", 7);
    logger.warning("b", "src/world/Level.cpp", 4294967295u);
    EXPECT_EQ(printed(), inLightBlue("WARNING: a (Level.cpp:7)\n") +
                             inLightBlue("WARNING: b (src/world/Level.cpp:4294967295)\n"));
}

TEST_F(GameConsoleLogHandlerTest, LinesBeforeTheConsoleArriveWithTheNextLineInOnePrint)
{
    logger.info("eins", "Main", 1);
    logger.error("zwei", "Main", 2);
    // With no console set, flush keeps the two lines, and setConsole alone prints nothing; the
    // next log line carries all three lines in one coloured print.
    handler.flush(); // nothing to print to yet: the lines stay
    handler.setConsole(console.get());
    EXPECT_EQ(printed(), "");

    logger.info("drei", "Main", 3);
    EXPECT_EQ(printed(), inLightBlue("INFO: eins (Main:1)\nERROR: zwei (Main:2)\nINFO: drei (Main:3)\n"));
    logger.info("vier", "Main", 4);
    EXPECT_EQ(printed(), inLightBlue("INFO: eins (Main:1)\nERROR: zwei (Main:2)\nINFO: drei (Main:3)\n") +
                             inLightBlue("INFO: vier (Main:4)\n"));
}

TEST_F(GameConsoleLogHandlerTest, ADisconnectedHandlerPrintsNoMore)
{
    handler.setConsole(console.get());
    // After disconnect the handler prints nothing more, even with a console set.
    handler.disconnect();
    logger.info("weg", "Main", 1);
    EXPECT_EQ(printed(), "");
}
