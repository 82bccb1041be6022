// The six committed bitmap fonts, checked as the font and texture loaders
// will read them: the description's elements, a glyph for every character a
// Windows-1252 text can hold, and a page image whose glyph boxes match it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

#include <SILLY/SILLY.h>
#include <tinyxml.h>

namespace {

// monospaced turns on the equal-advance test. kerned decides whether kerning pairs, including A
// followed by V, are required or forbidden.
struct FontCase
{
    const char* file;
    bool monospaced;
    bool kerned;
};

const FontCase kFonts[] = {
    {"tovan.fnt", false, true}, {"score.fnt", false, true}, {"big.fnt", false, true},
    {"lcd.fnt", true, false},   {"fixed.fnt", true, false}, {"mobile.fnt", false, true},
};

// Google Test uses this overload to print the parameter as its file name in failure messages.
void PrintTo(const FontCase& font, std::ostream* out)
{
    *out << font.file;
}

// x and y are the top-left corner of the glyph's box on the page image, in pixels. The offsets
// place that box relative to the pen.
struct Glyph
{
    int x, y, width, height, xoffset, yoffset, xadvance;
    bool empty() const { return width == 0 || height == 0; }
};

// The seven attributes the loader reads; a glyph lacking one is ignored there.
std::optional<Glyph> readGlyph(const TiXmlElement& e)
{
    // The glyph starts zeroed. The table lets one loop read every attribute, and the first
    // attribute that is missing or not an integer ends the read with nullopt.
    Glyph g{};
    const std::pair<const char*, int*> fields[] = {{"x", &g.x},
                                                   {"y", &g.y},
                                                   {"width", &g.width},
                                                   {"height", &g.height},
                                                   {"xoffset", &g.xoffset},
                                                   {"yoffset", &g.yoffset},
                                                   {"xadvance", &g.xadvance}};
    for (const auto& [name, value] : fields)
        if (e.QueryIntAttribute(name, value) != TIXML_SUCCESS) return std::nullopt;
    return g;
}

struct Page
{
    int width = 0, height = 0;
    SILLY::PixelFormat sourceFormat = SILLY::PF_ORIGIN;
    std::vector<std::uint8_t> rgba;

    // The pixels are stored four bytes each, row by row from the top. For example, x=3, y=2 on a
    // page 256 wide starts at 4*(2*256+3) = byte 2060. Callers keep x and y inside the page.
    const std::uint8_t* pixel(int x, int y) const { return &rgba[4 * (y * width + x)]; }
    std::uint8_t alpha(int x, int y) const { return pixel(x, y)[3]; }
};

// Decodes the page with the same library and pixel format as the texture loader.
std::optional<Page> loadPage(const std::string& path)
{
    // Because the variable is a function-local static, SILLYInit runs only once per test program.
    // A failed init is remembered, and every later call returns nullopt.
    static const bool sillyReady = SILLY::SILLYInit();
    if (!sillyReady) return std::nullopt;
    const std::string bytes = test::readFile(path);
    // An empty result is treated as a file that could not be read.
    if (bytes.empty()) return std::nullopt;
    SILLY::MemoryDataSource source(reinterpret_cast<const SILLY::byte*>(bytes.data()), bytes.size());
    SILLY::Image image(source);
    // Asking for top-left origin puts row 0 at the top of the image, the same way the glyph y
    // coordinates count.
    if (!image.loadImageHeader() || !image.loadImageData(SILLY::PF_RGBA, SILLY::PO_TOP_LEFT))
        return std::nullopt;
    Page page;
    page.width = static_cast<int>(image.getWidth());
    page.height = static_cast<int>(image.getHeight());
    page.sourceFormat = image.getSourcePixelFormat();
    // The pixels are copied out because image is destroyed when the function returns.
    page.rgba.assign(image.getPixelsDataPtr(), image.getPixelsDataPtr() + image.getPixelsDataSize());
    return page;
}

bool isPowerOfTwo(int n)
{
    // n & (n - 1) clears the lowest set bit, so the result is zero only when n has a single bit
    // set. For example, 256 & 255 = 0, but 96 & 95 = 64. The n > 0 check rules out zero and
    // negative numbers.
    return n > 0 && (n & (n - 1)) == 0;
}

// Bytes of Windows-1252 without a character, and DEL: they have no picture.
bool isUndefined(int code)
{
    return code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
}

// A space and a no-break space may have an empty box, but they still have to move the pen.
bool isBlank(int code)
{
    return code == 0x20 || code == 0xA0;
}

class DataFonts : public testing::TestWithParam<FontCase>
{
protected:
    // The ASSERTs end the test before any later member can dereference a null element. The five
    // common attributes are read once here and kept in commonValues, which value() reads from.
    void SetUp() override
    {
        ASSERT_TRUE(document.LoadFile(test::dataPath(GetParam().file)))
            << GetParam().file << ": " << document.ErrorDesc();
        font = document.FirstChildElement("font");
        ASSERT_NE(font, nullptr) << "no <font> element";
        common = font->FirstChildElement("common");
        ASSERT_NE(common, nullptr) << "no <common> element";
        for (const char* name : {"lineHeight", "base", "pages", "scaleW", "scaleH"})
            ASSERT_EQ(common->QueryIntAttribute(name, &commonValues[name]), TIXML_SUCCESS)
                << "<common> lacks " << name;
    }

