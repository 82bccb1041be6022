#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"

namespace {

std::string framed(const std::string& text, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a)
{
    return std::string("\xFF") + char(r) + char(g) + char(b) + char(a) + text + "\xFE";
}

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
    Engine engine;
    Console console{nullptr, engine};
    const Vec<4, float> white{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace

TEST_F(ConsoleTest, RegistersAsTheConsoleComponent)
{
    EXPECT_EQ(engine.getComponentByName("Console"), &console);
}

TEST_F(ConsoleTest, StartsWithTheBannerInYellowAndBlue)
{
    const std::string yellow = "\xFF\xFF\xFF\x3F\xFF";
    const std::string blue = "\xFF\x3F\xBF\xFF\xFF";
    EXPECT_EQ(console.getOutput(), yellow + "***********************\n\xFE" + yellow + "*\xFE" + blue +
                                       " Brimwick Console \xFE" + yellow + "*\n\xFE" + yellow +
                                       "***********************\n\n\xFE");
}

TEST_F(ConsoleTest, ColourComponentsAreClampedAndTruncated)
{
    Console fresh(nullptr, engine);
    const std::string banner = fresh.getOutput();
    fresh.print("x", Vec<4, float>(1.5f, -1.0f, 0.5f, 0.999f));
    EXPECT_EQ(fresh.getOutput(), banner + framed("x", 255, 0, 127, 254));
}

TEST_F(ConsoleTest, KeepsTheLastThirtyLineFeeds)
{
    // The banner's four line feeds scroll away first; the cut falls right
    // after the last one, before the end code of its piece.
    for (int i = 0; i < 30; ++i)
        console.print(std::to_string(i) + "\n", white);
    EXPECT_EQ(console.getOutput(), "\xFE" + whiteLines(30));

    for (int i = 0; i < 10; ++i)
        console.print("more" + std::to_string(i) + "\n", white);
    EXPECT_EQ(console.getOutput().substr(console.getOutput().size() - whiteLines(10, "more").size()),
              whiteLines(10, "more"));
    int lineFeeds = 0;
    for (char c : console.getOutput())
        lineFeeds += c == '\n';
    EXPECT_EQ(lineFeeds, 30);
}

TEST_F(ConsoleTest, ColourBytesAreNoLineFeeds)
{
    // Green 10/255 is the byte of a line feed; a cut there would tear the
    // colour code of the newest line apart.
    const Vec<4, float> dark(0.0f, 10.0f / 255.0f + 0.001f, 0.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
        console.print(std::to_string(i) + "\n", white);
    console.print("dark", dark);
    console.print("!\n", white);
    const std::string& output = console.getOutput();
    EXPECT_EQ(output, "\xFE" + whiteLines(30).substr(framed("0\n", 255, 255, 255, 255).size()) +
                          framed("dark", 0, 10, 0, 255) + framed("!\n", 255, 255, 255, 255));
}
