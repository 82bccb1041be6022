// Bitmap fonts in a real engine on the test display: loading the committed
// fonts and broken descriptions, the text cache, and what print draws, read
// back from the frame buffer.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "ColorCodes.h"
#include "Engine.h"
#include "Font.h"
#include "GameState.h"
#include "LogHandler.h"
#include "ParameterMap.h"
#include "RenderTest.h"
#include "TestSupport.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <unistd.h>

namespace {

using FontHandle = BasicResourceHandle<Font>;
using Lines = std::vector<std::string>;

// The window's size also bounds the frame that is read back and the pixel loops in Frame.
constexpr int windowWidth = 256;
constexpr int windowHeight = 128;

// Copies each log line's level and message into a vector owned by the fixture and drops the file
// and line. It holds a reference, so the vector must outlive it.
class RecordingHandler : public LogHandler
{
public:
    RecordingHandler(Logger& logger, std::vector<std::pair<LogLevel, std::string>>& lines)
        : LogHandler(logger), lines(lines)
    {
    }

    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.emplace_back(level, message);
    }

private:
    std::vector<std::pair<LogLevel, std::string>>& lines;
};

// A fixed window without sound, so that pixel coordinates read back match windowWidth and
// windowHeight.
ParameterMap engineOptions()
{
    ParameterMap options;
    options.set<int>("Engine.LogLevel", 5);
    options.set<bool>("Audio.NoSound", true);
    options.set<bool>("Video.Windowed", true);
    options.set<bool>("Video.VSync", false);
    options.set<unsigned int>("Video.Width", windowWidth);
    options.set<unsigned int>("Video.Height", windowHeight);
    return options;
}

class FontTest : public testing::Test
{
protected:
    // The fonts link makes "fonts\\..." names resolve to the fixtures. It is made only if absent,
    // because create_directory_symlink fails on an existing name. The handler attaches to the
    // engine's logger, so it can only be made after the engine.
    void SetUp() override
    {
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        test::linkDataDirectory();
        if (access("fonts", F_OK) != 0)
            std::filesystem::create_directory_symlink(test::sourceDir() + "/tests/fixtures/fonts", "fonts");
        engine = test::openEngine(engineOptions());
        ASSERT_EQ(engine->getError(), 0);
        handler = std::make_unique<RecordingHandler>(engine->getLogger(), lines);
    }

    // Font handles go first, then the handler, which refers to the engine's logger, and only then
    // the engine itself.
    void TearDown() override
    {
        fonts.clear();
        handler.reset();
        engine.reset();
    }

    // Each loaded handle is also kept in fonts, so the font stays alive until TearDown.
    FontHandle load(const std::string& file, const ParameterMap& options = ParameterMap())
    {
        FontHandle font = engine->getFontManager().get(file, false, options);
        if (font) fonts.push_back(font);
        return font;
    }

    // The messages of one level, in order; with a prefix only those
    // beginning with it (the font's own lines begin with its file name).
    Lines logged(LogLevel level, const std::string& prefix = "") const
    {
        Lines found;
        // An empty prefix matches every message, and a message shorter than the prefix never
        // matches.
        for (const auto& [lineLevel, message] : lines)
            if (lineLevel == level && message.compare(0, prefix.size(), prefix) == 0)
                found.push_back(message);
        return found;
    }

    // Runs the steps one per tick, on the engine clock: the first at 20 ms,
    // the next at 40 ms and so on.
    void runTicks(std::vector<std::function<void()>> steps)
    {
        // A game state that runs one step on each update and pops itself after the last one, which
        // ends engine->run. With no steps, the first update pops it at once.
        class Script : public GameState
        {
        public:
            Script(Engine& engine, std::vector<std::function<void()>> steps)
                : GameState(engine, "Script"), steps(std::move(steps))
            {
            }
            void update() override
            {
                if (next < steps.size()) steps[next++]();
                if (next == steps.size()) engine.popGameState(false, false);
            }

        private:
            std::vector<std::function<void()>> steps;
            std::size_t next = 0;
        };

        Script script(*engine, std::move(steps));
        engine->setMode(EngineMode::FAST);
        ASSERT_EQ(engine->pushGameState("Script", ParameterMap()), 0);
        engine->run();
    }

    std::unique_ptr<Engine> engine;
    std::vector<std::pair<LogLevel, std::string>> lines;
    std::unique_ptr<RecordingHandler> handler;
    std::vector<FontHandle> fonts;
};

