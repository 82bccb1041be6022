// Static images: their size from the level file and their picture, what is
// refused, and in which pass they are drawn.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelRenderTesting.h"
#include "LevelTesting.h"

#include "Obj_StaticImage.h"
#include "TextureManager.h"

namespace {

// A red picture of 128 x 64 texels beside the fixture levels.
void writePicture()
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 128 * 64; ++i)
        pixels.insert(pixels.end(), {220, 30, 30, 255});
    ASSERT_TRUE(test::writePng("data/levels/render/image.png", 128, 64, pixels.data(), 4));
}

std::string imageLevel(const std::string& attributes, const std::string& image)
{
    return "<Level name=\"Images\" type=\"Standard\"><Background lookInLevelDir=\"1\">plain.png</Background>"
           "<Objects><Object type=\"StaticImage\" id=\"img\" x=\"0\" y=\"0\" " +
           attributes + ">" + image + "</Object></Objects></Level>";
}

const std::string picture = "<Image lookInLevelDir=\"1\">image.png</Image>";

class StaticImageTest : public test::LevelRenderTest
{
protected:
    void SetUp() override
    {
        LevelRenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        writePicture();
        log = std::make_unique<test::LevelLog>(engine->getLogger());
    }

    void TearDown() override
    {
        log.reset();
        LevelRenderTest::TearDown();
    }

    void loadImage(const std::string& attributes, const std::string& image, bool headless = false)
    {
        test::writeLevel("render/images.level", imageLevel(attributes, image));
        load("images.level", headless);
    }

    Obj_StaticImage* image() const { return dynamic_cast<Obj_StaticImage*>(level->getObject("img")); }

    bool logged(LogLevel at, const std::string& text) const { return log->contains(at, text); }

    std::unique_ptr<test::LevelLog> log;
};

struct SizeCase
{
    const char* name;
    const char* attributes;
    std::string image;
    float width, height;
    const char* warning; // a warning that must be logged, or null for none
};

