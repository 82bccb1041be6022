// The committed images, decoded the way the texture loader decodes them
// (SILLY, from memory, 32-bit RGBA with the origin at the top left): each
// must load, have the size its users lay it out for, and hold content where
// the game draws from it.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

#include <SILLY/SILLY.h>
#include <gtest/gtest.h>

namespace {

// Holds one decoded image: its size, the pixel format the file stored before conversion, and the
// converted pixels as four bytes per texel, in rows from the top.
struct DecodedImage {
    int width = 0;
    int height = 0;
    SILLY::PixelFormat sourceFormat = SILLY::PF_ORIGIN;
    std::vector<std::uint8_t> rgba;

    // Alpha is the fourth byte of a texel; with width 512, texel (1, 2) starts at byte (2 * 512 +
    // 1) * 4 = 4100, so its alpha is byte 4103. Callers must keep x below width and y below
    // height, as nothing here checks the index.
    std::uint8_t alphaAt(int x, int y) const { return rgba[(y * width + x) * 4 + 3]; }
};

// Reads the file under the test data directory whole into memory and decodes it as the texture
// loader does; returns nothing when the file cannot be opened or when the header or the pixel data
// fails to load.
std::optional<DecodedImage> decode(const std::string& relative)
{
    std::ifstream in(test::dataPath(relative), std::ios::binary);
    if (!in)
        return std::nullopt;
    // The istreambuf_iterator pair copies every byte up to end of file without skipping
    // whitespace, as binary data needs.
    const std::vector<SILLY::byte> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    SILLY::MemoryDataSource source(bytes.data(), bytes.size());
    SILLY::Image image(source);
    // The header must load first; the short-circuit skips the data load when it fails. The data
    // call converts to RGBA with row zero at the top, the layout alphaAt indexes.
    if (!image.loadImageHeader() || !image.loadImageData(SILLY::PF_RGBA, SILLY::PO_TOP_LEFT))
        return std::nullopt;
    DecodedImage decoded;
    decoded.width = static_cast<int>(image.getWidth());
    decoded.height = static_cast<int>(image.getHeight());
    // Kept apart because after conversion every image is RGBA; only the source format tells
    // whether the file itself carried transparency.
    decoded.sourceFormat = image.getSourcePixelFormat();
    // Copies the pixels out, since image is destroyed on return.
    decoded.rgba.assign(image.getPixelsDataPtr(), image.getPixelsDataPtr() + image.getPixelsDataSize());
    return decoded;
}

// n & (n - 1) clears the lowest set bit, so it is zero only when a single bit is set: 512 & 511 =
// 0, but 768 & 767 = 512. The n > 0 check rejects 0 and negatives.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

class DataImages : public ::testing::Test {
protected:
    // SILLY is initialised once for the whole suite, before any image is decoded; a failure aborts
    // the set-up.
    static void SetUpTestSuite() { ASSERT_TRUE(SILLY::SILLYInit()); }
    static void TearDownTestSuite() { SILLY::SILLYCleanup(); }