// The page of the small test fonts, beside descriptions written in place.
void copyTinyPage()
{
    std::filesystem::copy_file(test::sourceDir() + "/tests/fixtures/fonts/tiny_0.png", "tiny_0.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// Backslashed names, the form the resource managers use for these files.
const char* const committedFonts[] = {"data\\tovan.fnt", "data\\score.fnt", "data\\big.fnt",
                                      "data\\lcd.fnt",   "data\\fixed.fnt", "data\\mobile.fnt"};

TEST_F(FontTest, CommittedFontsLoadCleanlyWithEveryWindows1252Character)
{
    for (const char* file : committedFonts) {
        lines.clear();
        const FontHandle font = load(file);
        ASSERT_TRUE(font) << file;
        EXPECT_EQ(logged(LogLevel::ERROR), Lines{}) << file;
        EXPECT_EQ(logged(LogLevel::WARNING), Lines{}) << file;
        const Lines counts = logged(LogLevel::FINER, file);
        ASSERT_FALSE(counts.empty()) << file;
        // 224 is the count of bytes from 0x20 to 0xFF inclusive, the same range the loop below
        // checks for glyphs.
        EXPECT_EQ(counts.front(), std::string(file) + ": Es wurden 224 Zeichen geladen");
        EXPECT_GT(font->getLineHeight(), 0);
        EXPECT_EQ(font->getMaxCacheSize(), 16u);
        for (int c = 0x20; c <= 0xFF; ++c)
            EXPECT_NE(font->getGlyph(static_cast<unsigned char>(c)), nullptr) << file << " byte " << c;
        // A line break is below 0x20 and has no glyph.
        EXPECT_EQ(font->getGlyph('\n'), nullptr);
    }
}

TEST_F(FontTest, PageTextureLiesBesideTheDescriptionWithTheFontsMipMapping)
{
    const FontHandle plain = load("fonts\\good.fnt");
    ParameterMap mipmapped;
    mipmapped.set<bool>("UseMIPMapping", true);
    const FontHandle smooth = load("fonts\\good.fnt", mipmapped);
    ASSERT_TRUE(plain && smooth);
    // The same file loaded with other options gives a second Font, and so a second page texture.
    EXPECT_NE(plain.get(), smooth.get());

    const auto& pages = engine->getTextureManager().getResourcesMap();
    // Both pages are registered under the one name "fonts\\tiny_0.png".
    ASSERT_EQ(pages.count("fonts\\tiny_0.png"), 2u);
    std::vector<bool> mipmapping;
    for (auto [it, end] = pages.equal_range("fonts\\tiny_0.png"); it != end; ++it) {
        EXPECT_TRUE(it->second->getOptions().get<bool>("UseForBitmapFont"));
        // The default of true means a page whose options lack the key would read as true, so a
        // false here shows the option was set to false.
        mipmapping.push_back(it->second->getOptions().get<bool>("UseMIPMapping", true));
    }
    EXPECT_EQ(mipmapping, (std::vector<bool>{false, true}));
}

TEST_F(FontTest, DescriptionWithoutDirectoryFindsItsPageBesideIt)
{
    namespace fs = std::filesystem;
    // Copied into the working folder, so the description names its page with no directory part.
    for (const char* name : {"good.fnt", "tiny_0.png"})
        fs::copy_file(test::sourceDir() + "/tests/fixtures/fonts/" + name, name);
    // The page is then registered under its bare name, with no directory in front.
    EXPECT_TRUE(load("good.fnt"));
    EXPECT_EQ(engine->getTextureManager().getResourcesMap().count("tiny_0.png"), 1u);
}

// A broken fixture, the error line the font logs for it, and its code, which only goes into the
// test's name.
struct BrokenFont
{
    const char* name;
    int code; // the font's error code for this cause
    std::string file;
    std::string message;
};

// Prints the parameter as its file name in test output.
void PrintTo(const BrokenFont& broken, std::ostream* out)
{
    *out << broken.file;
}

class FontErrors : public FontTest, public testing::WithParamInterface<BrokenFont>
{
};

TEST_P(FontErrors, StopTheLoadWithOneLineAndLeaveNoFont)
{
    const BrokenFont& broken = GetParam();
    EXPECT_FALSE(load(broken.file));
    const Lines errors = logged(LogLevel::ERROR);
    // The page texture's own loader may complain first.
    ASSERT_GE(errors.size(), 2u);
    // The font's own message comes just before the resource manager's closing line, and it appears
    // only once.
    EXPECT_EQ(errors[errors.size() - 2], broken.message);
    EXPECT_EQ(errors.back(), "Ressource " + broken.file + " konnte nicht geladen werden");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), broken.message), 1);
    EXPECT_TRUE(engine->getFontManager().getResourcesMap().empty());
    EXPECT_EQ(logged(LogLevel::WARNING), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FontErrors,
    testing::Values(
        BrokenFont{"Missing", 1, "fonts\\absent.fnt", "Datei fonts\\absent.fnt konnte nicht geladen werden"},
        BrokenFont{"NotXml", 1, "fonts\\not_xml.fnt", "Datei fonts\\not_xml.fnt konnte nicht geladen werden"},
        BrokenFont{"NoFont", 2, "fonts\\no_font.fnt", "fonts\\no_font.fnt: <font>-Element fehlt"},
        BrokenFont{"CommonLacksBase", 3, "fonts\\common_lacks_base.fnt",
                   "fonts\\common_lacks_base.fnt: Attribute im <common>-Tag fehlen"},
        BrokenFont{"NoCommon", 4, "fonts\\no_common.fnt", "fonts\\no_common.fnt: <common>-Tag fehlt"},
        BrokenFont{"PageMissing", 5, "fonts\\page_missing.fnt",
                   "fonts\\page_missing.fnt: Textur f\xFC"
                   "r diese Schriftart konnte nicht geladen werden"},
        BrokenFont{"PageLacksFile", 6, "fonts\\page_lacks_file.fnt",
                   "fonts\\page_lacks_file.fnt: Attribut im <page>-Tag fehlt"},
        BrokenFont{"NoPageZero", 7, "fonts\\no_page_zero.fnt",
                   "fonts\\no_page_zero.fnt: Seite mit ID 0 wurde nicht gefunden"},
        BrokenFont{"NoPages", 8, "fonts\\no_pages.fnt", "fonts\\no_pages.fnt: <pages>-Tag fehlt"},
        BrokenFont{"NoChars", 9, "fonts\\no_chars.fnt", "fonts\\no_chars.fnt: <chars>-Tag fehlt"}),
    [](const testing::TestParamInfo<BrokenFont>& info) {
        // Gives test names such as "Code5PageMissing".
        return "Code" + std::to_string(info.param.code) + info.param.name;
    });