    // operator[] would insert and return 0 for a name that SetUp did not read.
    int value(const char* name) { return commonValues[name]; }

    // The glyphs by id, failing the test on a malformed or repeated entry.
    std::map<int, Glyph> glyphs()
    {
        // EXPECT is used instead of ASSERT, so every bad entry is reported in one run. An entry
        // whose id cannot be read is stored under -1, and a repeated id keeps its last glyph.
        std::map<int, Glyph> result;
        const TiXmlElement* chars = font->FirstChildElement("chars");
        EXPECT_NE(chars, nullptr) << "no <chars> element";
        if (!chars) return result;
        for (const TiXmlElement* c = chars->FirstChildElement("char"); c; c = c->NextSiblingElement("char")) {
            int id = -1;
            EXPECT_EQ(c->QueryIntAttribute("id", &id), TIXML_SUCCESS);
            const std::optional<Glyph> glyph = readGlyph(*c);
            EXPECT_TRUE(glyph) << "char " << id << " lacks an attribute";
            EXPECT_TRUE(id >= 0 && id <= 255) << "char id " << id << " outside a byte";
            EXPECT_EQ(result.count(id), 0u) << "char " << id << " given twice";
            if (glyph) result[id] = *glyph;
        }
        return result;
    }

    // Returns the file attribute of the first page element, or an empty string when the pages
    // element, the page element or the attribute is missing.
    std::string pageFile()
    {
        const TiXmlElement* pages = font->FirstChildElement("pages");
        if (!pages) return {};
        const TiXmlElement* page = pages->FirstChildElement("page");
        const char* file = page ? page->Attribute("file") : nullptr;
        return file ? file : "";
    }

    std::optional<Page> page()
    {
        const std::string file = pageFile();
        // An empty name gives nullopt without touching the disk.
        return file.empty() ? std::nullopt : loadPage(test::dataPath(file));
    }