    // Decodes each file at most once per run and returns a reference into a cache shared by every
    // test in the suite.
    static const DecodedImage& load(const std::string& relative)
    {
        // Looked up linearly by path. emplace_back may reallocate and move earlier entries, so a
        // returned reference should be used only until the next load of a file not yet cached.
        static std::vector<std::pair<std::string, DecodedImage>> cache;
        for (const auto& [name, image] : cache)
            if (name == relative)
                return image;
        auto decoded = decode(relative);
        // A file that fails to decode is a non-fatal failure and is cached as an empty image, so
        // later tests see width and height 0 and do not decode it again.
        EXPECT_TRUE(decoded.has_value()) << relative << " does not decode";
        cache.emplace_back(relative, decoded.value_or(DecodedImage{}));
        return cache.back().second;
    }
};

// How a texture repeats when drawn: not at all, in both directions, or only along x.
enum class Tiling { None, Both, AlongX };

// One committed image and the size the game lays it out for; needsAlpha marks images whose
// transparency must come from the file.
struct ImageCase {
    const char* file;
    int width;
    int height;
    bool needsAlpha;
    Tiling tiling;
};

const ImageCase imageCases[] = {
    {"sprites.png", 512, 1024, true, Tiling::None},
    {"particles.png", 256, 256, true, Tiling::None},
    {"mobile.png", 256, 512, true, Tiling::None},
    {"cracks.png", 512, 512, true, Tiling::Both},
    {"hud.png", 1024, 256, true, Tiling::None},
    {"icons.png", 512, 256, true, Tiling::None},
    {"logo.png", 1024, 512, true, Tiling::None},
    {"paper1.png", 512, 512, false, Tiling::Both},
    {"mainmenu1.jpg", 1024, 768, false, Tiling::None},
    {"mainmenu2.jpg", 1024, 768, false, Tiling::None},
    {"mainmenu3.jpg", 1024, 768, false, Tiling::None},
    {"backgrounds/cave.png", 512, 512, false, Tiling::Both},
    {"backgrounds/tech.png", 512, 512, false, Tiling::Both},
    {"backgrounds/ice.png", 512, 512, false, Tiling::Both},
    {"backgrounds/sand.png", 512, 512, false, Tiling::Both},
    {"textures/fill_rock.png", 256, 256, false, Tiling::Both},
    {"textures/fill_metal.png", 256, 256, false, Tiling::Both},
    {"textures/fill_ice.png", 256, 256, false, Tiling::Both},
    {"textures/fill_wood.png", 256, 256, false, Tiling::Both},
    {"textures/fill_earth.png", 256, 256, false, Tiling::Both},
    {"textures/lines_rock.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_metal.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_ice.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_wood.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_earth.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_hud.png", 256, 128, true, Tiling::AlongX},
    {"textures/lines_laser_red.png", 256, 128, true, Tiling::AlongX},
};

// Every listed image must decode to its size with four bytes per texel; sprites.png, for example,
// must give 512 * 1024 * 4 = 2097152 bytes.
TEST_F(DataImages, EveryImageDecodesAsColourWithItsSize)
{
    for (const auto& c : imageCases) {
        SCOPED_TRACE(c.file);
        const auto& image = load(c.file);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
        // the texture loader takes transparency only from RGBA sources
        if (c.needsAlpha)
            EXPECT_EQ(image.sourceFormat, SILLY::PF_RGBA);
        else
            EXPECT_TRUE(image.sourceFormat == SILLY::PF_RGB || image.sourceFormat == SILLY::PF_RGBA);
    }
}

// Images tiled both ways need power-of-two sides; outline textures need only a power-of-two width,
// and a height of 128 gives four rows of 32.
TEST_F(DataImages, RepeatedTexturesHavePowerOfTwoSizes)
{
    for (const auto& c : imageCases) {
        SCOPED_TRACE(c.file);
        const auto& image = load(c.file);
        if (c.tiling == Tiling::Both) {
            EXPECT_TRUE(isPowerOfTwo(image.width));
            EXPECT_TRUE(isPowerOfTwo(image.height));
        }
        if (c.tiling == Tiling::AlongX) {
            // outline textures are stacked rows 32 texels high
            EXPECT_TRUE(isPowerOfTwo(image.width));
            EXPECT_EQ(image.height % 32, 0);
        }
    }
}

// Only images that tile both ways and need no alpha must be opaque. The check samples every 17th
// row and 13th column, not every texel, and ASSERT_EQ ends the whole test at the first transparent
// sample.
TEST_F(DataImages, BackgroundsAndFillsAreOpaque)
{
    for (const auto& c : imageCases) {
        if (c.tiling != Tiling::Both || c.needsAlpha)
            continue;
        SCOPED_TRACE(c.file);
        const auto& image = load(c.file);
        for (int y = 0; y < image.height; y += 17)
            for (int x = 0; x < image.width; x += 13)
                ASSERT_EQ(image.alphaAt(x, y), 255) << x << ", " << y;
    }
}

struct Probe {
    const char* what;
    int x, y;  // a texel that the object's drawing must cover
};

// Texels inside the rectangles that the level objects draw from the sheet;
// for most the rectangle's middle, for the garage a point on its pad (its
// middle is the open bay above the pad).
const Probe spriteProbes[] = {
    {"ship (0, 0, 128, 128)", 64, 64},
    {"blue bolt (128, 0, 32, 32)", 144, 16},
    {"green bolt (160, 96, 32, 32)", 176, 112},
    {"missile (192, 0, 32, 64)", 208, 32},
    {"cannon ball (192, 96, 32, 32)", 208, 112},
    {"blue scorch (192, 128, 64, 64)", 224, 160},
    {"crater (0, 256, 64, 64)", 32, 288},
    {"eraser (256, 0, 128, 128)", 320, 64},
    {"laser (384, 0, 64, 128)", 416, 64},
    {"energy node (448, 0, 64, 128)", 480, 64},
    {"garage pad (0, 320, 256, 192)", 160, 496},
    {"AA barrel (256, 320, 64, 96)", 288, 368},
    {"AA base (256, 416, 128, 96)", 320, 464},
    {"test target (384, 384, 128, 128)", 448, 448},
    {"level target (384, 512, 128, 128)", 464, 576},
    {"missile power-up (0, 736, 64, 64)", 32, 768},
    {"shield power-up (64, 736, 64, 64)", 96, 768},
    {"cannon power-up (128, 736, 64, 64)", 160, 768},
    {"aiming power-up (192, 736, 64, 64)", 224, 768},
    {"mine (448, 864, 64, 64)", 480, 896},
    {"aiming cross (448, 928, 64, 64)", 480, 960},
    {"checkpoint post (256, 864, 192, 160)", 265, 1000},
};

// Each probe must have alpha of at least 200. The width assertion matters because the probe
// coordinates assume rows of 512 texels.
TEST_F(DataImages, SpriteSheetHasObjectsWhereTheyAreDrawnFrom)
{
    const auto& sheet = load("sprites.png");
    ASSERT_EQ(sheet.width, 512);
    for (const auto& probe : spriteProbes)
        EXPECT_GE(sheet.alphaAt(probe.x, probe.y), 200) << probe.what;
    // the sheet's background is clear, so drop shadows only follow the objects
    EXPECT_EQ(sheet.alphaAt(0, 0), 0);
    // Both spots fall in gaps between the probed rectangles: (240, 64) right of the missile's
    // column and left of the eraser, (450, 250) below the energy node and above the test target.
    EXPECT_EQ(sheet.alphaAt(240, 64), 0);
    EXPECT_EQ(sheet.alphaAt(450, 250), 0);
}

TEST_F(DataImages, ParticleFramesKeepTheirInsetRimClear)
{
    const auto& particles = load("particles.png");
    // Cell coordinates assume rows of 256 texels, four 64-texel cells across.
    ASSERT_EQ(particles.width, 256);
    // rows 0, 128 and 192 hold four 64-texel cells whose styles read 62 x 62
    // from one texel in: the rim must be empty or neighbours would bleed in
    for (int row : {0, 128, 192}) {
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE("frame at (" + std::to_string(cell * 64) + ", " + std::to_string(row) + ")");
            // Cell 2 of row 128 starts at (128, 128): its middle probe is (160, 160) and its rim
            // is columns 128 and 191 and rows 128 and 191.
            const int x0 = cell * 64, y0 = row;
            EXPECT_GT(particles.alphaAt(x0 + 32, y0 + 32), 100);
            // Each pass checks one texel on each of the four edges, so 64 passes cover the whole
            // one-texel border, with the corners checked twice.
            for (int i = 0; i < 64; ++i) {
                EXPECT_EQ(particles.alphaAt(x0 + i, y0), 0);
                EXPECT_EQ(particles.alphaAt(x0, y0 + i), 0);
                EXPECT_EQ(particles.alphaAt(x0 + i, y0 + 63), 0);
                EXPECT_EQ(particles.alphaAt(x0 + 63, y0 + i), 0);
            }
        }
    }
    // the single-frame glow and mote of the stretched styles
    EXPECT_GT(particles.alphaAt(32, 96), 200);
    // Both texels lie in the row starting at y 64, which the frame loop above skips.
    EXPECT_GT(particles.alphaAt(96, 96), 200);
}

