// Text layout and word wrapping of the bitmap fonts, checked on a small
// made-up font without OpenGL: the quads and colours a display list is
// compiled from, the pen positions and the measured size.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/src/font/FontMetrics.h"
#include "../../engine/src/font/TextLayout.h"
#include "ColorCodes.h"
#include "FontStyle.h"

namespace {

using Quad = TextLayout::Quad;
using Colour = TextLayout::Colour;

// Line height 20. Every glyph is 10 x 16 texels at (xoffset 1, yoffset 2)
// and advances 12, but for the narrow 'i' and the blank.
FontMetrics testMetrics()
{
    FontMetrics metrics;
    metrics.lineHeight = 20;
    metrics.base = 16;
    int column = 0;
    for (const char c : std::string("ABCVW")) {
        metrics.glyphs[static_cast<unsigned char>(c)] = FontGlyph{column, 0, 10, 16, 1, 2, 12};
        column += 10;
    }
    metrics.glyphs['i'] = FontGlyph{100, 0, 4, 16, 1, 2, 6};
    metrics.glyphs[' '] = FontGlyph{0, 0, 0, 0, 0, 0, 8};
    return metrics;
}

std::vector<Quad> quadsOf(const TextLayout& layout)
{
    std::vector<Quad> quads;
    for (const TextLayout::Element& element : layout.getElements())
        if (const Quad* quad = std::get_if<Quad>(&element)) quads.push_back(*quad);
    return quads;
}

// The elements as a short script: a letter per quad (found by its texel
// column), "(r,g,b,a)" per colour in bytes.
std::string script(const TextLayout& layout)
{
    std::string result;
    for (const TextLayout::Element& element : layout.getElements()) {
        if (const Quad* quad = std::get_if<Quad>(&element)) {
            const int column = quad->front().texel.x();
            result += column == 100 ? 'i' : "ABCVW"[column / 10];
        } else {
            const Colour& c = std::get<Colour>(element);
            result += "(";
            for (int k = 0; k < 4; ++k)
                result += std::to_string(static_cast<int>(c[k] * 255.0f + 0.5f)) + (k < 3 ? "," : ")");
        }
    }
    return result;
}

const FontStyle plain;

TEST(FontLayout, PlacesGlyphsAtThePenAndMeasuresTheText)
{
    const FontMetrics metrics = testMetrics();
    const TextLayout layout(metrics, "AiB", plain);

    const std::vector<Vec2i> expected = {{1, 2}, {13, 2}, {19, 2}};
    EXPECT_EQ(layout.getPositions(), expected);
    // The box ends at the last glyph's right edge, not at the pen.
    EXPECT_EQ(layout.getSize(), Vec2i(29, 20));

    const std::vector<Quad> quads = quadsOf(layout);
    ASSERT_EQ(quads.size(), 3u);
    const Quad& b = quads[2];
    EXPECT_EQ(b[0].texel, Vec2i(10, 0));
    EXPECT_EQ(b[1].texel, Vec2i(20, 0));
    EXPECT_EQ(b[2].texel, Vec2i(20, 16));
    EXPECT_EQ(b[3].texel, Vec2i(10, 16));
    EXPECT_EQ(b[0].position, Vec2i(19, 2));
    EXPECT_EQ(b[1].position, Vec2i(29, 2));
    EXPECT_EQ(b[2].position, Vec2i(29, 18));
    EXPECT_EQ(b[3].position, Vec2i(19, 18));
}

TEST(FontLayout, SpacingAndSlant)
{
    const FontMetrics metrics = testMetrics();
    FontStyle style;
    style.charSpacing = 3;
    style.lineSpacing = 5;
    style.slant = 4;
    const TextLayout layout(metrics, "AB\nC", style);

    const std::vector<Vec2i> expected = {{1, 2}, {16, 2}, {30, 0}, {1, 27}};
    EXPECT_EQ(layout.getPositions(), expected);
    // The slant widens the measure by its own amount; each line feed adds
    // the line spacing.
    EXPECT_EQ(layout.getSize(), Vec2i(30, 45));

    const Quad a = quadsOf(layout).front();
    EXPECT_EQ(a[0].position, Vec2i(5, 2)); // top edge leans right
    EXPECT_EQ(a[1].position, Vec2i(15, 2));
    EXPECT_EQ(a[2].position, Vec2i(11, 18)); // bottom edge stays
    EXPECT_EQ(a[3].position, Vec2i(1, 18));

    // A backward slant leans the other way but does not narrow the measure.
    style = FontStyle{};
    style.slant = -4;
    const TextLayout backward(metrics, "A", style);
    EXPECT_EQ(quadsOf(backward).front()[0].position, Vec2i(-3, 2));
    EXPECT_EQ(backward.getSize(), Vec2i(11, 20));
}

TEST(FontLayout, LineFeedsAndTabs)
{
    const FontMetrics metrics = testMetrics();

    const TextLayout lines(metrics, "A\nB", plain);
    const std::vector<Vec2i> expectedLines = {{1, 2}, {12, 0}, {1, 22}};
    EXPECT_EQ(lines.getPositions(), expectedLines);
    EXPECT_EQ(lines.getSize(), Vec2i(11, 40));

    // Tab stops every four line heights, always strictly ahead of the pen.
    const TextLayout tabs(metrics, "i\tA\t\tB", plain);
    const std::vector<Vec2i> expectedTabs = {{1, 2}, {6, 0}, {81, 2}, {92, 0}, {160, 0}, {241, 2}};
    EXPECT_EQ(tabs.getPositions(), expectedTabs);

    // A font without a usable line height has no tab stops at all.
    FontMetrics flat = testMetrics();
    flat.lineHeight = 0;
    const TextLayout flatTabs(flat, "i\tA", plain);
    EXPECT_EQ(flatTabs.getPositions()[2], Vec2i(7, 2));
}

TEST(FontLayout, KerningPullsPairsTogether)
{
    FontMetrics metrics = testMetrics();
    const int unkerned = TextLayout(metrics, "AV", plain).getPositions()[1].x();
    metrics.kerning[{'A', 'V'}] = -2;
    const TextLayout kerned(metrics, "AV", plain);
    EXPECT_EQ(kerned.getPositions()[1].x(), unkerned - 2);
    EXPECT_EQ(kerned.getSize().x(), 1 + 12 - 2 + 10);

    // Kerning is between characters: a colour code between the two leaves
    // the pair kerned, a line feed or a blank between them does not.
    const std::string red = beginColor(1, 0, 0, 1);
    EXPECT_EQ(TextLayout(metrics, "A" + red + "V", plain).getPositions()[6].x(), unkerned - 2);
    EXPECT_EQ(TextLayout(metrics, "A" + endColor() + "V", plain).getPositions()[2].x(), unkerned - 2);
    metrics.kerning[{'V', 'A'}] = -5;
    EXPECT_EQ(TextLayout(metrics, "V\nA", plain).getPositions()[2].x(), 1);
}

TEST(FontLayout, ColourCodesBecomeColourChanges)
{
    const FontMetrics metrics = testMetrics();
    const std::string text = "A" + beginColor(1, 0, 0, 1) + "B" + endColor() + "C";
    const TextLayout layout(metrics, text, plain);

    // Popping the last colour sets none: the caller's colour frames the text.
    EXPECT_EQ(script(layout), "A(255,0,0,255)BC");
    EXPECT_EQ(script(TextLayout(metrics, beginColor(1, 1, 1, 1) + text + endColor(), plain)),
              "(255,255,255,255)A(255,0,0,255)B(255,255,255,255)C");

    // Nested codes return to the enclosing colour; an extra end code is harmless.
    const std::string nested = beginColor(0, 1, 0, 1) + "A" + beginColor(0, 0, 1, 0.5f) + "B" + endColor() +
                               "C" + endColor() + endColor() + "V";
    EXPECT_EQ(script(TextLayout(metrics, nested, plain)), "(0,255,0,255)A(0,0,255,127)B(0,255,0,255)CV");

    // Codes draw nothing and move nothing; each of their bytes has the pen.
    const std::vector<Vec2i>& positions = layout.getPositions();
    ASSERT_EQ(positions.size(), text.size());
    for (std::size_t i = 1; i <= 5; ++i)
        EXPECT_EQ(positions[i], Vec2i(12, 0)) << i;
    EXPECT_EQ(positions[6], Vec2i(13, 2));
    EXPECT_EQ(positions[7], Vec2i(24, 0));
    EXPECT_EQ(positions[8], Vec2i(25, 2));
}

TEST(FontLayout, ColourCodeCutShortAtTheEndIsIgnored)
{
    const FontMetrics metrics = testMetrics();
    for (const std::string tail : {"\xFF", "\xFF\x10", "\xFF\x10\x20\x30"}) {
        const std::string text = "A" + tail;
        const TextLayout layout(metrics, text, plain);
        EXPECT_EQ(script(layout), "A") << tail.size();
        EXPECT_EQ(layout.getPositions().size(), text.size());
        EXPECT_EQ(layout.getPositions().back(), Vec2i(12, 0));
        EXPECT_EQ(TextLayout::wrap(metrics, text, plain, 5), text);
    }
}

TEST(FontLayout, TextsWithoutGlyphs)
{
    const FontMetrics metrics = testMetrics();
    const TextLayout unknown(metrics, "xyz", plain);
    EXPECT_EQ(unknown.getSize(), Vec2i(0, 20));
    EXPECT_TRUE(unknown.getElements().empty());
    EXPECT_EQ(unknown.getPositions(), std::vector<Vec2i>(3, Vec2i(0, 0)));

    const TextLayout empty(metrics, "", plain);
    EXPECT_EQ(empty.getSize(), Vec2i(0, 0));
    EXPECT_TRUE(empty.getPositions().empty());
}

// Glyphs are 10 wide at offset 1 and advance 12; a blank advances 8.
struct WrapCase
{
    const char* name;
    std::string text;
    int maxWidth;
    std::string expected;
};

class FontWrap : public testing::TestWithParam<WrapCase>
{
};

TEST_P(FontWrap, BreaksAtBlanks)
{
    const FontMetrics metrics = testMetrics();
    EXPECT_EQ(TextLayout::wrap(metrics, GetParam().text, plain, GetParam().maxWidth), GetParam().expected);
}

const std::string red = beginColor(1, 0, 0, 1);
// A colour whose components are all the byte of a blank.
const std::string grey = beginColor(32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 32 / 255.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, FontWrap,
    testing::Values(
        // "AB" reaches 23, "AB AB" 55.
        WrapCase{"SecondWordOnNewLine", "AB AB", 30, "AB\nAB"},
        WrapCase{"EverythingFits", "AB AB", 55, "AB AB"}, WrapCase{"NoLimit", "AB AB", 0, "AB AB"},
        WrapCase{"OverlongWordStays", "ABCABCABC", 30, "ABCABCABC"},
        WrapCase{"OverlongWordThenBreak", "ABCABC AB", 30, "ABCABC\nAB"},
        WrapCase{"EveryLineOnItsOwn", "AB AB AB AB", 30, "AB\nAB\nAB\nAB"},
        WrapCase{"LastBlankOfTheLine", "A A A AB", 55, "A A A\nAB"},
        // The second line overflows, but the blank of the first is no place
        // to break it.
        WrapCase{"NotBackAcrossALineFeed", "A B\nABCABC", 35, "A B\nABCABC"},
        WrapCase{"NewLineCountsFromItsStart", "AB\nAB AB", 30, "AB\nAB\nAB"},
        // The colour's bytes are no blanks, wherever they lie.
        WrapCase{"NotInsideAColourCode", "AB" + grey + "ABCABC", 30, "AB" + grey + "ABCABC"},
        WrapCase{"ColourCodesTakeNoRoom", red + "AB" + endColor() + " " + red + "AB", 30,
                 red + "AB" + endColor() + "\n" + red + "AB"},
        WrapCase{"BlankItselfMayOverhang", "AB   AB", 30, "AB  \nAB"},
        WrapCase{"TabsMeasure", "A\tB C", 90, "A\tB\nC"}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(FontLayout, WrapMeasuresWithSpacingKerningAndSlant)
{
    FontMetrics metrics = testMetrics();
    FontStyle spaced;
    spaced.charSpacing = 4;
    EXPECT_EQ(TextLayout::wrap(metrics, "AB AB", spaced, 45), "AB\nAB");
    EXPECT_EQ(TextLayout::wrap(metrics, "AB AB", spaced, 71), "AB AB");

    FontStyle slanted;
    slanted.slant = 3;
    EXPECT_EQ(TextLayout::wrap(metrics, "AB AB", slanted, 45), "AB\nAB");

    EXPECT_EQ(TextLayout::wrap(metrics, "AB A", plain, 40), "AB\nA");
    metrics.kerning[{' ', 'A'}] = -3;
    EXPECT_EQ(TextLayout::wrap(metrics, "AB A", plain, 40), "AB A");
}

TEST(FontColorCodes, BeginAndEnd)
{
    EXPECT_EQ(beginColor(1, 0, 0, 1), std::string("\xFF\xFF\x00\x00\xFF", 5));
    EXPECT_EQ(beginColor(2, -1, 0.5f, 1), std::string("\xFF\xFF\x00\x7F\xFF", 5));
    EXPECT_EQ(beginColor(Vec4f(0.25f, 1, 0, 0)), std::string("\xFF\x3F\xFF\x00\x00", 5));
    EXPECT_EQ(endColor(), "\xFE");
}

} // namespace