class StaticImageSizeTest : public StaticImageTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(StaticImageSizeTest, SizeFollowsTheAttributesAndThePicture)
{
    const SizeCase& c = GetParam();
    loadImage(c.attributes, c.image);
    Obj_StaticImage* img = image();
    ASSERT_NE(img, nullptr);
    EXPECT_FALSE(logged(LogLevel::ERROR, "Bild img"));
    EXPECT_FLOAT_EQ(img->getSize().x(), c.width);
    EXPECT_FLOAT_EQ(img->getSize().y(), c.height);
    // A mirrored image covers the same box as its mirror image.
    EXPECT_FLOAT_EQ(img->getBoundingBoxMax().x(), std::fabs(c.width) / 2);
    EXPECT_FLOAT_EQ(img->getBoundingBoxMin().y(), -std::fabs(c.height) / 2);
    if (c.warning)
        EXPECT_TRUE(logged(LogLevel::WARNING, c.warning));
    else
        EXPECT_FALSE(logged(LogLevel::WARNING, "Bild img"));
    // Drawing it must work whatever it is made of.
    draw(16);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, StaticImageSizeTest,
    testing::Values(
        SizeCase{"WidthGivesTheHeight", "size=\"4\"", picture, 4, 2, nullptr},
        SizeCase{"SizeXReplacesTheWidth", "size=\"4\" sizeX=\"6\"", picture, 6, 2, nullptr},
        SizeCase{"SizeYReplacesTheHeight", "size=\"4\" sizeX=\"6\" sizeY=\"3\"", picture, 6, 3, nullptr},
        SizeCase{"SizeXAloneKeepsTheAspect", "sizeX=\"6\"", picture, 6, 3, nullptr},
        SizeCase{"TexelRectangle", "size=\"4\"",
                 "<Image lookInLevelDir=\"1\" u=\"16\" v=\"0\" sizeU=\"32\" sizeV=\"64\">image.png</Image>",
                 4, 8, nullptr},
        SizeCase{"MissingPictureIsSquare", "size=\"4\"", "<Image>nowhere.png</Image>", 4, 4, "fehlt"},
        SizeCase{"ZeroTexelWidthIsSquare", "size=\"4\"",
                 "<Image lookInLevelDir=\"1\" sizeU=\"0\">image.png</Image>", 4, 4, "quadratisch"},
        SizeCase{"NoPictureWithHeight", "size=\"4\" sizeY=\"1\"", "", 4, 1, nullptr},
        // 0 hides the image, a negative length mirrors it.
        SizeCase{"NoWidthIsZero", "", picture, 0, 0, nullptr},
        SizeCase{"OnlyAHeightHasNoWidth", "sizeY=\"3\"", picture, 0, 3, nullptr},
        SizeCase{"ZeroWidth", "size=\"0\"", picture, 0, 0, nullptr},
        SizeCase{"NegativeWidthMirrorsBoth", "size=\"-2\"", picture, -2, -1, nullptr},
        SizeCase{"NegativeHeightMirrorsTheHeight", "size=\"4\" sizeY=\"-1\"", picture, 4, -1, nullptr},
        SizeCase{"NegativeTexelWidthMirrorsTheHeight", "size=\"4\"",
                 "<Image lookInLevelDir=\"1\" sizeU=\"-32\" sizeV=\"64\">image.png</Image>", 4, -8, nullptr},
        // A length that is no number, or not finite, is read as none, with a
        // warning; any finite one is drawn (the image has no body).
        SizeCase{"NotANumberKeepsTheWidth", "size=\"wide\" sizeX=\"6\"", picture, 6, 3, "Bild img: size au"},
        SizeCase{"NaNWidthIsNone", "size=\"nan\"", picture, 0, 0, "Bild img: size au"},
        SizeCase{"HugeSizeXIsDrawn", "size=\"4\" sizeX=\"1e30\"", picture, 1e30f, 2, nullptr},
        SizeCase{"InfiniteSizeYIsNone", "size=\"4\" sizeY=\"-inf\"", picture, 4, 2, "Bild img: sizeY au"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// In a 16-unit wide view (20 pixels a unit) the image lies around pixel
// (160, 120): a mirrored one is drawn there, one of size 0 is not.
TEST_F(StaticImageTest, ZeroHidesAndNegativeMirrors)
{
    struct Case
    {
        const char* attributes;
        bool drawn;
    };
    for (const Case& c :
         {Case{"size=\"4\"", true}, Case{"size=\"-4\"", true}, Case{"size=\"4\" sizeY=\"-2\"", true},
          Case{"size=\"0\"", false}, Case{"size=\"4\" sizeY=\"0\"", false}, Case{"", false}}) {
        SCOPED_TRACE(c.attributes);
        loadImage(c.attributes, picture);
        ASSERT_NE(image(), nullptr);
        const test::Frame& frame = draw(16);
        if (c.drawn)
            EXPECT_TRUE(test::pixelIs(frame, 160, 120, Vec3i(220, 30, 30), 6));
        else
            EXPECT_TRUE(test::pixelIs(frame, 160, 120, test::plainBackground, 3));
    }
}

// A picture name that leaves "data\" is refused with one ERROR line, and
// the image is drawn untextured as one whose file is missing, although a
// picture lies where the name points.
TEST_F(StaticImageTest, PictureNamesThatLeaveDataAreRefused)
{
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
    ASSERT_TRUE(test::writePng("secret.png", 8, 8, pixels.data(), 4));
    for (const std::string& name : test::namesLeavingData("secret.png")) {
        SCOPED_TRACE(name);
        log->lines.clear();
        loadImage("size=\"4\"", "<Image>" + name + "</Image>");
        ASSERT_NE(image(), nullptr);
        EXPECT_FALSE(image()->getImage());
        EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), 1);
        EXPECT_EQ(log->count(LogLevel::ERROR, ""), 1) << "nothing else was tried";
        EXPECT_FALSE(logged(LogLevel::WARNING, "fehlt"));
        draw(1);
    }
}

// A name looked for in the level's folder may step back out of it as long
// as the file it opens lies inside "data\"; one that steps out of "data\"
// from there is refused.
TEST_F(StaticImageTest, LevelFolderNamesAreCheckedWhereTheyOpen)
{
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
    ASSERT_TRUE(test::writePng("secret.png", 8, 8, pixels.data(), 4));
    struct Case
    {
        const char* name;
        bool loaded;
    };
    for (const Case& c :
         {Case{"..\\render\\image.png", true}, Case{"..\\..\\levels\\render\\image.png", true},
          Case{"../render/image.png", true}, Case{"..\\..\\..\\secret.png", false}}) {
        SCOPED_TRACE(c.name);
        log->lines.clear();
        loadImage("size=\"4\"", std::string("<Image lookInLevelDir=\"1\">") + c.name + "</Image>");
        ASSERT_NE(image(), nullptr);
        EXPECT_EQ(static_cast<bool>(image()->getImage()), c.loaded);
        EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), c.loaded ? 0 : 1);
    }
}

TEST_F(StaticImageTest, AHeadlessLevelLoadsNoPicture)
{
    loadImage("size=\"4\"", picture, true);
    ASSERT_NE(image(), nullptr);
    EXPECT_FALSE(image()->getImage());
    EXPECT_FLOAT_EQ(image()->getSize().y(), 4);
    EXPECT_FALSE(logged(LogLevel::WARNING, "Bild img"));
}

