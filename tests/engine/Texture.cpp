// Textures loaded through the texture manager and drawn through Video: what
// comes out on screen, what OpenGL holds, and what a bad file does.

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "LogHandler.h"
#include "RenderTest.h"
#include "SoundManager.h"
#include "TestSupport.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace {

using test::pixelIs;

// One recorded call to the logger, keeping only the level and the text. The file and line
// arguments of log are dropped, so tests compare messages alone.
struct LogLine
{
    LogLevel level;
    std::string message;
};

// Keeps every line logged through it in memory, so a test can compare the exact error and detail
// lines that one load produced.
class RecordingHandler : public LogHandler
{
public:
    explicit RecordingHandler(Logger& logger) : LogHandler(logger) {}

    // Nothing is buffered anywhere else, so there is nothing to flush.
    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back({level, message});
    }

    // Filters by equality, not by threshold, and keeps the order of logging. A query for FINE
    // therefore never returns FINER lines, and an expected vector must list the lines in the order
    // they were logged.
    std::vector<std::string> messages(LogLevel level) const
    {
        std::vector<std::string> found;
        for (const LogLine& line : lines)
            if (line.level == level) found.push_back(line.message);
        return found;
    }

    // Public so tests can clear it after setup steps whose own output must not count against the
    // load under test.
    std::vector<LogLine> lines;
};

using Pixel = std::function<Vec4i(int x, int y)>;

// Writes an image of 3 (RGB) or 4 (RGBA) channels.
void writeImage(const std::string& path, int width, int height, int channels, const Pixel& pixel)
{
    // Bytes are packed row by row, top row first, with `channels` bytes per pixel and no row
    // padding. With 3 channels the alpha from `pixel` is dropped. A 100 x 30 RGB image gives 9000
    // bytes.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Vec4i p = pixel(x, y);
            for (int c = 0; c < channels; ++c)
                pixels.push_back(static_cast<std::uint8_t>(p[c]));
        }
    // ASSERT_TRUE in a void helper returns only from this helper. The caller goes on, but the test
    // is already marked as failed.
    ASSERT_TRUE(test::writePng(path, width, height, pixels.data(), channels));
}

// Colours on the 0..255 scale, as pixelIs and the texel probes compare them.
const Vec3i red(255, 0, 0);
const Vec3i green(0, 255, 0);
const Vec3i blue(0, 0, 255);
const Vec3i yellow(255, 255, 0);

// Red at the top left, green at the top right, blue at the bottom left,
// yellow at the bottom right.
Pixel quarters(int width, int height)
{
    // Width and height are captured by value, so the returned function stays valid after quarters
    // returns.
    return [=](int x, int y) {
        // The split uses integer halves. For 8 x 65, columns 0..3 are left and 4..7 are right,
        // rows 0..31 are top and 32..64 are bottom, so an odd height gives the bottom half one
        // more row.
        const bool right = x >= width / 2;
        const bool bottom = y >= height / 2;
        const Vec3i c = bottom ? (right ? yellow : blue) : (right ? green : red);
        // Every pixel is opaque. An RGB write drops this 255, and an RGBA write keeps it.
        return Vec4i(c[0], c[1], c[2], 255);
    };
}

// Fixture on RenderTest that attaches a recording handler to the engine's logger after each SetUp.
// Tests that reopen the engine drop the handler first and build a new one on the new logger.
class TextureTest : public test::RenderTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap o = test::renderOptions();
        // options() is also the starting point when a test reopens the engine with other bounds,
        // so reopened engines keep this log level.
        o.set<int>("Engine.LogLevel", 5);
        return o;
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        // The handler is made only when RenderTest::SetUp left an engine.
        if (engine) log = std::make_unique<RecordingHandler>(engine->getLogger());
    }

    void TearDown() override
    {
        // The handler goes before RenderTest::TearDown, while the engine whose logger it was built
        // on still exists.
        log.reset();
        RenderTest::TearDown();
    }

    TextureManager& textures() const { return engine->getTextureManager(); }

    // Every test loads through here, so a repeated file with equal options reaches the manager the
    // same way and can be shared.
    BasicResourceHandle<Texture> load(const std::string& file, const ParameterMap& options = ParameterMap())
    {
        return textures().get(file, false, options);
    }

    // The pixels of level 0 as OpenGL holds them, row 0 at the top.
    std::vector<Vec4i> texels(const BasicResourceHandle<Texture>& texture)
    {
        // Binds the texture, so the following glGetTexImage reads it from GL_TEXTURE_2D.
        video().setTexture(texture, true);
        const Vec2i size = texture->getSize();
        // GL_RGBA with unsigned bytes is requested whatever the stored format, so 4 bytes per
        // texel. The size comes from getSize, the image's own texels, which matches level 0 only
        // for a texture that was not scaled down.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.x()) * size.y() * 4);
        // Rows are read with no padding, whatever pack alignment earlier code left set.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<Vec4i> result;
        // One Vec4i per texel in OpenGL's row order, so texel (x, y) sits at index y * width + x.
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            result.emplace_back(bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]);
        return result;
    }

    // Draws the whole texture 1:1 (or scaled) centred on the world point.
    void draw(const BasicResourceHandle<Texture>& texture, const Vec2i& texPos, const Vec2i& texSize,
              const Vec2f& centre, const Vec2f& size)
    {
        // White, opaque vertex colour, so under OpenGL's default modulate environment the texels
        // reach the screen unchanged.
        video().setTexture(texture);
        glColor4f(1, 1, 1, 1);
        // Push and pop keep this draw's translation from adding to the next draw's.
        glPushMatrix();
        glTranslatef(centre.x(), centre.y(), 0);
        video().drawSprite(texPos, texSize, size);
        glPopMatrix();
    }

    // Null when SetUp left no engine. Rebuilt by hand after each reopen.
    std::unique_ptr<RecordingHandler> log;
};

