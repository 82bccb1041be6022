// What a level draws: its passes and drop shadows by the options, the debug
// views, floating score texts, phone messages, and the view that the tick
// keeps from the last render.
#include "LevelRenderTesting.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "ParticleStyle.h"
#include "ParticleSystem.h"

namespace {

using test::countPixels;
using test::Frame;
using test::LevelRenderTest;
using test::TestQuad;

Vec3i scaled(const Vec3i& colour, double factor)
{
    return Vec3i(static_cast<int>(std::lround(colour.x() * factor)),
                 static_cast<int>(std::lround(colour.y() * factor)),
                 static_cast<int>(std::lround(colour.z() * factor)));
}

TEST(FormatTime, MinutesSecondsAndHundredths)
{
    const std::pair<unsigned, const char*> cases[] = {
        {0, "00:00.00"},       {61234, "01:01.23"},    {59999, "00:59.99"},
        {3600000, "60:00.00"}, {6000000, "100:00.00"}, {4294967295u, "71582:47.29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.first), c.second) << c.first;
}

// The shadow pass as the options choose it, counted by pixel: a 1 x 1 quad
// at the origin, 100 pixels to the unit. Probe A lies right of the quad under
// every offset's shadow, B only under the (0.2, 0.1) offset's, C only under
// the (0.1, 0.2) offset's.
struct ShadowCase
{
    unsigned quality;
    int passes;
    double underAll, underB, underC; // factors of the background
};

class ShadowQuality : public LevelRenderTest, public testing::WithParamInterface<ShadowCase>
{
};

TEST_P(ShadowQuality, DrawsPassThreeOncePerOffset)
{
    const ShadowCase& c = GetParam();
    setShadowQuality(c.quality);
    load("plain.level");
    TestQuad* quad = level->spawn(new TestQuad(level.get(), "quad", Vec2f(0.0f, 0.0f), 1));
    ASSERT_NE(quad, nullptr);

    const Frame& frame = draw(3.2f);
    std::vector<int> expected = {0, 1, 2};
    expected.insert(expected.end(), c.passes, 3);
    expected.insert(expected.end(), {4, 5, 6, 7});
    EXPECT_EQ(quad->passes, expected);

    const Vec3i bg = test::plainBackground;
    EXPECT_TRUE(test::pixelIs(frame, 160, 120, Vec3i(255, 128, 0), 3));
    EXPECT_TRUE(test::pixelIs(frame, 215, 150, scaled(bg, c.underAll), 3));
    EXPECT_TRUE(test::pixelIs(frame, 227, 150, scaled(bg, c.underB), 3));
    EXPECT_TRUE(test::pixelIs(frame, 160, 188, scaled(bg, c.underC), 3));
    EXPECT_TRUE(test::pixelIs(frame, 300, 20, bg, 3));
}

INSTANTIATE_TEST_SUITE_P(Options, ShadowQuality,
                         testing::Values(ShadowCase{0, 0, 1, 1, 1}, ShadowCase{1, 1, 0.6, 1, 1},
                                         ShadowCase{2, 2, 0.75 * 0.75, 0.75, 0.75},
                                         ShadowCase{3, 3, 0.85 * 0.85 * 0.85, 0.85, 0.85},
                                         ShadowCase{4, 0, 1, 1, 1}),
                         [](const testing::TestParamInfo<ShadowCase>& info) {
                             return "Quality" + std::to_string(info.param.quality);
                         });

// Bit 0 outlines the tick's avoidance shapes in red, bit 1 adds pass 8.
TEST_F(LevelRenderTest, DebugFlagsAddShapesAndPassEight)
{
    load("plain.level");
    TestQuad* quad = level->spawn(new TestQuad(level.get(), "quad", Vec2f(0.0f, 0.0f), 1));
    ASSERT_NE(quad, nullptr);
    tick(1);
    ASSERT_EQ(level->getShapes().size(), 1u);

    // 10 pixels to the unit. The quad's box runs from x -3.5 to 2.5 and y
    // -3.5 to 3.5: its left edge is the column 125.
    // Half covered, as the line falls between two columns.
    auto red = [](const Vec4i& p) { return p.x() > p.y() + 50 && p.x() > p.z() + 40 && p.z() > 40; };
    for (unsigned flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        level->setDebugFlags(flags);
        quad->passes.clear();
        const Frame& frame = draw(32);
        const bool shapes = flags & 1, passEight = flags & 2;
        EXPECT_EQ(countPixels(frame, 122, 90, 129, 150, red) > 40, shapes);
        if (!shapes) {
            EXPECT_EQ(countPixels(frame, 0, 0, 320, 240, red), 0);
        }
        EXPECT_TRUE(test::pixelIs(frame, 160, 120, passEight ? Vec3i(0, 255, 0) : Vec3i(255, 128, 0), 3));
        std::vector<int> expected = {0, 1, 2, 4, 5, 6};
        if (passEight) expected.push_back(8);
        expected.push_back(7);
        EXPECT_EQ(quad->passes, expected);
    }
}

// A text rises 7.5 units per second against gravity, grows, stays opaque
// while more than a second of life is left, then fades and is gone.
TEST_F(LevelRenderTest, FloatingTextRisesAndFades)
{
    load("plain.level");
    level->addText("+100", Vec2f(0.0f, 5.0f), Vec4f(0.0f, 1.0f, 0.0f, 1.0f), 2, 1.5f);
    ASSERT_EQ(level->getFloatingTexts().size(), 1u);

    auto green = [](const Vec4i& p) { return p.y() > p.x() + 25 && p.y() > p.z() + 25; };
    struct Seen
    {
        int pixels;
        double centreY;
        int brightest;
    };
    auto look = [&]() {
        const Frame& frame = draw(48);
        Seen seen{0, 0, 0};
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (green(frame.at(x, y))) {
                    ++seen.pixels;
                    seen.centreY += y;
                    seen.brightest = std::max(seen.brightest, frame.at(x, y).y());
                }
        if (seen.pixels) seen.centreY /= seen.pixels;
        return seen;
    };

    const int ticksPerHalfSecond = static_cast<int>(std::lround(0.5f / tickLength()));
    const Seen start = look();
    ASSERT_GT(start.pixels, 20);
    EXPECT_GT(start.brightest, 245);

    tick(ticksPerHalfSecond);
    const FloatingText& text = level->getFloatingTexts().front();
    EXPECT_NEAR(text.position.y(), 5 - 7.5f * 0.5f, 0.01f);
    EXPECT_NEAR(text.scale, 2.25f, 0.001f);
    const Seen half = look();
    EXPECT_GT(half.brightest, 245) << "a second of life left: still opaque";
    // 320 pixels for 48 units: 7.5 units per second are 25 pixels in half a second.
    EXPECT_NEAR(start.centreY - half.centreY, 25, 3);

    tick(ticksPerHalfSecond * 3 / 2);
    // About a quarter of a second left: that share of the colour over the
    // background.
    const float a = level->getFloatingTexts().front().remainingLife;
    ASSERT_GT(a, 0.2f);
    ASSERT_LT(a, 0.3f);
    const Seen late = look();
    EXPECT_GT(late.pixels, 0);
    // Its brightest pixels lie where the shadow, a size larger, leaves the
    // background as it was.
    EXPECT_NEAR(late.brightest, a * 255 + (1 - a) * test::plainBackground.y(), 4);
    EXPECT_LT(late.centreY, half.centreY);

    tick(ticksPerHalfSecond);
    EXPECT_TRUE(level->getFloatingTexts().empty());
    EXPECT_EQ(look().pixels, 0);
}

// The penalties that are not shown one by one are collected into texts of
// 250; points cancel what is collected.
TEST_F(LevelRenderTest, ScoreTextsCollectSmallPenalties)
{
    load("plain.level");
    const Vec2f at(10.0f, -4.0f);
    level->addPlayerScore(-100, at, false);
    level->addPlayerScore(-100, at, false);
    EXPECT_TRUE(level->getFloatingTexts().empty());
    EXPECT_EQ(level->getPendingPenalty(), 200);

    level->addPlayerScore(-100, at, false);
    ASSERT_EQ(level->getFloatingTexts().size(), 1u);
    EXPECT_EQ(level->getPendingPenalty(), 50);
    const FloatingText& penalty = level->getFloatingTexts().back();
    EXPECT_EQ(penalty.text, "-250");
    EXPECT_GE(penalty.colour.r(), 0.75f);
    EXPECT_LE(penalty.colour.g(), 0.25f);
    EXPECT_LE((penalty.position - at).length(), 3.0001f);
    EXPECT_FLOAT_EQ(penalty.remainingLife, 1.5f);
    EXPECT_GE(penalty.scale, 1 + 300 * 0.00075f - 1e-5f);
    EXPECT_LE(penalty.scale, 1.25f + 300 * 0.00075f + 1e-5f);

    level->addPlayerScore(10, at, false);
    EXPECT_EQ(level->getPendingPenalty(), 0);
    ASSERT_EQ(level->getFloatingTexts().size(), 2u);
    const FloatingText& gain = level->getFloatingTexts().back();
    EXPECT_EQ(gain.text, "+10");
    EXPECT_LE(gain.colour.r(), 0.25f);
    EXPECT_GE(gain.colour.g(), 0.75f);

    level->addPlayerScore(-7000, at, true);
    ASSERT_EQ(level->getFloatingTexts().size(), 3u);
    EXPECT_EQ(level->getFloatingTexts().back().text, "-7000");
    EXPECT_GE(level->getFloatingTexts().back().scale, 1 + 5000 * 0.00075f - 1e-5f);
    EXPECT_LE(level->getFloatingTexts().back().scale, 1.25f + 5000 * 0.00075f + 1e-5f);

    // No text for nothing, for the script form without a position, for the
    // most negative score.
    level->addPlayerScore(0, at, true);
    level->addPlayerScore(50, Vec2f(FLT_MAX, FLT_MAX), true);
    EXPECT_EQ(level->getFloatingTexts().size(), 3u);
    level->addPlayerScore(INT_MIN, at, true);
    EXPECT_EQ(level->getFloatingTexts().back().text, "-2147483648");

    load("timeattack.level");
    level->addPlayerScore(500, at, true);
    EXPECT_TRUE(level->getFloatingTexts().empty());
}

// Pages of at most six lines, six seconds each and three more for the whole.
TEST_F(LevelRenderTest, PhoneMessagesArePaged)
{
    load("plain.level");
    struct Case
    {
        const char* text;
        std::vector<unsigned> pageStarts;
        float duration;
    } cases[] = {
        {"Hallo", {0}, 9},
        {"l1\nl2\nl3\nl4\nl5\nl6\n", {0}, 9}, // the final line feed ends no line
        {"l1\nl2\nl3\nl4\nl5\nl6\nl7", {0, 18}, 15},
        {"l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nla\nlb\nlc\nld", {0, 18, 36}, 21},
    };
    for (const Case& c : cases) {
        level->addSMS("Boss", c.text);
        const PhoneMessage& message = level->getPhoneMessages().back();
        EXPECT_EQ(message.pageStarts, c.pageStarts) << c.text;
        EXPECT_FLOAT_EQ(message.duration, c.duration) << c.text;
        EXPECT_EQ(message.sender, "Boss");
    }

    // Long texts are wrapped to the phone's screen.
    level->addSMS("Boss", std::string(40, 'x') + " " + std::string(40, 'y'));
    EXPECT_EQ(level->getPhoneMessages().back().text, std::string(40, 'x') + "\n" + std::string(40, 'y'));
}

// The phone slides in from the bottom left, shows its pages with a blink at
// each change, slides out again, and the next message follows.
TEST_F(LevelRenderTest, PhoneSlidesInAndOut)
{
    load("plain.level");
    level->addSMS("Boss", "Zeile1\nZeile2\nZeile3\nZeile4\nZeile5\nZeile6\nEnde");
    level->addSMS("Chef", "Noch was");
    EXPECT_EQ(level->getPhoneClock(), -1);
    tick(1);
    ASSERT_EQ(level->getPhoneClock(), 0);

    auto lit = [](const Vec4i& p) { return p.x() + p.y() + p.z() > 30; };
    const int perSecond = static_cast<int>(std::lround(1 / tickLength()));
    int clockTicks = 0;
    auto at = [&](float seconds) {
        const int target = static_cast<int>(std::lround(seconds * perSecond));
        tick(target - clockTicks);
        clockTicks = target;
        return drawOverlay();
    };

    const int hidden = countPixels(at(0), 0, 0, 320, 240, lit);
    const int sliding = countPixels(at(0.5f), 0, 0, 320, 240, lit);
    const Frame& shown = at(1.5f);
    const int resting = countPixels(shown, 0, 0, 320, 240, lit);
    EXPECT_EQ(hidden, 0);
    EXPECT_GT(sliding, resting / 10);
    EXPECT_LT(sliding, resting * 9 / 10);
    // At rest the phone fills the bottom left: x -24 to -14.4, y 2.5 on.
    EXPECT_GT(resting, 45 * 95);
    EXPECT_EQ(countPixels(shown, 70, 0, 320, 240, lit), 0);
    EXPECT_EQ(countPixels(shown, 0, 0, 320, 130, lit), 0);

    // The screen's text: the first page's six lines, nothing for a moment
    // after the page turns at 8 s, then the one line of the second page.
    // Counted as the pixels that differ from the blink's frame.
    const Frame firstPage = at(7.9f);
    const Frame blink = at(8.1f);
    const Frame secondPage = at(8.5f);
    auto textPixels = [&](const Frame& page) {
        int count = 0;
        for (int y = 177; y < 214; ++y)
            for (int x = 13; x < 53; ++x)
                if (page.at(x, y) != blink.at(x, y)) ++count;
        return count;
    };
    EXPECT_GT(textPixels(secondPage), 3);
    EXPECT_GT(textPixels(firstPage), textPixels(secondPage) * 3) << textPixels(secondPage);

    const int leaving = countPixels(at(14.5f), 0, 0, 320, 240, lit);
    EXPECT_NEAR(leaving, sliding, resting / 20) << "out the way it came in";

    at(15.05f);
    ASSERT_EQ(level->getPhoneMessages().size(), 1u);
    EXPECT_EQ(level->getPhoneMessages().front().sender, "Chef");
    EXPECT_GE(level->getPhoneClock(), 0);
    EXPECT_LT(level->getPhoneClock(), 0.05f);
}

// The tick turns window pixels into world points through the view of the
// last render, whatever projection GL holds since.
TEST_F(LevelRenderTest, ScreenToWorldUsesTheLastRender)
{
    load("plain.level");
    Vec2f world(7.0f, 7.0f);
    EXPECT_FALSE(level->screenToWorld(Vec2i(0, 0), world));

    draw(3.2f);
    level->renderOverlay(); // another projection
    const std::pair<Vec2i, Vec2f> cases[] = {
        {Vec2i(160, 120), Vec2f(0.0f, 0.0f)},
        {Vec2i(260, 120), Vec2f(1.0f, 0.0f)},
        {Vec2i(160, 220), Vec2f(0.0f, 1.0f)},
        {Vec2i(0, 0), Vec2f(-1.6f, -1.2f)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(level->screenToWorld(c.first, world));
        EXPECT_NEAR(world.x(), c.second.x(), 0.02f) << c.first.x() << ", " << c.first.y();
        EXPECT_NEAR(world.y(), c.second.y(), 0.02f) << c.first.x() << ", " << c.first.y();
    }

    level->setCameraPosition(Vec2f(10.0f, 0.0f));
    level->setCameraZoom(2);
    video().setupProjection(Vec2f(-1.6f, -1.2f), Vec2f(1.6f, 1.2f));
    level->render();
    ASSERT_TRUE(level->screenToWorld(Vec2i(260, 120), world));
    EXPECT_NEAR(world.x(), 10.5f, 0.02f);
}

// Headless levels keep no texts and messages and draw nothing, but register
// the particle styles all the same.
TEST_F(LevelRenderTest, HeadlessLevelShowsNothing)
{
    load("plain.level", true);
    level->addText("x", Vec2f(0.0f, 0.0f), Vec4f(1.0f, 1.0f, 1.0f, 1.0f), 1, 1);
    level->addSMS("a", "b");
    EXPECT_TRUE(level->getFloatingTexts().empty());
    EXPECT_TRUE(level->getPhoneMessages().empty());
    const Frame& frame = draw(32);
    EXPECT_EQ(countPixels(frame, 0, 0, 320, 240, [](const Vec4i& p) { return p.x() + p.y() + p.z() > 0; }),
              0);
    for (unsigned id = 1; id <= 9; ++id)
        EXPECT_EQ(level->getParticleSystem()->registerParticleStyle(id, ParticleStyle()), 1) << id;
    EXPECT_EQ(level->getParticleSystem()->registerParticleStyle(10, ParticleStyle()), 0);
}

// The fixture level with everything at once; its frame is kept as the
// picture of what a level looks like.
TEST_F(LevelRenderTest, Showcase)
{
    setShadowQuality(3);
    load("showcase.level");
    ASSERT_NE(level->getObject("floor"), nullptr) << "the wall of the fixture";
    TestQuad* quad = level->spawn(new TestQuad(level.get(), "quad", Vec2f(0.0f, 0.0f), 4));
    ASSERT_NE(quad, nullptr);
    level->addSMS("Boss", "Willkommen!");
    tick(60);
    level->addText("+250", Vec2f(0.0f, -4.0f), Vec4f(0.1f, 1.0f, 0.1f, 1.0f), 2, 1.5f);

    // 20 pixels to the unit.
    const Frame withWall = draw(16, true);
    test::saveFrame(withWall, "LevelRender.Showcase");
    level->getObject("floor")->setVisible(false);
    const Frame withoutWall = draw(16, true);
    level->getObject("floor")->setVisible(true);
    setShadowQuality(0);
    const Frame withoutShadows = draw(16, true);

    // The wall runs from y 3 to 5 (pixels 180 to 220) across the window.
    int wallPixels = 0;
    for (int y = 184; y < 216; ++y)
        for (int x = 80; x < 240; ++x)
            if (withWall.at(x, y) != withoutWall.at(x, y)) ++wallPixels;
    EXPECT_GT(wallPixels, 160 * 32 / 2);

    // Right of the quad (pixels 120 to 200) the three shadows overlap for a
    // tenth of a unit.
    const Vec4i shaded = withWall.at(201, 140), plain = withoutShadows.at(201, 140);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(shaded[i], plain[i] * 0.85 * 0.85 * 0.85, 4) << i;

    // The text above the quad.
    auto green = [](const Vec4i& p) { return p.y() > 200 && p.x() < 100 && p.z() < 100; };
    EXPECT_GT(countPixels(withWall, 100, 10, 220, 75, green), 20);
}

} // namespace