// In a 16-unit wide view (20 pixels a unit) the 4 x 2 image covers pixels
// 120..200 x 100..140; the level's one drop shadow lies 0.15 units (3
// pixels) to the lower right.
TEST_F(StaticImageTest, OnlyAnImageWithShadowsCastsOne)
{
    setShadowQuality(1);
    for (bool shadows : {false, true}) {
        SCOPED_TRACE(shadows);
        loadImage(std::string("size=\"4\" drawShadows=\"") + (shadows ? "1" : "0") + "\"", picture);
        ASSERT_NE(image(), nullptr);
        EXPECT_EQ(image()->getDrawShadows(), shadows);
        const test::Frame& frame = draw(16);
        EXPECT_TRUE(test::pixelIs(frame, 160, 120, Vec3i(220, 30, 30), 6));
        const Vec4i beside = frame.at(201, 141);
        if (shadows)
            EXPECT_LT(beside[2], test::plainBackground.z() - 20);
        else
            EXPECT_TRUE(test::pixelIs(frame, 201, 141, test::plainBackground, 3));
    }
}

} // namespace

namespace {

const char* const cannotLoad = ": Bildinhalt konnte nicht geladen werden: ";
const char* const atMost = "h\xF6"
                           "chstens ";

// Three pictures of 50 x 20 texels, 1000 pixels each, under their own names.
std::string threePicturesLevel()
{
    std::string objects;
    for (const char* name : {"one", "two", "three"})
        objects += std::string("<Object type=\"StaticImage\" id=\"") + name +
                   "\" x=\"0\" y=\"0\" size=\"4\">" + "<Image lookInLevelDir=\"1\">" + name +
                   ".png</Image></Object>";
    return "<Level name=\"Images\" type=\"Standard\"><Background lookInLevelDir=\"1\">plain.png</Background>"
           "<Objects>" +
           objects + "</Objects></Level>";
}

} // namespace

// Every picture that a level decodes counts against one total of the texture
// manager: past it, the pictures that follow are refused with the texture's
// error, and the level plays on without them.
TEST_F(StaticImageTest, PicturesPastTheLevelsTotalAreRefused)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 50 * 20; ++i)
        pixels.insert(pixels.end(), {30, 30, 220, 255});
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(
            test::writePng(std::string("data/levels/render/") + name + ".png", 50, 20, pixels.data(), 4));
    // A level before, without these pictures: its sprite sheet, particles,
    // phone and styles are shared by the next level, which decodes only its
    // own three pictures.
    loadImage("size=\"4\"", picture);
    ASSERT_TRUE(level->isPlayable());

    engine->getTextureManager().setMaxLevelPixels(2500);
    log->lines.clear();
    test::writeLevel("render/three.level", threePicturesLevel());
    load("three.level", false);
    ASSERT_TRUE(level->isPlayable());
    const auto hasPicture = [&](const char* id) {
        auto* object = dynamic_cast<Obj_StaticImage*>(level->getObject(id));
        return object && object->getImage();
    };
    EXPECT_TRUE(hasPicture("one"));
    EXPECT_TRUE(hasPicture("two"));
    EXPECT_FALSE(hasPicture("three"));
    const std::string file = "data\\levels\\render\\three.png";
    EXPECT_TRUE(logged(LogLevel::ERROR, file + cannotLoad +
                                            "50x20 Pixel zu den 2000 des Levels, erlaubt sind zusammen " +
                                            atMost + "2500"));
    EXPECT_TRUE(logged(LogLevel::WARNING, "Bild three: " + file + " fehlt"));

    // The next level counts from nothing: the two pictures it shares with
    // the one before cost nothing, the third now fits.
    load("three.level", false);
    EXPECT_TRUE(hasPicture("three"));
}

// A 16384 x 16384 picture of one colour in 32 KiB, a gigabyte once decoded,
// refused from its header: as the background the level cannot be played, as
// a static image the level plays without it.
TEST_F(StaticImageTest, AnImageBombIsRefusedBeforeItIsDecoded)
{
    namespace fs = std::filesystem;
    fs::copy_file(test::sourceDir() + "/tests/fixtures/images/png_16384x16384_one_colour.png",
                  "data/levels/render/bomb.png");
    const std::string file = "data\\levels\\render\\bomb.png";
    const std::string refusal = file + cannotLoad + "16384x16384 Pixel, erlaubt sind " + atMost +
                                std::to_string(TextureManager::defaultMaxImagePixels);

    test::writeLevel("render/bomb.level",
                     "<Level><Background lookInLevelDir=\"1\">bomb.png</Background><Objects/></Level>");
    level.reset();
    level = std::make_unique<Level>(context.get(), "render\\bomb.level", false);
    EXPECT_EQ(level->getError(), Level::Presentation);
    EXPECT_TRUE(logged(LogLevel::ERROR, refusal));

    log->lines.clear();
    loadImage("size=\"4\"", "<Image lookInLevelDir=\"1\">bomb.png</Image>");
    ASSERT_TRUE(level->isPlayable());
    ASSERT_NE(image(), nullptr);
    EXPECT_FALSE(image()->getImage());
    EXPECT_TRUE(logged(LogLevel::ERROR, refusal));
}
