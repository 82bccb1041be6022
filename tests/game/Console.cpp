/*
 * Tests the console's coloured output buffer: each print becomes a piece framed as the byte 0xFF,
 * four colour component bytes, the text and 0xFE; the buffer keeps a bounded number of line feeds
 * and a bounded part of each line. The fixture needs a display, because the engine gives no video
 * or fonts without a window, and builds the console on a context over that engine. The script
 * runtime's link to a console and the helper that strips typed colour bytes are tested as well.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ColorCodes.h"
#include "Console.h"
#include "Engine.h"
#include "GameContext.h"
#include "ScriptManager.h"
#include "TestSupport.h"

namespace {

// Builds one piece exactly as the console stores it, so that expected outputs can be written byte
// for byte.
std::string framed(const std::string& text, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a)
{
    return std::string("\xFF") + char(r) + char(g) + char(b) + char(a) + text + "\xFE";
}

// Gives count white pieces whose texts are prefix, index and a line feed, like "0\n", "1\n" and so
// on.
std::string whiteLines(int count, const std::string& prefix = "")
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += framed(prefix + std::to_string(i) + "\n", 255, 255, 255, 255);
    return lines;
}

class ConsoleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without its window the engine has no video and no fonts to give.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        ASSERT_EQ(engine.getError(), 0) << "the engine did not start: no window";
        context = std::make_unique<GameContext>(&engine, nullptr, nullptr, nullptr, nullptr);
        console = std::make_unique<Console>(*context);
    }

    Engine engine;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Console> console;
    const Vec<4, float> white{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace

TEST_F(ConsoleTest, RegistersAsTheConsoleComponent)
{
    // Constructing the console is enough to register it with the engine under this name.
    EXPECT_EQ(engine.getComponentByName("Console"), console.get());
}

TEST_F(ConsoleTest, StartsWithTheBannerInYellowAndBlue)
{
    const std::string yellow = "\xFF\xFF\xFF\x3F\xFF";
    const std::string blue = "\xFF\x3F\xBF\xFF\xFF";
    EXPECT_EQ(console->getOutput(), yellow + "***********************\n\xFE" + yellow + "*\xFE" + blue +
                                        " Brimwick Console \xFE" + yellow + "*\n\xFE" + yellow +
                                        "***********************\n\n\xFE");
}

TEST_F(ConsoleTest, ColourComponentsAreClampedAndTruncated)
{
    // A fresh console on the same context, so the expected output is just its banner plus one
    // piece.
    Console fresh(*context);
    const std::string banner = fresh.getOutput();
    fresh.print("x", Vec<4, float>(1.5f, -1.0f, 0.5f, 0.999f));
    // Each component is clamped to 0..1, then scaled by 255 and truncated: 1.5 gives 255, -1 gives
    // 0, 0.5 gives 127 (from 127.5), and 0.999 gives 254 (from 254.7).
    EXPECT_EQ(fresh.getOutput(), banner + framed("x", 255, 0, 127, 254));
}

TEST_F(ConsoleTest, KeepsTheLastThirtyLineFeeds)
{
    // The banner's four line feeds scroll away first; the cut falls right
    // after the last one, before the end code of its piece.
    for (int i = 0; i < 30; ++i)
        console->print(std::to_string(i) + "\n", white);
    // Thirty new line feeds plus the banner's four make 34; cutting after the fourth leaves only
    // the banner's closing 0xFE ahead of the thirty white pieces.
    EXPECT_EQ(console->getOutput(), "\xFE" + whiteLines(30));

    for (int i = 0; i < 10; ++i)
        console->print("more" + std::to_string(i) + "\n", white);
    EXPECT_EQ(console->getOutput().substr(console->getOutput().size() - whiteLines(10, "more").size()),
              whiteLines(10, "more"));
    int lineFeeds = 0;
    for (char c : console->getOutput())
        lineFeeds += c == '\n';
    // Ten more prints still leave exactly thirty line feeds, so trimming goes on with each print.
    EXPECT_EQ(lineFeeds, 30);
}

TEST_F(ConsoleTest, ColourBytesAreNoLineFeeds)
{
    // Green 10/255 is the byte of a line feed; a cut there would tear the
    // colour code of the newest line apart.
    const Vec<4, float> dark(0.0f, 10.0f / 255.0f + 0.001f, 0.0f, 1.0f);
    // With "!\n" below this makes 31 line feeds, so the cut falls after "0\n" and that piece
    // leaves only its 0xFE; counting the dark piece's green byte 10 as a line feed would put the
    // cut somewhere else.
    for (int i = 0; i < 30; ++i)
        console->print(std::to_string(i) + "\n", white);
    console->print("dark", dark);
    console->print("!\n", white);
    const std::string& output = console->getOutput();
    EXPECT_EQ(output, "\xFE" + whiteLines(30).substr(framed("0\n", 255, 255, 255, 255).size()) +
                          framed("dark", 0, 10, 0, 255) + framed("!\n", 255, 255, 255, 255));
}

TEST_F(ConsoleTest, PrintedColourBytesCannotTearTheFraming)
{
    const std::string banner = console->getOutput();
    // 0xFF followed by four bytes and closed by 0xFE forms a balanced code and stays; the trailing
    // lone 0xFF is cut short and dropped.
    console->print("a\xFF"
                  "bcde\xFE"
                  "f\xFF",
                  white);
    // This print keeps no byte at all, so it adds no piece.
    console->print("\xFF\xFE", white);
    console->print("\n", white);
    EXPECT_EQ(console->getOutput(), banner +
                                       framed("a\xFF"
                                              "bcde\xFE"
                                              "f",
                                              255, 255, 255, 255) +
                                       framed("\n", 255, 255, 255, 255));
}

// Printed text keeps its colour codes, whole and balanced inside its piece.
TEST_F(ConsoleTest, PrintedTextKeepsItsColours)
{
    const std::string red = beginColor(1, 0, 0, 1);
    const std::string green = beginColor(0, 1, 0, 1);
    const std::string end = endColor();
    struct Case
    {
        const char* name;
        std::string printed, kept;
    };
    // Each case prints into a fresh console; the kept text closes codes left open, drops ends
    // without a beginning, and drops the 0xFF of a code with fewer than four bytes after it.
    const Case cases[] = {
        {"a red word", "x" + red + "y" + end + "z", "x" + red + "y" + end + "z"},
        {"nested", red + "a" + green + "b" + end + "c" + end, red + "a" + green + "b" + end + "c" + end},
        {"left open", red + "a" + green + "b", red + "a" + green + "b" + end + end},
        {"an end without its beginning", "a" + end + "b" + red + "c" + end + end, "ab" + red + "c" + end},
        {"a code cut short", "a\xFF\x01\x02", "a\x01\x02"},
        {"a component that is a line feed", beginColor(0, 10.5f / 255, 0, 1) + "a",
         beginColor(0, 10.5f / 255, 0, 1) + "a" + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console fresh(*context);
        const std::string banner = fresh.getOutput();
        fresh.print(c.printed, white);
        EXPECT_EQ(fresh.getOutput(), banner + framed(c.kept, 255, 255, 255, 255));
    }

    // Codes alone show nothing.
    Console fresh(*context);
    const std::string banner = fresh.getOutput();
    // A begin and its end with nothing between them leave no piece.
    fresh.print(red + end, white);
    EXPECT_EQ(fresh.getOutput(), banner);

    // Past the kept part of a line the colours go with the text.
    fresh.print(std::string(Console::maxLineLength, 'x') + red + "dropped" + end + "\n" + red + "y" + end,
                white);
    // The text and codes past maxLineLength are dropped up to the line feed, after which the next
    // line keeps its colours again.
    EXPECT_EQ(fresh.getOutput(),
              banner + framed(std::string(Console::maxLineLength, 'x') + "\n" + red + "y" + end, 255, 255,
                              255, 255));
}

TEST_F(ConsoleTest, AScriptPrintsInColour)
{
    ScriptManager& scripts = ScriptManager::inst();
    scripts.setConsole(console.get());
    const std::string banner = console->getOutput();
    scripts.executeString("print(beginColor(1, 0, 0, 1) .. 'x' .. endColor())");
    scripts.setConsole(nullptr);
    // A script's print goes through the console in white: the script's own coloured piece sits
    // inside that white piece, and the line feed comes as a separate piece.
    EXPECT_EQ(console->getOutput(), banner + framed(framed("x", 255, 0, 0, 255), 255, 255, 255, 255) +
                                       framed("\n", 255, 255, 255, 255));
}

TEST_F(ConsoleTest, KeepsABoundedPartOfEachLine)
{
    const std::string banner = console->getOutput();
    console->print(std::string(Console::maxLineLength - 2, 'x') + "ab", white);
    // After maxLineLength characters the line is full, so "c" is dropped as well and only "\nnext"
    // begins a new piece.
    console->print("dropped", white); // the line is full: not even its frame is kept
    console->print("c\nnext", white);
    EXPECT_EQ(console->getOutput(),
              banner + framed(std::string(Console::maxLineLength - 2, 'x') + "ab", 255, 255, 255, 255) +
                  framed("\nnext", 255, 255, 255, 255));

    // Prints far longer than the kept output keep it small.
    for (int i = 0; i < 5; ++i)
        console->print(std::string(5 * 1024 * 1024, 'y') + "\n" + std::string(1024 * 1024, 'z'), white);
    // Five prints of several megabytes each must leave an output bounded by the kept line feeds
    // times the kept line length plus framing bytes.
    EXPECT_LT(console->getOutput().size(), 2u * (Console::maxLineFeeds + 1) * (Console::maxLineLength + 8));
    int lineFeeds = 0;
    for (char c : console->getOutput())
        lineFeeds += c == '\n';
    // Ten line feeds are under the limit of thirty, so nothing has scrolled away yet.
    EXPECT_EQ(lineFeeds, 10); // the banner's four, "\nnext" and five more
}

// Needs no console: the function that typed text goes through.
TEST(ConsoleText, TypedTextLosesItsColourCodeBytes)
{
    // Only the bytes 0xFF and 0xFE are removed; the bytes between them and other high bytes such
    // as 0xFC and 0xFD remain.
    EXPECT_EQ(stripColorCodeBytes("a\xFF\x01\x02\x03\x04"
                                  "b\xFE"
                                  "c"),
              "a\x01\x02\x03\x04"
              "bc");
    EXPECT_EQ(stripColorCodeBytes("\xFF\xFE\xFF"), "");
    EXPECT_EQ(stripColorCodeBytes("M\xFC"
                                  "ller \xFD"),
              "M\xFC"
              "ller \xFD");
}

TEST(ConsoleDetach, ADeletedConsoleIsNoLongerTheRuntimes)
{
    if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
    Engine engine;
    ASSERT_EQ(engine.getError(), 0) << "the engine did not start: no window";
    GameContext context(&engine, nullptr, nullptr, nullptr, nullptr);
    ScriptManager& scripts = ScriptManager::inst();
    auto* console = new Console(context);
    scripts.setConsole(console);
    {
        Console other(context); // not the runtime's: leaves it alone
    }
    // Destroying a console that was never attached leaves the runtime's console as it was.
    EXPECT_EQ(scripts.getConsole(), console);
    delete console;
    // Deleting the attached console detaches it from the runtime.
    EXPECT_EQ(scripts.getConsole(), nullptr);
    // With no console attached, the script's print and its error must be handled with nothing to
    // write to.
    scripts.executeString("print('nobody listens')  error('nor here')");
}