// One file that must fail to load: the test's name, the file, an optional `make` that creates it,
// and the reason expected in the first error line.
struct LoadError
{
    const char* name;
    const char* file;
    // Empty for a file that must not exist at all.
    std::function<void()> make;
    const char* reason;
};

class TextureLoadError : public TextureTest, public testing::WithParamInterface<LoadError>
{
};

TEST_P(TextureLoadError, GivesAnEmptyHandleWithItsReason)
{
    const LoadError& c = GetParam();
    if (c.make) c.make();
    // Drops anything logged before the load itself, so only the load's lines are compared.
    log->lines.clear();

    // A failed load gives an empty handle, which converts to false.
    EXPECT_FALSE(load(c.file));
    // Exactly two error lines, in this order: the file with its reason, then the general line
    // naming the resource.
    const std::vector<std::string> expected = {std::string(c.file) + ": " + c.reason,
                                               std::string("Ressource ") + c.file +
                                                   " konnte nicht geladen werden"};
    EXPECT_EQ(log->messages(LogLevel::ERROR), expected);
    // A failed load leaves nothing filed in the manager.
    EXPECT_TRUE(textures().getResources().empty());
}

// Writes a real RGBA PNG of the four quarters to whole.png and returns its bytes, so cases can cut
// or patch a valid file rather than build one by hand.
std::string pngBytes(int width, int height)
{
    const std::string path = "whole.png";
    writeImage(path, width, height, 4, quarters(width, height));
    return test::readFile(path);
}

// The literal is split so the hex escape ends where it should. The following "ff" are hex digits
// and would otherwise be read into the same escape.
const char* const cannotOpen = "Konnte nicht ge\xF6"
                               "ffnet werden";
// The same split, so the escape stops before the next literal.
const char* const unsupported = "Nicht unterst\xFC"
                                "tztes Format";

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureLoadError,
    testing::Values(LoadError{"Missing", "missing.png", nullptr, cannotOpen},
                    LoadError{"Directory", "folder.png",
                              [] { std::filesystem::create_directory("folder.png"); }, cannotOpen},
                    LoadError{"Empty", "empty.png", [] { test::writeFile("empty.png", ""); }, unsupported},
                    LoadError{"Text", "notes.png",
                              [] { test::writeFile("notes.png", "Dies ist kein Bild.\n"); }, unsupported},
                    LoadError{"Garbage", "noise.jpg",
                              [] {
                                  // 4096 bytes from a fixed formula, each in 0..250, so every run
                                  // sees the same noise. The first byte is 13, from i = 0.
                                  std::string noise;
                                  for (int i = 0; i < 4096; ++i)
                                      noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
                                  test::writeFile("noise.jpg", noise);
                              },
                              unsupported},
                    // The PNG signature, then garbage where the image size would be.
                    LoadError{"ForgedHeader", "forged.png",
                              [] {
                                  // Under the PNG standard, the first 16 bytes are the 8-byte
                                  // signature plus the IHDR chunk's length and type fields. The
                                  // 0xFF run therefore begins exactly at the width field.
                                  std::string forged = pngBytes(8, 8).substr(0, 16);
                                  forged += std::string(64, '\xFF');
                                  test::writeFile("forged.png", forged);
                              },
                              unsupported},
                    // The header is whole, the pixels are cut off. SILLY decodes a PNG's
                    // pixels while it reads the header, so this is no PNG to it.
                    LoadError{"Truncated", "truncated.png",
                              [] { test::writeFile("truncated.png", pngBytes(64, 64).substr(0, 200)); },
                              unsupported}),
    [](const testing::TestParamInfo<LoadError>& info) { return std::string(info.param.name); });

// Damaged and forged files from tools/fixtures/make_image_fixtures.py. Each
// must fail with its code's line, never take the game down; the sanitizer
// build runs them too.
struct DamagedImage
{
    const char* file;
    bool unsupported; // code 3; else code 4, the pixels cannot be had
    // For an image of more pixels than one may have: its size as declared,
    // which the line names before anything is decoded.
    const char* declaredSize = nullptr;
};

