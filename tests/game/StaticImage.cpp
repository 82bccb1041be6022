// Static images: their size from the level file and their picture, what is
// refused, and in which pass they are drawn.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelRenderTesting.h"
#include "LevelTesting.h"

#include "Obj_StaticImage.h"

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
    float width, height; // 0: refused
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
    if (c.width == 0) {
        EXPECT_EQ(img, nullptr);
        EXPECT_TRUE(logged(LogLevel::ERROR, "Bild img"));
        return;
    }
    ASSERT_NE(img, nullptr);
    EXPECT_FLOAT_EQ(img->getSize().x(), c.width);
    EXPECT_FLOAT_EQ(img->getSize().y(), c.height);
    EXPECT_FLOAT_EQ(img->getBoundingBoxMax().x(), c.width / 2);
    EXPECT_FLOAT_EQ(img->getBoundingBoxMin().y(), -c.height / 2);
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
        SizeCase{"NoWidthIsRefused", "", picture, 0, 0, nullptr},
        SizeCase{"OnlyAHeightIsRefused", "sizeY=\"3\"", picture, 0, 0, nullptr},
        SizeCase{"ZeroWidthIsRefused", "size=\"0\"", picture, 0, 0, nullptr},
        SizeCase{"NegativeWidthIsRefused", "size=\"-2\"", picture, 0, 0, nullptr},
        SizeCase{"NegativeHeightIsRefused", "size=\"4\" sizeY=\"-1\"", picture, 0, 0, nullptr}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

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