    TiXmlDocument document;
    // font and common point into document, so they stay valid only as long as the fixture lives.
    const TiXmlElement* font = nullptr;
    const TiXmlElement* common = nullptr;
    std::map<std::string, int> commonValues;
};

TEST_P(DataFonts, HasOnePageZeroNamedBesideTheDescription)
{
    EXPECT_EQ(std::string(document.RootElement()->Value()), "font");
    EXPECT_EQ(value("pages"), 1);
    EXPECT_GT(value("lineHeight"), 0);
    EXPECT_GT(value("base"), 0);
    EXPECT_LE(value("base"), value("lineHeight"));

    const TiXmlElement* pages = font->FirstChildElement("pages");
    ASSERT_NE(pages, nullptr);
    int count = 0;
    for (const TiXmlElement* p = pages->FirstChildElement("page"); p; p = p->NextSiblingElement("page"))
        ++count;
    EXPECT_EQ(count, 1);
    int id = -1;
    EXPECT_EQ(pages->FirstChildElement("page")->QueryIntAttribute("id", &id), TIXML_SUCCESS);
    EXPECT_EQ(id, 0);

    // The loader joins the description's directory and this name itself.
    const std::string file = pageFile();
    ASSERT_FALSE(file.empty());
    // Any slash or backslash would make the joined path leave the description's own directory.
    EXPECT_EQ(file.find_first_of("\\/"), std::string::npos) << file;
}

TEST_P(DataFonts, PageIsWhiteRgbaOfTheDeclaredPowerOfTwoSize)
{
    const std::optional<Page> p = page();
    ASSERT_TRUE(p) << "page " << pageFile() << " cannot be decoded";
    EXPECT_EQ(p->width, value("scaleW"));
    EXPECT_EQ(p->height, value("scaleH"));
    EXPECT_TRUE(isPowerOfTwo(p->width)) << p->width;
    EXPECT_TRUE(isPowerOfTwo(p->height)) << p->height;
    // With an alpha channel the texture loader keeps the pixels as they are.
    EXPECT_EQ(p->sourceFormat, SILLY::PF_RGBA);
    int coloured = 0;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            const std::uint8_t* px = p->pixel(x, y);
            // Only the colour channels are checked. The glyph shape lives entirely in alpha, so
            // any pixel whose RGB is not white counts against the page.
            coloured += px[0] != 255 || px[1] != 255 || px[2] != 255;
        }
    EXPECT_EQ(coloured, 0) << "pixels that are not white would tint or darken the text";
}

TEST_P(DataFonts, EveryWindows1252CharacterHasAGlyph)
{
    const std::map<int, Glyph> table = glyphs();
    // Starts at 0x20, so control codes need no glyph. Undefined bytes still need an entry with a
    // non-negative advance, but they may be blank and zero-width.
    for (int code = 0x20; code <= 0xFF; ++code) {
        const auto it = table.find(code);
        ASSERT_NE(it, table.end()) << "no glyph for byte " << code;
        const Glyph& g = it->second;
        EXPECT_GE(g.xadvance, 0) << code;
        if (isUndefined(code)) continue;
        EXPECT_GT(g.xadvance, 0) << "byte " << code << " would not move the pen";
        if (!isBlank(code)) {
            EXPECT_FALSE(g.empty()) << "byte " << code << " has no picture";
        }
    }
}

TEST_P(DataFonts, GlyphBoxesLieApartOnThePageWithATransparentBorder)
{
    const std::map<int, Glyph> table = glyphs();
    const std::optional<Page> p = page();
    ASSERT_TRUE(p);

    std::vector<std::pair<int, Glyph>> boxes;
    for (const auto& [code, g] : table) {
        // Empty glyphs occupy no texels, so they take no part in the bounds, overlap or border
        // checks.
        if (g.empty()) continue;
        // ASSERT ends the test before the pixel scans below could index past the page.
        ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.width <= p->width && g.y + g.height <= p->height)
            << "glyph " << code << " leaves the page";
        boxes.emplace_back(code, g);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Glyph& a = boxes[i].second;
            const Glyph& b = boxes[j].second;
            // Two boxes are apart when one lies entirely to the left of or above the other. Boxes
            // that share an edge count as apart: a.x=0 with width 10 and b.x=10 pass.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << "glyphs " << boxes[i].first << " and " << boxes[j].first << " overlap";
        }

    // Linear filtering reads the texels at the box edge; ink there would be
    // cut off, and ink of a neighbour would bleed in.
    for (const auto& [code, g] : boxes) {
        bool borderClear = true;
        int ink = 0;
        for (int y = g.y; y < g.y + g.height; ++y)
            for (int x = g.x; x < g.x + g.width; ++x) {
                // The edge is the outermost row and column on each side of the box.
                const bool edge = x == g.x || y == g.y || x == g.x + g.width - 1 || y == g.y + g.height - 1;
                if (edge && p->alpha(x, y) != 0) borderClear = false;
                ink += p->alpha(x, y) != 0;
            }
        EXPECT_TRUE(borderClear) << "glyph " << code << " has ink on its box edge";
        EXPECT_GT(ink, 0) << "glyph " << code << " points at an empty box";
    }
}