class TextureDamagedImage : public TextureTest, public testing::WithParamInterface<DamagedImage>
{
};

const std::string atMost = "h\xF6"
                           "chstens ";

TEST_P(TextureDamagedImage, FailsWithItsCode)
{
    // Fixtures are read from the source tree, not from the test's working directory.
    const std::string file = test::sourceDir() + "/tests/fixtures/images/" + GetParam().file;
    // A missing fixture would also fail to load and would pass for the wrong reason. Reading it
    // first proves it is there.
    ASSERT_FALSE(test::readFile(file).empty()) << file;
    EXPECT_FALSE(load(file));
    // Non-empty pixel-less fixtures get the unsupported reason, all others the pixels reason. A
    // declared size then appends the size and the manager's default bound, as in ": 20000x20000
    // Pixel, erlaubt sind ...".
    std::string reason = GetParam().unsupported ? unsupported : "Bildinhalt konnte nicht geladen werden";
    if (GetParam().declaredSize)
        reason += std::string(": ") + GetParam().declaredSize + " Pixel, erlaubt sind " + atMost +
                  std::to_string(TextureManager::defaultMaxImagePixels);
    EXPECT_EQ(log->messages(LogLevel::ERROR),
              (std::vector<std::string>{file + ": " + reason,
                                        "Ressource " + file + " konnte nicht geladen werden"}));
    // Nothing from a damaged file stays in the manager.
    EXPECT_TRUE(textures().getResources().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextureDamagedImage,
                         testing::Values(DamagedImage{"jpeg_without_end.jpg", false},
                                         DamagedImage{"jpeg_cut_to_90_percent.jpg", false},
                                         DamagedImage{"jpeg_corrupt_data.jpg", false},
                                         DamagedImage{"jpeg_20000x20000.jpg", false, "20000x20000"},
                                         DamagedImage{"png_20000x20000.png", false, "20000x20000"},
                                         // A whole, valid image of one colour: a gigabyte from 32 KiB.
                                         DamagedImage{"png_16384x16384_one_colour.png", false, "16384x16384"},
                                         DamagedImage{"tga_packets_overrun.tga", false},
                                         DamagedImage{"tga_65535x65535.tga", false, "65535x65535"},
                                         DamagedImage{"tga_truncated.tga", false},
                                         DamagedImage{"tga_22_bytes.tga", false, "65535x32768"},
                                         DamagedImage{"tga_41_bytes.tga", false},
                                         DamagedImage{"no_image.bin", true}),
                         [](const testing::TestParamInfo<DamagedImage>& info) {
                             // Test names accept only letters, digits and underscores, so
                             // jpeg_without_end.jpg becomes jpeg_without_end_jpg.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The bound on one image's pixels counts width x height, whatever the shape.
struct PixelBound
{
    // The case's test name, the image's size in pixels, and whether a bound of 1000 lets it load.
    const char* name;
    int width, height;
    bool loads;
};

class TexturePixelBound : public TextureTest, public testing::WithParamInterface<PixelBound>
{
};

TEST_P(TexturePixelBound, RefusesMorePixelsThanTheManagerAllows)
{
    const PixelBound& c = GetParam();
    // With the bound set to 1000: 40 x 25 = 1000 loads, so the bound is inclusive, while 40 x 26 =
    // 1040 is refused. 1000 x 1 loads and 1 x 1001 is refused, so only the product counts, not
    // either side.
    textures().setMaxImagePixels(1000);
    writeImage("image.png", c.width, c.height, 4, quarters(c.width, c.height));
    // Clears the lines from writing the image, so only the load's lines are checked.
    log->lines.clear();
    const BasicResourceHandle<Texture> texture = load("image.png");
    EXPECT_EQ(static_cast<bool>(texture), c.loads);
    if (c.loads) {
        EXPECT_TRUE(log->messages(LogLevel::ERROR).empty());
        EXPECT_EQ(texture->getSize(), Vec2i(c.width, c.height));
    } else {
        // The refusal names the size as width x height, in that order.
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(log->messages(LogLevel::ERROR),
                  (std::vector<std::string>{"image.png: Bildinhalt konnte nicht geladen werden: " + size +
                                                " Pixel, erlaubt sind " + atMost + "1000",
                                            "Ressource image.png konnte nicht geladen werden"}));
        // Refused from the header: nothing was decoded.
        EXPECT_TRUE(log->messages(LogLevel::FINER).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TexturePixelBound,
                         testing::Values(PixelBound{"AtTheBound", 40, 25, true},
                                         PixelBound{"OneRowMore", 40, 26, false},
                                         PixelBound{"OneLongRow", 1000, 1, true},
                                         PixelBound{"OneLongColumnTooMany", 1, 1001, false}),
                         [](const testing::TestParamInfo<PixelBound>& info) {
                             return std::string(info.param.name);
                         });

// With no engine options, each bound equals its class's default constant.
TEST_F(TextureTest, TheBoundsOfWhatFilesMayCostAreEngineOptions)
{
    EXPECT_EQ(textures().getMaxImagePixels(), TextureManager::defaultMaxImagePixels);
    EXPECT_EQ(textures().getMaxLevelPixels(), TextureManager::defaultMaxLevelPixels);
    EXPECT_EQ(engine->getSoundManager().getMaxSampleBytes(), SoundManager::defaultMaxSampleBytes);

    // A background of 8192 x 4096 passes the default bound: its header is
    // judged, then its pixels (cut off here) are decoded.
    std::string wide = pngBytes(8, 8).substr(0, 33);
    // IHDR stores width and height as big-endian 32-bit numbers: 0x00002000 = 8192 and 0x00001000
    // = 4096, 33,554,432 pixels in all. Cutting at 33 bytes keeps the signature and the 25-byte
    // IHDR chunk but no pixel data.
    const char size[] = {0, 0, 0x20, 0, 0, 0, 0x10, 0};
    // Offset 16, 8 bytes: exactly the width and height fields.
    wide.replace(16, 8, size, 8);
    ASSERT_TRUE(test::writeFile("wide.png", wide));
    log->lines.clear();
    EXPECT_FALSE(load("wide.png"));
    // Only the first line is checked. The header passed the bound, and the missing pixels make it
    // unsupported.
    EXPECT_EQ(log->messages(LogLevel::ERROR).front(), std::string("wide.png: ") + unsupported);

    // Starts from options(), so the reopened engine keeps the fixture's log level.
    ParameterMap bounds = options();
    bounds.set<unsigned int>("Video.MaxImagePixels", 1000);
    bounds.set<unsigned int>("Video.MaxLevelPixels", 1500);
    bounds.set<unsigned int>("Audio.MaxSampleBytes", 4096);
    // The handler is dropped before reopen and built again on the new engine's logger.
    log.reset();
    // Stops the test if reopen itself failed an assertion.
    ASSERT_NO_FATAL_FAILURE(reopen(bounds));
    log = std::make_unique<RecordingHandler>(engine->getLogger());
    // The Video and Audio engine options reach the texture and sound managers' bounds.
    EXPECT_EQ(textures().getMaxImagePixels(), 1000u);
    EXPECT_EQ(textures().getMaxLevelPixels(), 1500u);
    EXPECT_EQ(engine->getSoundManager().getMaxSampleBytes(), 4096u);
    // Now 33,554,432 pixels exceed 1000, so the same file is refused from its header alone.
    EXPECT_FALSE(load("wide.png"));
    EXPECT_EQ(log->messages(LogLevel::ERROR).front(),
              "wide.png: Bildinhalt konnte nicht geladen werden: 8192x4096 Pixel, erlaubt sind " + atMost +
                  "1000");
}

TEST_F(TextureTest, WhileALevelBudgetLivesItsImagesCountAgainstOneTotal)
{
    // A level total of 1000 pixels, so exactly two of the 500-pixel images fit.
    textures().setMaxLevelPixels(1000);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        writeImage(name, 20, 25, 4, quarters(20, 25)); // 500 pixels each
    writeImage("dot.png", 1, 1, 4, quarters(1, 1));
    // Builds the two expected lines for a refused image: its size, the pixels the level already
    // counts, and the shared bound.
    const auto refusal = [](const std::string& file, const std::string& size, int counted) {
        return std::vector<std::string>{file + ": Bildinhalt konnte nicht geladen werden: " + size +
                                            " Pixel zu den " + std::to_string(counted) +
                                            " des Levels, erlaubt sind zusammen " + atMost + "1000",
                                        "Ressource " + file + " konnte nicht geladen werden"};
    };

    // Outside a budget nothing is counted.
    BasicResourceHandle<Texture> a = load("a.png");
    // Loaded while no budget lives, so these 500 pixels are not counted.
    ASSERT_TRUE(a);
    {
        // Counting runs for as long as this object lives, and its scope ends the budget.
        const TextureManager::LevelBudget budget(textures());
        // Shared with the load before: nothing is decoded, nothing counted.
        EXPECT_EQ(load("a.png"), a);
        // b and c add 500 each, bringing the level to exactly 1000.
        const BasicResourceHandle<Texture> b = load("b.png");
        const BasicResourceHandle<Texture> c = load("c.png");
        EXPECT_TRUE(b);
        EXPECT_TRUE(c);
        log->lines.clear();
        // d would make 1500 and dot would make 1001, so both are refused. A refused image adds
        // nothing: the expected lines name 1000 counted for each.
        EXPECT_FALSE(load("d.png"));
        EXPECT_FALSE(load("dot.png"));
        const std::vector<std::string> both = [&] {
            std::vector<std::string> lines = refusal("d.png", "20x25", 1000);
            const std::vector<std::string> dot = refusal("dot.png", "1x1", 1000);
            lines.insert(lines.end(), dot.begin(), dot.end());
            return lines;
        }();
        EXPECT_EQ(log->messages(LogLevel::ERROR), both);
        // The same image with other options is decoded again and counted.
        ParameterMap noMipMaps;
        noMipMaps.set<bool>("UseMIPMapping", false);
        // The other options make a fresh 500-pixel decode, which is over the total even though a
        // is already held.
        EXPECT_FALSE(load("a.png", noMipMaps));
    }
    // A new budget starts from nothing; without one the total does not apply.
    EXPECT_TRUE(load("d.png"));
    {
        // A second budget counts from zero, so dot's single pixel fits.
        const TextureManager::LevelBudget budget(textures());
        EXPECT_TRUE(load("dot.png"));
    }
}

// Images that OpenGL does not take at their size, with the largest side that
// the loader believes the card to have lowered, and at the card's own limit:
// they load, scaled down, and are drawn as a whole.
struct OverSized
{
    // The case's test name, the largest texture side to set on the manager, and whether to load
    // with mipmapping.
    const char* name;
    unsigned maxSide; // 0: the card's own
    bool mipMapping;
};

class TextureOverSized : public TextureTest, public testing::WithParamInterface<OverSized>
{
};

TEST_P(TextureOverSized, IsScaledDownToFitAndDrawnWhole)
{
    const OverSized& c = GetParam();
    GLint card = 0;
    // The largest side the card reports. It must be positive for the case to mean anything.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &card);
    ASSERT_GT(card, 0);
    // 0 selects the card's own limit, which getMaxTextureSide then reports.
    textures().setMaxTextureSide(c.maxSide);
    const unsigned side = c.maxSide != 0 ? c.maxSide : static_cast<unsigned>(card);
    EXPECT_EQ(textures().getMaxTextureSide(), side);
    // One texel taller than the side: halving both sides once fits it.
    // Eight columns keep four, two of each colour. (Tall, not wide: SDL 1.2
    // makes no surface whose rows take 64 KiB or more.)
    const int width = 8, height = static_cast<int>(side) + 1;
    // With a side of 64 the image is 8 x 65. Halving once gives 4 x 32, using integer halves,
    // which fits 64.
    writeImage("tall.png", width, height, 4, quarters(width, height));
    ParameterMap options;
    options.set<bool>("UseMIPMapping", c.mipMapping);
    const BasicResourceHandle<Texture> texture = load("tall.png", options);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(log->messages(LogLevel::ERROR).empty());
    // The texture still counts in the image's own texels.
    EXPECT_EQ(texture->getSize(), Vec2i(width, height));
    // Binds the texture so the stored size of level 0 can be read back from GL_TEXTURE_2D.
    video().setTexture(texture, true);
    GLint levelWidth = 0, levelHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &levelWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &levelHeight);
    // The stored level is non-empty, no taller than the side, and no wider than the image.
    EXPECT_GT(levelHeight, 0);
    EXPECT_LE(static_cast<unsigned>(levelHeight), side);
    EXPECT_LE(levelWidth, width);
    // The exact halving is checked only without mipmapping. With it, only the bounds above are
    // checked.
    if (!c.mipMapping) {
        EXPECT_EQ(levelHeight, height / 2);
        EXPECT_EQ(levelWidth, width / 2);
    }

    video().clear(Vec3f(0, 0, 0));
    // The whole image on screen x 0..200, y 50..110.
    draw(texture, Vec2i(0, 0), Vec2i(width, height), Vec2f(-60, -40), Vec2f(200, 60));
    // On screen the image spans x 0..200 and y 50..110, so its quarter borders lie at x 100 and y
    // 80.
    const test::Frame& frame = grab();
    // Probes at x 30 or 170 and y 60 or 100 sit well inside one quarter each, clear of filtering
    // across the borders.
    EXPECT_TRUE(pixelIs(frame, 30, 60, red));
    EXPECT_TRUE(pixelIs(frame, 170, 60, green));
    EXPECT_TRUE(pixelIs(frame, 30, 100, blue));
    EXPECT_TRUE(pixelIs(frame, 170, 100, yellow));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureOverSized,
                         testing::Values(OverSized{"Side64", 64, false},
                                         OverSized{"Side64MipMapped", 64, true},
                                         OverSized{"TheCardsOwnSide", 0, false}),
                         [](const testing::TestParamInfo<OverSized>& info) {
                             return std::string(info.param.name);
                         });

struct GoodImage
{
    // Fixture file, its size, the loader name expected in the detail line, and the alpha expected
    // in every probed texel.
    const char* file;
    int width, height;
    const char* loader;
    int alpha;
};

class TextureGoodImage : public TextureTest, public testing::WithParamInterface<GoodImage>
{
};

TEST_P(TextureGoodImage, HoldsItsFourQuarters)
{
    const GoodImage& c = GetParam();
    const std::string file = test::sourceDir() + "/tests/fixtures/images/" + c.file;
    const BasicResourceHandle<Texture> texture = load(file);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getSize(), Vec2i(c.width, c.height));
    // Exactly one detail line per load, in the form "file: WxH (loader)".
    EXPECT_EQ(log->messages(LogLevel::FINER),
              std::vector<std::string>{file + ": " + std::to_string(c.width) + "x" +
                                       std::to_string(c.height) + " (" + c.loader + ")"});
    const std::vector<Vec4i> held = texels(texture);
    // Well inside the quarters; the JPEG has a little grain.
    const int left = c.width / 8, right = c.width * 7 / 8, top = c.height / 4, bottom = c.height * 3 / 4;
    const struct
    {
        int x, y;
        Vec3i colour;
    } probes[] = {{left, top, red}, {right, top, green}, {left, bottom, blue}, {right, bottom, yellow}};
    for (const auto& probe : probes) {
        // Row-major index into texels(), whose row 0 is the top.
        const Vec4i texel = held[probe.y * c.width + probe.x];
        // A tolerance of 16 per colour channel absorbs the JPEG's grain.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(texel[channel], probe.colour[channel], 16)
                << probe.x << ", " << probe.y << " channel " << channel;
        // Alpha must match exactly. The run-length TGA fixture carries 128.
        EXPECT_EQ(texel[3], c.alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TextureGoodImage,
    testing::Values(GoodImage{"quarters.jpg", 128, 64, "JPG Image Loader based on libjpeg", 255},
                    GoodImage{"quarters.tga", 32, 16, "TGA Image loader (builtin)", 255},
                    GoodImage{"quarters_rle.tga", 32, 16, "TGA Image loader (builtin)", 128}),
    [](const testing::TestParamInfo<GoodImage>& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

struct FourColours
{
    // The case's test name, the channels to write, and whether to load with mipmapping.
    const char* name;
    int channels;
    bool mipMapping;
};

class TextureFourColours : public TextureTest, public testing::WithParamInterface<FourColours>
{
};

TEST_P(TextureFourColours, ComeOutInTheRightCorners)
{
    const FourColours& c = GetParam();
    // Not a power of two in either direction: the image keeps its own size.
    std::filesystem::create_directory("images");
    writeImage("images/quarters.png", 100, 30, c.channels, quarters(100, 30));
    ParameterMap options;
    options.set<bool>("UseMIPMapping", c.mipMapping);
    const BasicResourceHandle<Texture> texture = load("images\\quarters.png", options);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Vec2i(100, 30));

    // Binding sets a texture matrix that scales texel coordinates down to 0..1: 1/100 = 0.01
    // across and 1/30 down, with 1 on the last two diagonal entries.
    video().setTexture(texture);
    GLfloat matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 0.01f);
    EXPECT_FLOAT_EQ(matrix[5], 1.0f / 30);
    EXPECT_FLOAT_EQ(matrix[10], 1);
    EXPECT_FLOAT_EQ(matrix[15], 1);

    // Black background, so any pixel outside the drawn rectangles reads as black.
    video().clear(Vec3f(0, 0, 0));
    // The whole texel rectangle at twice its size around (-60, -40): on
    // screen x 0..200, y 50..110.
    draw(texture, Vec2i(0, 0), Vec2i(100, 30), Vec2f(-60, -40), Vec2f(200, 60));
    // The bottom right quarter alone, at (90, 60), 40 x 40.
    draw(texture, Vec2i(50, 15), Vec2i(50, 15), Vec2f(90, 60), Vec2f(40, 40));
    const test::Frame& frame = grab();

    // The quarter centres on screen: x 50 and 150, y 65 and 95.
    EXPECT_TRUE(pixelIs(frame, 50, 65, red));
    EXPECT_TRUE(pixelIs(frame, 150, 65, green));
    EXPECT_TRUE(pixelIs(frame, 50, 95, blue));
    EXPECT_TRUE(pixelIs(frame, 150, 95, yellow));
    // Well inside the corners, where no neighbouring quarter is filtered in.
    EXPECT_TRUE(pixelIs(frame, 8, 58, red));
    // These points lie 8 or 9 pixels inside the rectangle's corners.
    EXPECT_TRUE(pixelIs(frame, 191, 58, green));
    EXPECT_TRUE(pixelIs(frame, 8, 101, blue));
    EXPECT_TRUE(pixelIs(frame, 191, 101, yellow));
    // x 201 lies just right of the drawn rectangle and must stay black, so nothing spills past its
    // edge.
    EXPECT_TRUE(pixelIs(frame, 200 + 1, 80, Vec3i(0, 0, 0)));

    // Using the first draw's world-to-screen offset, world (-60, -40) to screen (100, 80), the
    // second draw's centre (90, 60) lands at (250, 180). Its rectangle spans 230..270 by 160..200,
    // and three points on its diagonal must be yellow.
    for (const auto& [x, y] : {std::pair{235, 165}, {250, 180}, {265, 195}})
        EXPECT_TRUE(pixelIs(frame, x, y, yellow));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureFourColours,
                         testing::Values(FourColours{"Rgba", 4, false}, FourColours{"Rgb", 3, false},
                                         FourColours{"RgbaMipMapped", 4, true}),
                         [](const testing::TestParamInfo<FourColours>& info) {
                             return std::string(info.param.name);
                         });

struct FontPage
{
    // The case's test name, the channels to write, whether the page is loaded for a bitmap font,
    // and whether its texels are expected to turn white.
    const char* name;
    int channels;
    bool forFont;
    bool becomesWhite;
};

class TextureFontPage : public TextureTest, public testing::WithParamInterface<FontPage>
{
};

TEST_P(TextureFontPage, ImagesWithoutAlphaBecomeWhiteWithRedAsOpacity)
{
    const FontPage& c = GetParam();
    // Every channel stays within a byte. The red channel, x * 16 + y, differs for each texel, so a
    // wrong alpha shows up. Pixel (15, 7) is (247, 80, 210, 115).
    const Pixel pixel = [](int x, int y) { return Vec4i(x * 16 + y, 200 - x * 8, y * 30, 100 + x); };
    writeImage("page.png", 16, 8, c.channels, pixel);
    ParameterMap options;
    options.set<bool>("UseForBitmapFont", c.forFont);
    const BasicResourceHandle<Texture> texture = load("page.png", options);
    ASSERT_TRUE(texture);

    const std::vector<Vec4i> held = texels(texture);
    ASSERT_EQ(held.size(), 16u * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const Vec4i source = pixel(x, y);
            // Only the RGB font page turns white, with red as alpha. The RGBA font page keeps its
            // colours and alpha, and a plain RGB page gets alpha 255.
            Vec4i expected = c.becomesWhite
                                 ? Vec4i(255, 255, 255, source[0])
                                 : Vec4i(source[0], source[1], source[2], c.channels == 4 ? source[3] : 255);
            EXPECT_EQ(held[y * 16 + x], expected) << "texel (" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextureFontPage,
    testing::Values(FontPage{"RgbForFont", 3, true, true}, FontPage{"RgbaForFont", 4, true, false},
                    FontPage{"RgbPlain", 3, false, false}, FontPage{"RgbaPlain", 4, false, false}),
    [](const testing::TestParamInfo<FontPage>& info) { return std::string(info.param.name); });

TEST_F(TextureTest, TheSameFileWithEqualOptionsIsLoadedOnce)
{
    test::linkDataDirectory();
    // Two loads of the same file with equal options.
    const BasicResourceHandle<Texture> first = load("data\\sprites.png");
    const BasicResourceHandle<Texture> second = load("data\\sprites.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // One texture behind both handles, counted twice.
    EXPECT_EQ(first->getRefCount(), 2u);
    EXPECT_EQ(first->getSize(), Vec2i(512, 1024));
    // One load line and one detail line despite two loads: the second only shares the first.
    EXPECT_EQ(log->messages(LogLevel::FINE),
              std::vector<std::string>{"Ressource data\\sprites.png wurde geladen"});
    EXPECT_EQ(log->messages(LogLevel::FINER),
              std::vector<std::string>{"data\\sprites.png: 512x1024 (PNG Image Loader based on libpng)"});

    // Other options make another texture, filed under the same name.
    ParameterMap noMipMaps;
    noMipMaps.set<bool>("UseMIPMapping", false);
    const BasicResourceHandle<Texture> third = load("data\\sprites.png", noMipMaps);
    ASSERT_TRUE(third);
    EXPECT_NE(third, first);
    // The map files both textures under one key, so it can hold two entries for the same name.
    EXPECT_EQ(textures().getResourcesMap().count("data\\sprites.png"), 2u);
}

TEST_F(TextureTest, LoadsJpeg)
{
    test::linkDataDirectory();
    const BasicResourceHandle<Texture> texture = load("data\\mainmenu1.jpg");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Vec2i(1024, 768));
    const std::vector<std::string> finer = log->messages(LogLevel::FINER);
    ASSERT_EQ(finer.size(), 1u);
    // rfind with position 0 checks only for a prefix, so the loader's name after the parenthesis
    // is not pinned.
    EXPECT_EQ(finer[0].rfind("data\\mainmenu1.jpg: 1024x768 (", 0), 0u) << finer[0];
}

TEST_F(TextureTest, LoadingLeavesTheBoundTextureAndTheMatrixModeAsTheyWere)
{
    writeImage("small.png", 4, 4, 4, quarters(4, 4));
    GLuint mine = 0;
    // An own texture and a non-default matrix mode are set first, so a loader that only reset them
    // to defaults would be caught.
    glGenTextures(1, &mine);
    glBindTexture(GL_TEXTURE_2D, mine);
    glMatrixMode(GL_PROJECTION);
    // Both the mipmapped and the plain upload paths are checked, each followed by an empty
    // texture.
    for (const bool mipMapping : {false, true}) {
        ParameterMap options;
        options.set<bool>("UseMIPMapping", mipMapping);
        ASSERT_TRUE(load("small.png", options));
        ASSERT_TRUE(textures().createTexture(Vec2i(8, 8), GL_RGB));
        GLint bound = 0, mode = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(bound, static_cast<GLint>(mine)) << mipMapping;
        EXPECT_EQ(mode, GL_PROJECTION) << mipMapping;
    }
    // Restores the defaults and deletes the texture for later code.
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &mine);
}

// The minification filter and the levels that a texture has, as OpenGL
// holds them.
struct Filtering
{
    // Defaults of 0. Querying a level that does not exist reads a width of 0, so a non-mipmapped
    // texture keeps levelOneWidth at 0.
    GLint minFilter = 0;
    GLint levelOneWidth = 0;
};

TEST_F(TextureTest, MipMappingFollowsTheLoadOptionElseTheEngineDefault)
{
    writeImage("small.png", 16, 8, 4, quarters(16, 8));
    const auto filtering = [&](const BasicResourceHandle<Texture>& texture) {
        Filtering f;
        video().setTexture(texture, true);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &f.minFilter);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &f.levelOneWidth);
        // Unbinds, so no case leaves its texture bound for the next.
        video().setTexture(BasicResourceHandle<Texture>());
        return f;
    };
    struct Case
    {
        int engineDefault; // -1: not set
        int loadOption;    // -1: not set
        bool mipMapped;
    };
    // A set load option wins over the engine default in either direction, and with neither set the
    // texture is mipmapped.
    const Case cases[] = {
        {-1, -1, true}, {-1, 0, false}, {1, -1, true}, {0, -1, false}, {0, 1, true}, {1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.engineDefault) + " " + std::to_string(c.loadOption));
        ParameterMap engineOptions = options();
        if (c.engineDefault >= 0) engineOptions.set<bool>("Video.UseMIPMapping", c.engineDefault == 1);
        log.reset();
        // Reopening each time lets Video.UseMIPMapping take effect as the engine default.
        reopen(engineOptions);
        ParameterMap loadOptions;
        if (c.loadOption >= 0) loadOptions.set<bool>("UseMIPMapping", c.loadOption == 1);
        const BasicResourceHandle<Texture> texture = load("small.png", loadOptions);
        ASSERT_TRUE(texture);
        const Filtering f = filtering(texture);
        EXPECT_EQ(f.minFilter, c.mipMapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        // GLU builds the chain on a power of two: 16 x 8, then 8 x 4.
        EXPECT_EQ(f.levelOneWidth, c.mipMapped ? 8 : 0);
    }
}

TEST_F(TextureTest, ATextureThatGoesFreesItsOpenGLName)
{
    writeImage("small.png", 4, 4, 4, quarters(4, 4));
    GLint name = 0;
    {
        const BasicResourceHandle<Texture> texture = load("small.png");
        ASSERT_TRUE(texture);
        video().setTexture(texture);
        // The OpenGL name that setTexture bound.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        video().setTexture(BasicResourceHandle<Texture>());
    }
    // The name survives the last handle. It goes only when the engine ticks.
    ASSERT_TRUE(glIsTexture(name));
    engine->tick.emit(); // collection of what no handle holds
    EXPECT_FALSE(glIsTexture(name));
    // The collection also removes the texture from the manager.
    EXPECT_TRUE(textures().getResources().empty());
}

TEST_F(TextureTest, EmptyTexturesAreUniqueAndNamedInSequence)
{
    // Created empty rather than loaded, each with its own size and format.
    const BasicResourceHandle<Texture> first = textures().createTexture(Vec2i(64, 32), GL_RGB);
    const BasicResourceHandle<Texture> second = textures().createTexture(Vec2i(16, 16), GL_RGBA);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // A new texture is unique, held by one handle, and has the size asked for.
    EXPECT_TRUE(first->isUnique());
    EXPECT_EQ(first->getSize(), Vec2i(64, 32));
    EXPECT_EQ(first->getRefCount(), 1u);

    const std::string name = first->getFilename();
    ASSERT_EQ(name.rfind("Resource#", 0), 0u);
    // The number follows the 9 characters of "Resource#". The next texture made takes the next
    // number.
    const int number = std::stoi(name.substr(9));
    EXPECT_EQ(second->getFilename(), "Resource#" + std::to_string(number + 1));
    EXPECT_EQ(textures().getResourcesMap().count(name), 1u);

    // No "wurde geladen" for them; the size goes to the detail log.
    EXPECT_TRUE(log->messages(LogLevel::FINE).empty());
    // The detail line gives only the size, with no loader part.
    EXPECT_EQ(log->messages(LogLevel::FINER),
              (std::vector<std::string>{name + ": 64x32", second->getFilename() + ": 16x16"}));

    video().setTexture(first);
    GLint width = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 64);
    // Level 0 has the width and internal format that were asked for.
    EXPECT_EQ(format, GL_RGB);
    video().setTexture(BasicResourceHandle<Texture>());
}

} // namespace