TEST_F(FontTest, FlawedEntriesAreSkippedWithAWarning)
{
    const FontHandle font = load("fonts\\flawed.fnt");
    ASSERT_TRUE(font);
    const std::string charWarning =
        "fonts\\flawed.fnt: Attribute in einem <char>-Element fehlen - Zeichen wird ignoriert";
    // One warning for the extra page, three for flawed <char> entries and one for the incomplete
    // kerning pair. The kerning message is compared letter for letter, as the font writes it.
    EXPECT_EQ(
        logged(LogLevel::WARNING),
        (Lines{
            "fonts\\flawed.fnt enth\xE4"
            "lt mehr als eine Seite, nur die erste wird ber\xFC"
            "cksichtigt",
            charWarning, charWarning, charWarning,
            "fonts\\flawed.fnt: Attribute in einem <kerning>-Element fehlen - Kerning-Paar wird ingoriert"}));
    EXPECT_EQ(logged(LogLevel::FINER, "fonts\\flawed"),
              (Lines{"fonts\\flawed.fnt: Es wurden 3 Zeichen geladen",
                     "fonts\\flawed.fnt: Es wurden 1 Kerning-Paare geladen"}));

    // Of the two pages only page 0 is used.
    EXPECT_EQ(engine->getTextureManager().getResourcesMap().count("fonts\\tiny_0.png"), 1u);
    // The later A replaces the earlier one; B lacks its advance; the ids 300
    // and -1 are no bytes and land nowhere in the table.
    ASSERT_NE(font->getGlyph('A'), nullptr);
    // A width of 6 is the later A's.
    EXPECT_EQ(font->getGlyph('A')->width, 6);
    EXPECT_EQ(font->getGlyph('B'), nullptr);
    // An id of 300 wrapped to a byte is 44; no glyph may land there, nor at 0xFF from the id -1.
    EXPECT_EQ(font->getGlyph(300 & 0xFF), nullptr);
    EXPECT_EQ(font->getGlyph(0xFF), nullptr);
    EXPECT_EQ(font->getLineHeight(), 10);
    EXPECT_EQ(font->getBase(), 8);

    // The complete kerning pair counts.
    std::vector<Vec2i> positions;
    Vec2i size;
    // In "AV" the V starts at x 5, but in "VA" the A starts at 7: the pair counts only in the
    // order it names. The height of 10 is one line height.
    font->prepareText("AV", FontStyle(), true, 0, &size, &positions, nullptr);
    EXPECT_EQ(positions, (std::vector<Vec2i>{{0, 1}, {5, 1}}));
    EXPECT_EQ(size, Vec2i(11, 10));
    font->prepareText("VA", FontStyle(), true, 0, &size, &positions, nullptr);
    EXPECT_EQ(positions[1], Vec2i(7, 1));
}