TEST_F(DataImages, HudIconsAndPhoneHaveTheirPieces)
{
    // Weapon icons sit in 64-texel cells along the top, sampled at each cell's middle (x 32, 96,
    // 160, 224 at y 32); the eight faces are sampled the same way at y 224.
    const auto& icons = load("icons.png");
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(icons.alphaAt(64 * i + 32, 32), 200) << "weapon " << i;
    EXPECT_GT(icons.alphaAt(480, 32), 200) << "unavailable weapon";
    EXPECT_GT(icons.alphaAt(96, 80), 200) << "fuel dial";
    EXPECT_GT(icons.alphaAt(224, 162), 200) << "fuel needle hub";
    for (int k = 0; k < 8; ++k)
        EXPECT_GT(icons.alphaAt(64 * k + 32, 224), 200) << "face " << k;

    const auto& hud = load("hud.png");
    // hud.png is 1024 wide and 256 high, so x 512 is its middle column: clear near the top edge,
    // opaque near the bottom.
    EXPECT_EQ(hud.alphaAt(512, 10), 0) << "the panel leaves the view above it clear";
    EXPECT_GT(hud.alphaAt(512, 200), 200) << "panel";

    const auto& phone = load("mobile.png");
    // mobile.png is 256 wide, so x 128 is its middle column; the corner texel (2, 2) must stay
    // clear.
    EXPECT_GT(phone.alphaAt(128, 250), 200) << "display";
    EXPECT_EQ(phone.alphaAt(2, 2), 0);
}

}  // namespace