TEST_P(DataFonts, LettersAndFiguresStandOnTheBaseline)
{
    const std::map<int, Glyph> table = glyphs();
    const std::optional<Page> p = page();
    ASSERT_TRUE(p);
    // These characters have no descenders, so their lowest ink should meet the baseline.
    for (const char ch : {'H', 'x', '0', '8'}) {
        const Glyph& g = table.at(static_cast<unsigned char>(ch));
        int lowestInk = -1;
        for (int y = g.y; y < g.y + g.height; ++y)
            for (int x = g.x; x < g.x + g.width; ++x)
                if (p->alpha(x, y) > 64) lowestInk = y;
        ASSERT_GE(lowestInk, 0) << ch;
        // Row of the line in which the ink ends; the baseline is the row below it.
        const int bottom = g.yoffset + (lowestInk - g.y) + 1;
        EXPECT_NEAR(bottom, value("base"), 1) << "'" << ch << "' does not sit on the baseline";
    }
}

TEST_P(DataFonts, MonospacedFontsAdvanceEveryCharacterAlike)
{
    if (!GetParam().monospaced) GTEST_SKIP() << "proportional font";
    const std::map<int, Glyph> table = glyphs();
    // The advance of '0' is the reference, and at() throws if the font lacks it. Undefined bytes
    // are exempt, because their advance may be zero.
    const int advance = table.at('0').xadvance;
    for (const auto& [code, g] : table)
        if (!isUndefined(code)) {
            EXPECT_EQ(g.xadvance, advance) << "byte " << code;
        }
}

TEST_P(DataFonts, KerningPairsNameExistingGlyphs)
{
    const std::map<int, Glyph> table = glyphs();
    std::map<std::pair<int, int>, int> pairs;
    if (const TiXmlElement* kernings = font->FirstChildElement("kernings"))
        for (const TiXmlElement* k = kernings->FirstChildElement("kerning"); k;
             k = k->NextSiblingElement("kerning")) {
            int first = 0, second = 0, amount = 0;
            ASSERT_EQ(k->QueryIntAttribute("first", &first), TIXML_SUCCESS);
            ASSERT_EQ(k->QueryIntAttribute("second", &second), TIXML_SUCCESS);
            ASSERT_EQ(k->QueryIntAttribute("amount", &amount), TIXML_SUCCESS);
            EXPECT_TRUE(table.count(first) && table.count(second)) << "pair " << first << "," << second;
            EXPECT_NE(amount, 0) << "pair " << first << "," << second << " changes nothing";
            EXPECT_LT(std::abs(amount), value("lineHeight"));
            // emplace returns false when the same pair is already present, which catches
            // duplicates.
            EXPECT_TRUE(pairs.emplace(std::make_pair(first, second), amount).second)
                << "pair " << first << "," << second << " given twice";
        }

    if (!GetParam().kerned) {
        EXPECT_TRUE(pairs.empty()) << "a fixed-pitch font must keep its columns";
        return;
    }
    // In kerned fonts a negative A–V amount pulls V under A's slope.
    const auto av = pairs.find({'A', 'V'});
    ASSERT_NE(av, pairs.end()) << "the font's own kerning of A and V is missing";
    EXPECT_LT(av->second, 0);
}

// Each instance is named after its file up to the first dot, so "tovan.fnt" gives
// Committed/DataFonts.Test/tovan.
INSTANTIATE_TEST_SUITE_P(Committed, DataFonts, testing::ValuesIn(kFonts),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