TEST_F(FontTest, DescriptionWithoutGlyphsWarnsAndStillLoads)
{
    const FontHandle font = load("fonts\\no_glyphs.fnt");
    ASSERT_TRUE(font);
    EXPECT_EQ(logged(LogLevel::WARNING), Lines{"fonts\\no_glyphs.fnt: Es wurden keine Zeichen geladen"});
    Vec2i size;
    font->prepareText("AB", FontStyle(), true, 0, &size, nullptr, nullptr);
    // A text with no glyphs measures zero wide but still one line (10) high.
    EXPECT_EQ(size, Vec2i(0, 10));
}

TEST_F(FontTest, ScalingMakesOneLineHeightTheGivenSize)
{
    const FontHandle font = load("fonts\\good.fnt");
    ASSERT_TRUE(font);
    // With a line height of 10, a size of 25 scales by 25 / 10 = 2.5; a size of zero or below
    // leaves the scale at 1.
    EXPECT_FLOAT_EQ(font->getScaling(25.0f), 2.5f);
    EXPECT_FLOAT_EQ(font->getScaling(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(font->getScaling(-3.0f), 1.0f);
}

// The cached texts, in the order of the cache's entries.
std::vector<std::string> cachedTexts(const Font& font)
{
    std::vector<std::string> texts;
    for (const Font::CacheEntry* entry : font.getCacheEntries())
        texts.push_back(entry->text);
    return texts;
}

std::string text(int i)
{
    return "Text " + std::to_string(i);
}

TEST_F(FontTest, CacheEvictsTheEntryUsedLeastRecently)
{
    const FontHandle font = load("data\\tovan.fnt");
    ASSERT_TRUE(font);
    const FontStyle style;
    const auto prepare = [&](const std::string& t) {
        unsigned int list = 0;
        font->prepareText(t, style, true, 0, nullptr, nullptr, &list);
        return list;
    };

    // Sixteen distinct texts fill the cache to its default limit of 16; Text 0's entry comes
    // first.
    for (int i = 0; i < 16; ++i)
        prepare(text(i));
    ASSERT_EQ(font->getCacheSize(), 16u);
    const unsigned int firstList = font->getCacheEntries().front()->list;

    // At 20 ms Text 3 and Text 1 are used again, and at 40 ms Text 0, whose hit must return its
    // original list. That gives lastUse values of 40 for Text 0, 20 for Texts 1 and 3, and 0 for
    // the rest.
    runTicks({[&] {
                  prepare(text(3));
                  prepare(text(1));
              },
              [&] { EXPECT_EQ(prepare(text(0)), firstList); }});
    std::vector<unsigned int> lastUses;
    for (const Font::CacheEntry* entry : font->getCacheEntries())
        lastUses.push_back(entry->lastUse);
    EXPECT_EQ(lastUses, (std::vector<unsigned int>{40, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A text found again keeps its place; new ones go to the end, and the
    // oldest of those never found again make room for them.
    prepare(text(16));
    // The two new texts push out the first entries with lastUse 0, Text 2 and then Text 4, and are
    // appended at the end.
    prepare(text(17));
    std::vector<std::string> expected = {text(0), text(1), text(3)};
    for (int i = 5; i <= 17; ++i)
        expected.push_back(text(i));
    EXPECT_EQ(cachedTexts(*font), expected);

    font->setMaxCacheSize(4);
    // Shrinking to 4 drops the least recent entries, and among the equal ones from Text 5 to Text
    // 17 the earlier go first, so only Text 17 is left of them.
    EXPECT_EQ(cachedTexts(*font), (std::vector<std::string>{text(0), text(1), text(3), text(17)}));
    // Among equals the first in the list goes.
    font->setMaxCacheSize(2);
    // Text 17 goes as least recent, then Text 1 rather than Text 3, since both were last used at
    // 20 and Text 1 comes first.
    EXPECT_EQ(cachedTexts(*font), (std::vector<std::string>{text(0), text(3)}));

    font->clearCache();
    EXPECT_EQ(font->getCacheSize(), 0u);
}

TEST_F(FontTest, CacheTellsTextsApartByStyleAndWidth)
{
    const FontHandle font = load("data\\tovan.fnt");
    ASSERT_TRUE(font);
    FontStyle spaced;
    spaced.charSpacing = 2;
    FontStyle slanted;
    slanted.slant = 3;

    Vec2i plainSize, wrappedSize;
    unsigned int plainList = 0, again = 0;
    font->prepareText("Zwei Worte", FontStyle(), true, 0, &plainSize, nullptr, &plainList);
    font->prepareText("Zwei Worte", spaced, true, 0, nullptr, nullptr, nullptr);
    font->prepareText("Zwei Worte", slanted, true, 0, nullptr, nullptr, nullptr);
    font->prepareText("Zwei Worte", FontStyle(), true, 60, &wrappedSize, nullptr, nullptr);
    font->prepareText("Zwei Worte", FontStyle(), true, 0, nullptr, nullptr, &again);
    // The plain, spaced, slanted and wrapped versions make four entries; the last plain call is a
    // hit and returns the first list.
    EXPECT_EQ(font->getCacheSize(), 4u);
    EXPECT_EQ(again, plainList);
    // A width of 60 breaks "Zwei Worte" onto two lines.
    EXPECT_EQ(wrappedSize.y(), 2 * font->getLineHeight());
    EXPECT_EQ(plainSize.y(), font->getLineHeight());
    EXPECT_EQ(font->getCacheEntries().back()->text, "Zwei Worte"); // as passed, not as wrapped

    // Without the cache the list is the caller's.
    unsigned int own = 0;
    // With the cache off, the list made belongs to the caller, which deletes it below; the cache
    // does not grow.
    font->prepareText("Eigene Liste", FontStyle(), false, 0, nullptr, nullptr, &own);
    EXPECT_EQ(font->getCacheSize(), 4u);
    EXPECT_TRUE(glIsList(own));
    glDeleteLists(own, 1);
}

TEST_F(FontTest, AnUncachedTextWithoutAListLeavesNoListBehind)
{
    const FontHandle font = load("fonts\\good.fnt");
    ASSERT_TRUE(font);
    // OpenGL hands out list names upwards from the highest one in use.
    const unsigned int mark = glGenLists(1);
    ASSERT_NE(mark, 0u);
    Vec2i size;
    std::vector<Vec2i> positions;
    for (int i = 0; i < 3; ++i)
        font->prepareText("AA", FontStyle(), false, 0, &size, &positions, nullptr);
    // Two A's measure 13 by 10 and get one position each.
    EXPECT_EQ(size, Vec2i(13, 10));
    EXPECT_EQ(positions.size(), 2u);
    EXPECT_EQ(font->getCacheSize(), 0u);
    // The three uncached calls had no list pointer to return a list through, and the names just
    // above the mark are still free.
    for (unsigned int name = mark + 1; name <= mark + 3; ++name)
        EXPECT_FALSE(glIsList(name)) << "list " << name;
    glDeleteLists(mark, 1);
}

TEST_F(FontTest, DescriptionsAreReadAsWindows1252WhateverTheyDeclare)
{
    // A multi-byte sequence of UTF-8 would swallow the quote and the blank
    // after the letter, and so the rest of the element.
    copyTinyPage();
    // Id 228 is 0xE4, the same byte that the face name contains.
    test::writeFile("declared.fnt",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<font>\n"
                    "  <info face=\"Schrift\xE4\" size=\"10\"/>\n"
                    "  <common lineHeight=\"10\" base=\"8\" pages=\"1\"/>\n"
                    "  <pages><page id=\"0\" file=\"tiny_0.png\"/></pages>\n"
                    "  <chars count=\"1\"><char id=\"228\" x=\"1\" y=\"1\" width=\"6\" height=\"8\" "
                    "xoffset=\"0\" yoffset=\"1\" xadvance=\"7\"/></chars>\n</font>\n");
    const FontHandle font = load("declared.fnt");
    ASSERT_TRUE(font);
    EXPECT_NE(font->getGlyph(0xE4), nullptr);
    EXPECT_EQ(logged(LogLevel::ERROR), Lines{});

    // Cut off inside what UTF-8 would take for a sequence: a broken file.
    test::writeFile("cut.fnt", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><font>\xEC");
    // The description ends on a single byte after <font>, with no closing tags, so the load fails.
    EXPECT_FALSE(load("cut.fnt"));
}

TEST_F(FontTest, MetricsAreBoundWhenTheDescriptionIsRead)
{
    copyTinyPage();
    // The largest and smallest 32-bit ints, so that each metric and each kerning amount tests its
    // bound.
    const std::string big = "2147483647", small = "-2147483648";
    test::writeFile("huge.fnt", "<font>\n  <common lineHeight=\"" + big + "\" base=\"" + small +
                                    "\" pages=\"1\"/>\n"
                                    "  <pages><page id=\"0\" file=\"tiny_0.png\"/></pages>\n"
                                    "  <chars><char id=\"65\" x=\"" +
                                    big + "\" y=\"" + small + "\" width=\"" + big + "\" height=\"" + big +
                                    "\" xoffset=\"" + big + "\" yoffset=\"" + small + "\" xadvance=\"" + big +
                                    "\"/></chars>\n"
                                    "  <kernings><kerning first=\"65\" second=\"65\" amount=\"" +
                                    big + "\"/></kernings>\n</font>\n");
    const FontHandle font = load("huge.fnt");
    ASSERT_TRUE(font);
    const FontGlyph* glyph = font->getGlyph('A');
    ASSERT_NE(glyph, nullptr);
    for (const int metric : {font->getLineHeight(), font->getBase(), glyph->x, glyph->y, glyph->width,
                             glyph->height, glyph->xoffset, glyph->yoffset, glyph->xadvance}) {
        // Every metric must end up within the 16-bit range from -32768 to 32767.
        EXPECT_LE(metric, 32767);
        EXPECT_GE(metric, -32768);
    }

    // However far the pen goes, the layout stays in order.
    std::vector<Vec2i> positions;
    Vec2i size;
    font->prepareText(std::string(64, 'A') + "\n" + std::string(64, 'A'), FontStyle(), true, 0, &size,
                      &positions, nullptr);
    // 64 A's, the line break and 64 more A's give 129 positions. Index 64 is the break, so index
    // 65 starts the second line.
    ASSERT_EQ(positions.size(), 129u);
    for (std::size_t i = 1; i < 64; ++i)
        EXPECT_GT(positions[i].x(), positions[i - 1].x()) << i;
    EXPECT_GT(positions[65].y(), positions[0].y());
    EXPECT_GT(size.x(), positions[63].x());
    EXPECT_GT(size.y(), 0);
}

TEST_F(FontTest, CacheOfSizeZeroKeepsOnlyTheLastText)
{
    const FontHandle font = load("data\\tovan.fnt");
    ASSERT_TRUE(font);
    // At size 0 the cache keeps just the newest text, and the list of the one before must be
    // deleted.
    font->setMaxCacheSize(0);
    unsigned int previous = 0;
    for (int i = 0; i < 5; ++i) {
        unsigned int list = 0;
        font->prepareText(text(i), FontStyle(), true, 0, nullptr, nullptr, &list);
        EXPECT_EQ(font->getCacheSize(), 1u);
        EXPECT_TRUE(glIsList(list));
        if (previous) {
            EXPECT_FALSE(glIsList(previous));
        }
        previous = list;
    }
}

// The frame as drawn so far, with y counted from the top.
class Frame
{
public:
    // Reads the back buffer once, when constructed, so a Frame shows only what was drawn before
    // it.
    Frame() : pixels(test::readBackBuffer(windowWidth, windowHeight)) {}

    Vec4i at(int x, int y) const { return pixels.at(x, y); }

    struct Ink
    {
        int white = 0, red = 0, green = 0;
    };

    // Bright pixels in the rectangle, by the colour they have.
    Ink inkIn(Vec2i from, Vec2i to) const
    {
        Ink ink;
        // The rectangle is half-open and clipped to the window. Pixels that fit no colour's
        // thresholds are counted nowhere.
        for (int y = std::max(from.y(), 0); y < std::min(to.y(), windowHeight); ++y)
            for (int x = std::max(from.x(), 0); x < std::min(to.x(), windowWidth); ++x) {
                const Vec4i p = at(x, y);
                const int r = p[0], g = p[1], b = p[2];
                if (r > 128 && g > 128 && b > 128)
                    ++ink.white;
                else if (r > 128 && g < 64 && b < 64)
                    ++ink.red;
                else if (g > 128 && r < 64 && b < 64)
                    ++ink.green;
            }
        return ink;
    }

    // The smallest rectangle [min, max) around everything not black.
    std::pair<Vec2i, Vec2i> inkBox() const
    {
        // Starts inverted, so a frame with no ink returns min beyond max, which the alignment test
        // rules out first. A pixel counts as ink if any channel is above 64.
        Vec2i min(windowWidth, windowHeight), max(0, 0);
        for (int y = 0; y < windowHeight; ++y)
            for (int x = 0; x < windowWidth; ++x) {
                const Vec4i p = at(x, y);
                if (std::max({p[0], p[1], p[2]}) <= 64) continue;
                min = Vec2i(std::min(min.x(), x), std::min(min.y(), y));
                max = Vec2i(std::max(max.x(), x + 1), std::max(max.y(), y + 1));
            }
        return {min, max};
    }

private:
    test::Frame pixels;
};

class FontDrawing : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // A skip or fatal failure in the base SetUp only ends that function, so it is checked here
        // before the font is loaded.
        if (IsSkipped() || HasFatalFailure()) return;
        font = load("data\\tovan.fnt");
        ASSERT_TRUE(font);
    }

    void TearDown() override
    {
        // The fixture's own handle goes before the base tears down the fonts and the engine.
        font.reset();
        FontTest::TearDown();
    }

    // Draws the text with the origin at the pixel (x, y) on black.
    Frame draw(const std::string& text, Vec2i at, const Vec4f& colour, unsigned int alignment = 0,
               float size = 0)
    {
        Video& video = engine->getVideo();
        video.clear(Vec3f(0, 0, 0));
        // A projection one unit per pixel, so the translation puts the text's origin at the pixel
        // at.
        video.setupProjection(Vec2f(0, 0), Vec2f(windowWidth, windowHeight));
        video.resetCamera();
        glPushMatrix();
        glTranslatef(static_cast<float>(at.x()), static_cast<float>(at.y()), 0);
        font->print(text, size, colour, alignment);
        glPopMatrix();
        return Frame();
    }

    // The box of the glyph of byte i, within the text drawn at (x, y),
    // shrunk by a pixel so that no neighbour reaches in.
    std::pair<Vec2i, Vec2i> glyphBox(const std::string& text, std::size_t i, Vec2i at)
    {
        std::vector<Vec2i> positions;
        font->prepareText(text, FontStyle(), true, 0, nullptr, &positions, nullptr);
        const FontGlyph* g = font->getGlyph(static_cast<unsigned char>(text[i]));
        const Vec2i corner = at + positions[i];
        // The box spans corner + 1 up to corner + size - 1, one pixel inside the glyph on each
        // side.
        return {corner + Vec2i(1, 1), corner + Vec2i(g->width - 1, g->height - 1)};
    }

    FontHandle font;
};

const Vec4f white(1, 1, 1, 1);
const Vec4f green(0, 1, 0, 1);

TEST_F(FontDrawing, ColourCodesColourTheirPartOfTheText)
{
    // glyphBox takes byte indices: A is at 0, B at 6 and C at 8, with the colour codes filling the
    // bytes between them.
    const std::string text = "A" + beginColor(1, 0, 0, 1) + "B" + endColor() + "C";
    const Vec2i at(20, 30);
    for (const Vec4f& colour : {white, green}) {
        const Frame frame = draw(text, at, colour);
        const auto [aFrom, aTo] = glyphBox(text, 0, at);
        const auto [bFrom, bTo] = glyphBox(text, 6, at);
        const auto [cFrom, cTo] = glyphBox(text, 8, at);
        const Frame::Ink a = frame.inkIn(aFrom, aTo), b = frame.inkIn(bFrom, bTo),
                         c = frame.inkIn(cFrom, cTo);
        const bool isWhite = colour == white;
        // The text goes back to the colour it was printed in.
        for (const Frame::Ink& outer : {a, c}) {
            // More than 10 pixels of the print colour and none of the other two colours.
            EXPECT_GT(isWhite ? outer.white : outer.green, 10);
            EXPECT_EQ(isWhite ? outer.green : outer.white, 0);
            EXPECT_EQ(outer.red, 0);
        }
        EXPECT_GT(b.red, 10);
        EXPECT_EQ(b.white + b.green, 0);
    }
}

TEST_F(FontDrawing, AlignmentMovesTheMeasuredBox)
{
    const std::string text = "Hallo";
    Vec2i size;
    font->prepareText(text, FontStyle(), true, 0, &size, nullptr, nullptr);
    // The window's centre, so that every aligned box stays on screen.
    const Vec2i at(128, 64);
    const auto [min, max] = draw(text, at, white).inkBox();
    ASSERT_LT(min.x(), max.x());
    EXPECT_GE(min.x(), at.x());
    EXPECT_LE(max.x(), at.x() + size.x());
    EXPECT_GE(min.y(), at.y());
    EXPECT_LE(max.y(), at.y() + size.y());

    struct Case
    {
        unsigned int alignment;
        Vec2i shift;
    };
    // RIGHT wins over CENTER_X, and BOTTOM with RIGHT moves the box by the whole measured size on
    // both axes.
    const Case cases[] = {
        {FontAlignment::RIGHT, {-size.x(), 0}},
        {FontAlignment::BOTTOM, {0, -size.y()}},
        {FontAlignment::CENTER_X | FontAlignment::CENTER_Y, {-size.x() / 2, -size.y() / 2}},
        {FontAlignment::RIGHT | FontAlignment::CENTER_X, {-size.x(), 0}},
        {FontAlignment::BOTTOM | FontAlignment::CENTER_Y | FontAlignment::RIGHT, {-size.x(), -size.y()}},
    };
    for (const Case& c : cases) {
        const auto [alignedMin, alignedMax] = draw(text, at, white, c.alignment).inkBox();
        // Half pixels of a centred box may round either way.
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(alignedMin[k], min[k] + c.shift[k], 1) << c.alignment << " axis " << k;
            EXPECT_NEAR(alignedMax[k], max[k] + c.shift[k], 1) << c.alignment << " axis " << k;
        }
    }
}

TEST_F(FontDrawing, SizeIsTheHeightOfOneLine)
{
    const Vec2i at(10, 10);
    const auto [min, max] = draw("Hallo", at, white).inkBox();
    // A size of twice the line height scales by 2, so the ink's distances from the origin double,
    // give or take 2 pixels.
    const auto [bigMin, bigMax] = draw("Hallo", at, white, 0, 2.0f * font->getLineHeight()).inkBox();
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(bigMin[k] - at[k], 2 * (min[k] - at[k]), 2) << k;
        EXPECT_NEAR(bigMax[k] - at[k], 2 * (max[k] - at[k]), 2) << k;
    }
}

TEST_F(FontDrawing, UncachedAndZeroCacheTextsStillDraw)
{
    const Vec2i at(20, 30);
    Video& video = engine->getVideo();
    video.clear(Vec3f(0, 0, 0));
    video.setupProjection(Vec2f(0, 0), Vec2f(windowWidth, windowHeight));
    video.resetCamera();
    glPushMatrix();
    glTranslatef(20, 30, 0);
    // Drawn with the cache off, so the cache stays empty below.
    font->print("Ohne", 0, white, 0, FontStyle(), false);
    glPopMatrix();
    EXPECT_GT(Frame().inkIn(at, at + Vec2i(60, 30)).white, 10);
    EXPECT_EQ(font->getCacheSize(), 0u);

    font->setMaxCacheSize(0);
    EXPECT_GT(draw("Null", at, white).inkIn(at, at + Vec2i(60, 30)).white, 10);
    EXPECT_GT(draw("Nochmal", at, white).inkIn(at, at + Vec2i(60, 30)).white, 10);
    // With a size of zero, each new text replaces the only cached entry.
    EXPECT_EQ(font->getCacheSize(), 1u);
}

} // namespace
