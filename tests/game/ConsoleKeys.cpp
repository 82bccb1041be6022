/*
 * Drives the game console only through synthetic SDL key-down events emitted on the engine's event
 * signal, then checks its visibility, input line, cursor, history and printed output. The fixture
 * builds a real engine, a GameContext holding only that engine, and a Console registered with the
 * ScriptManager singleton. Tests that run Lua push a fresh state as the current context; TearDown
 * pops those contexts, closes the states and unregisters the console, in that order. Printed
 * output is compared byte for byte against pieces built with white().
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"
#include "GameContext.h"
#include "ScriptManager.h"
#include "TestSupport.h"

#include <SDL/SDL.h>
#include <lua.hpp>

namespace {

// Wraps text in the prefix and terminator bytes the console puts around text printed with the
// colour (1, 1, 1, 1), as the clear test shows. Each printed piece gets its own pair, so print(42)
// yields white("42") + white("\n") and not one piece.
std::string white(const std::string& text)
{
    return "\xFF\xFF\xFF\xFF\xFF" + text + "\xFE";
}

// Key presses reach the console through the engine's event signal, as they
// do in the game.
class ConsoleKeysTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without its window the engine has no video and no fonts to give.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        // A nonzero error means the engine did not come up, and the assertion stops the test
        // before a context and console are built on it.
        ASSERT_EQ(engine.getError(), 0) << "the engine did not start: no window";
        // Only the engine is given; the logger, the net manager and the last two slots are null.
        context = std::make_unique<GameContext>(&engine, nullptr, nullptr, nullptr, nullptr);
        console = std::make_unique<Console>(*context);
        // Output of Lua's print shows up in this console in the tests below; TearDown sets the
        // console back to null so the singleton keeps no pointer to a destroyed one.
        scripts.setConsole(console.get());
    }

    void TearDown() override
    {
        // Counts with pushed rather than states.size() because a test may pop a context itself and
        // lower pushed. States are closed only after none of them is the current context any more.
        for (; pushed > 0; --pushed)
            scripts.popContext();
        for (lua_State* state : states)
            scripts.closeState(state);
        scripts.setConsole(nullptr);
    }

    // Builds one key-down event from an SDL symbol and the character SDL would report for it.
    // Navigation keys carry 0 as the character and are told apart by the symbol, while text and
    // Backspace arrive as characters. The console receives the event through the engine's signal.
    void key(int symbol, unsigned short unicode = 0)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = static_cast<SDLKey>(symbol);
        event.key.keysym.unicode = unicode;
        engine.sdlEvent.emit(event);
    }

    void toggle() { key(SDLK_WORLD_16, Console::toggleCharacter); }
    void type(const std::string& text)
    {
        // Each byte becomes its own SDLK_a press carrying that byte as the character. The cast
        // through unsigned char keeps bytes above 127 from turning negative and then into huge
        // unicode values.
        for (const char c : text)
            key(SDLK_a, static_cast<unsigned char>(c));
    }
    void enter(const std::string& line)
    {
        type(line);
        key(SDLK_RETURN, '\r');
    }

    // Creates a new Lua state, makes it the current script context and records it for TearDown;
    // entered lines run in whichever state is current.
    lua_State* levelState()
    {
        lua_State* const state = scripts.createState();
        states.push_back(state);
        scripts.pushContext(state);
        ++pushed;
        return state;
    }

    // The mark is an earlier getOutput().size(). If "clear" runs between taking the mark and this
    // call, the output gets shorter than the mark and substr throws.
    std::string printedSince(std::string::size_type mark) const { return console->getOutput().substr(mark); }

    Engine engine;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Console> console;
    // This is the process-wide singleton, shared by every test, which is why TearDown undoes all
    // changes to it.
    ScriptManager& scripts = ScriptManager::inst();
    std::vector<lua_State*> states;
    // Contexts this test pushed that are still on the ScriptManager's stack.
    int pushed = 0;
};

} // namespace

TEST_F(ConsoleKeysTest, TheToggleKeyOpensAndClosesIt)
{
    // While the console is hidden, typed bytes and Return change nothing: the input stays empty
    // and no history entry is made.
    EXPECT_FALSE(console->isVisible());
    type("ab");
    key(SDLK_RETURN, '\r');
    EXPECT_EQ(console->getInput(), "");
    EXPECT_TRUE(console->getHistory().empty());

    toggle();
    EXPECT_TRUE(console->isVisible());
    type("ab");
    // The toggle key closes the console without inserting its character, and while hidden even
    // Backspace is ignored, so "ab" is still there.
    toggle();
    EXPECT_FALSE(console->isVisible());
    EXPECT_EQ(console->getInput(), "ab"); // never inserted, and the line survives
    key(SDLK_BACKSPACE, '\b');
    EXPECT_EQ(console->getInput(), "ab");

    toggle();
    EXPECT_TRUE(console->isVisible());
    // A key-up event that carries the toggle character leaves the console open: only presses
    // toggle it.
    SDL_Event release{};
    release.type = SDL_KEYUP;
    release.key.type = SDL_KEYUP;
    release.key.keysym.unicode = Console::toggleCharacter;
    engine.sdlEvent.emit(release);
    EXPECT_TRUE(console->isVisible());
}

TEST_F(ConsoleKeysTest, EditingKeysMoveTheCursorAndRemoveBytes)
{
    toggle();
    type("abcd");
    EXPECT_EQ(console->getCursor(), 4);
    struct Step
    {
        const char* what;
        int symbol;
        unsigned short unicode;
        const char* input;
        int cursor;
    };
    // Each step is one press followed by the expected input and cursor. Trace: "abcd" with the
    // cursor at 4, Left twice gives 2, and Backspace removes the 'b' before the cursor, giving
    // "acd" with the cursor at 1. Delete removes the byte at the cursor whether it comes as the
    // symbol with 0 or as character 127. The character 0x20AC is inserted as its low byte 0xAC.
    const Step steps[] = {
        {"left", SDLK_LEFT, 0, "abcd", 3},
        {"left", SDLK_LEFT, 0, "abcd", 2},
        {"backspace", SDLK_BACKSPACE, '\b', "acd", 1},
        // SDL 1.2 under X11 sends Delete as the character 127.
        {"delete as 127", SDLK_DELETE, 127, "ad", 1},
        {"delete", SDLK_DELETE, 0, "a", 1},
        {"delete at the end", SDLK_DELETE, 127, "a", 1},
        {"right at the end", SDLK_RIGHT, 0, "a", 1},
        {"home", SDLK_HOME, 0, "a", 0},
        {"backspace at the start", SDLK_BACKSPACE, '\b', "a", 0},
        {"left at the start", SDLK_LEFT, 0, "a", 0},
        {"insert at the cursor", SDLK_x, 'x', "xa", 1},
        {"end", SDLK_END, 0, "xa", 2},
        {"another key", SDLK_F1, 0, "xa", 2},
        {"a character above 255 as its low byte", SDLK_WORLD_0, 0x20AC, "xa\xAC", 3},
        {"home again", SDLK_HOME, 0, "xa\xAC", 0},
        {"delete at the start", SDLK_DELETE, 127, "a\xAC", 0},
    };
    for (const Step& step : steps) {
        key(step.symbol, step.unicode);
        EXPECT_EQ(console->getInput(), step.input) << step.what;
        EXPECT_EQ(console->getCursor(), step.cursor) << step.what;
    }
}

TEST_F(ConsoleKeysTest, TypedColourCodeBytesAreNotInserted)
{
    toggle();
    // Characters whose low byte is 0xFF or 0xFE are dropped, including 0x1FF and 0x20FE. These are
    // the same bytes white() places around printed text.
    for (const unsigned short unicode : {0xFF, 0xFE, 0x1FF, 0x20FE})
        key(SDLK_WORLD_0, unicode);
    type("x");
    EXPECT_EQ(console->getInput(), "x");
    EXPECT_EQ(console->getCursor(), 1);
}

TEST_F(ConsoleKeysTest, UpAndDownWalkTheHistory)
{
    toggle();
    // Up with an empty history leaves the input empty.
    key(SDLK_UP);
    EXPECT_EQ(console->getInput(), "");

    levelState(); // the lines run somewhere harmless
    for (const char* line : {"one = 1", "two = 2", "three = 3"})
        enter(line);
    const struct
    {
        int symbol;
        const char* input;
    } walk[] = {{SDLK_UP, "three = 3"}, {SDLK_UP, "two = 2"}, {SDLK_DOWN, "three = 3"}, {SDLK_DOWN, ""},
                {SDLK_UP, "three = 3"}, {SDLK_UP, "two = 2"}, {SDLK_UP, "one = 1"},     {SDLK_UP, "one = 1"}};
    for (const auto& step : walk) {
        key(step.symbol);
        EXPECT_EQ(console->getInput(), step.input);
        EXPECT_EQ(console->getCursor(), static_cast<int>(std::string(step.input).size()));
    }
    // A line taken from the history runs, and returns to it as the newest.
    enter("");
    EXPECT_EQ(console->getHistory().back(), "one = 1");
    EXPECT_EQ(console->getInput(), "");
    // Entering a line resets the walk, so Down now gives an empty line rather than a history
    // entry.
    key(SDLK_DOWN);
    EXPECT_EQ(console->getInput(), "");

    // Empty lines and commands count; the 65th line drops the oldest.
    enter("");
    enter("luainfo");
    // The history now holds one, two, three, one again, "" and "luainfo". Adding 58 lines reaches
    // the cap of 64, and the next line pushes the first "one = 1" out, leaving "two = 2" at the
    // front.
    EXPECT_EQ(console->getHistory().size(), 6u);
    for (int i = 0; i < 58; ++i)
        enter("n = " + std::to_string(i));
    ASSERT_EQ(console->getHistory().size(), 64u);
    EXPECT_EQ(console->getHistory().front(), "one = 1");
    enter("last = 1");
    ASSERT_EQ(console->getHistory().size(), 64u);
    EXPECT_EQ(console->getHistory().front(), "two = 2");
    EXPECT_EQ(console->getHistory().back(), "last = 1");
}

TEST_F(ConsoleKeysTest, ALineRunsAsLuaInTheCurrentState)
{
    toggle();
    lua_State* const level = levelState();
    enter("x = 6 * 7");
    lua_getglobal(level, "x");
    EXPECT_EQ(lua_tointeger(level, -1), 42);
    lua_pop(level, 1);

    auto mark = console->getOutput().size();
    enter("print(x)");
    // print writes its value and the line feed as two separate pieces.
    EXPECT_EQ(printedSince(mark), white("42") + white("\n"));

    mark = console->getOutput().size();
    // A syntax error is printed as a single piece with a different prefix. The chunk name in the
    // message is the entered line itself.
    enter("x = = 1");
    EXPECT_EQ(printedSince(mark),
              "\xFF\xFF\x7F\x7F\xFFLUA ERROR: [string \"x = = 1\"]:1: unexpected symbol near '='\n\xFE");

    // Back in the main state, which has no x.
    scripts.popContext();
    --pushed;
    mark = console->getOutput().size();
    enter("print(x)");
    // Only the last two pieces are compared against white("nil") and white("\n").
    EXPECT_EQ(printedSince(mark).substr(printedSince(mark).size() - white("nil").size() - white("\n").size()),
              white("nil") + white("\n"));
}

TEST_F(ConsoleKeysTest, ClearAndLuainfoAreCommands)
{
    toggle();
    lua_State* const level = levelState();
    // The two results stay on the level state's stack, and luainfo reports that stack's size.
    enter("return 1, 2");
    EXPECT_EQ(lua_gettop(level), 2);
    auto mark = console->getOutput().size();
    enter("luainfo");
    EXPECT_EQ(printedSince(mark), white("Stack: 2") + white("\n"));

    enter("clear");
    // clear empties the whole output, including text printed before the mark.
    EXPECT_EQ(console->getOutput(), "");
    console->print("fresh\n", Vec<4, float>(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(console->getOutput(), white("fresh\n"));

    // Only the whole line is a command.
    mark = console->getOutput().size();
    // With anything else on the line, "clear" is an ordinary Lua name: the line assigns 5 to it
    // and then prints it.
    enter("clear = 5  print(clear)");
    EXPECT_EQ(printedSince(mark), white("5") + white("\n"));
}
