// What a level shows is bounded like its objects: particle emitters, floating
// texts and phone messages, held and made per tick, and the length of texts.
// Texts and messages past a tick's bound wait for the next ticks; past the
// bound held none is made, with one WARNING line a tick; a script that asks
// for millions gets the bound's worth. Before, every
// `explode` made two emitters whether or not the level had room for any
// debris, and texts of any length and number were drawn every frame.
#include <string>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "ParticleSystem.h"

namespace {

const std::string shown = R"(<Level name="Shown"><Background>backgrounds\cave.png</Background><Objects>
    <Object type="Player" id="player" x="0" y="-2"/></Objects></Level>)";

class ShownBoundsTest : public test::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        LevelLimits& limits = context->limits;
        limits.emitters = 120;
        limits.emittersPerTick = 50;
        limits.texts = 30;
        limits.textsPerTick = 10;
        limits.textLength = 16;
        limits.messages = 5;
        limits.messagesPerTick = 2;
        limits.messageLength = 32;
        loadText(shown, false);
        ASSERT_EQ(level->getError(), 0);
        ASSERT_NE(level->getParticleSystem(), nullptr);
    }

    std::size_t emitters() const { return level->getParticleSystem()->getNumEmitters(); }
    int warnings(const std::string& text) const { return log->count(LogLevel::WARNING, text); }
};

// Blasts without debris: every one asks for fire and smoke.
TEST_F(ShownBoundsTest, EmittersAreBoundedHeldAndPerTick)
{
    const std::size_t before = emitters();
    test::runLua(*level, "for i = 1, 10000 do player:explode(0, 0, 1, false, 0) end");
    EXPECT_EQ(emitters() - before, 50u);
    EXPECT_EQ(warnings("zu viele Partikel-Emitter"), 1);

    for (int round = 0; round < 5; ++round) {
        tick();
        test::runLua(*level, "for i = 1, 10000 do player:explode(0, 0, 1, false, 0) end");
        EXPECT_LE(emitters(), 120u);
    }
    EXPECT_EQ(emitters(), 120u) << "the emitters live longer than these ticks";
    EXPECT_EQ(warnings("zu viele Partikel-Emitter"), 6);
}

TEST_F(ShownBoundsTest, FloatingTextsAreBoundedInNumberAndLength)
{
    const std::string spam = "for i = 1, 1000 do level:addText(string.rep('x', 100000), Vec2r(0, 0), "
                             "Vec4r(1, 1, 1, 1), 1, 10) end";
    test::runLua(*level, spam);
    EXPECT_EQ(level->getFloatingTexts().size(), 10u);
    for (const FloatingText& text : level->getFloatingTexts())
        EXPECT_EQ(text.text, std::string(16, 'x'));
    EXPECT_EQ(warnings("zu viele schwebende Texte"), 1);
    EXPECT_EQ(warnings("Text l\xE4nger als 16 Zeichen"), 1);

    for (int round = 0; round < 5; ++round) {
        tick();
        test::runLua(*level, spam);
    }
    EXPECT_EQ(level->getFloatingTexts().size(), 30u);
    EXPECT_EQ(warnings("zu viele schwebende Texte"), 6);

    // A short text within the bounds is kept as it is.
    tick(1100);
    ASSERT_TRUE(level->getFloatingTexts().empty());
    test::runLua(*level, "level:addText('OK!', Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 1)");
    ASSERT_EQ(level->getFloatingTexts().size(), 1u);
    EXPECT_EQ(level->getFloatingTexts().front().text, "OK!");
}

// At the level's own bounds a long text is kept whole, as a message is; what
// the texts held cost to draw, their characters together, is bounded.
TEST_F(ShownBoundsTest, FloatingTextsAreBoundedByWhatTheyCostToDraw)
{
    context->limits = LevelLimits();
    loadText(shown, false);
    ASSERT_EQ(level->getError(), 0);
    test::runLua(*level, "level:addText(string.rep('y', 700), Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 10)");
    ASSERT_EQ(level->getFloatingTexts().size(), 1u);
    EXPECT_EQ(level->getFloatingTexts().front().text, std::string(700, 'y'));
    EXPECT_EQ(warnings("Text"), 0);

    // Texts of a message's length: as many as the characters held allow.
    tick();
    const LevelLimits& limits = context->limits;
    test::runLua(*level, "for i = 1, 50 do level:addText(string.rep('z', " + std::to_string(limits.textLength) +
                             "), Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 10) end");
    const std::size_t held = 700;
    std::size_t characters = 0;
    for (const FloatingText& text : level->getFloatingTexts())
        characters += text.text.size();
    EXPECT_LE(characters, limits.textCharacters);
    EXPECT_EQ(level->getFloatingTexts().size(), 1 + (limits.textCharacters - held) / limits.textLength);
    EXPECT_EQ(warnings("zu viele Zeichen in schwebenden Texten"), 1);
}

TEST_F(ShownBoundsTest, PhoneMessagesAreBoundedInNumberAndLength)
{
    const std::string spam =
        "for i = 1, 1000 do level:addSMS(string.rep('s', 100), string.rep('w ', 50000)) end";
    test::runLua(*level, spam);
    ASSERT_EQ(level->getPhoneMessages().size(), 2u);
    for (const PhoneMessage& message : level->getPhoneMessages()) {
        EXPECT_EQ(message.sender, std::string(32, 's'));
        EXPECT_LE(message.text.size(), 32u + 32u) << "cut before it is wrapped";
    }
    EXPECT_EQ(warnings("zu viele SMS"), 1);

    for (int round = 0; round < 5; ++round) {
        tick();
        test::runLua(*level, spam);
    }
    EXPECT_EQ(level->getPhoneMessages().size(), 5u);
    EXPECT_EQ(warnings("zu viele SMS"), 6);
}

// The bounds are the level's: a headless level keeps none of these at all.
TEST_F(ShownBoundsTest, AHeadlessLevelMakesNoneAndSaysNothing)
{
    loadText(shown, true);
    test::runLua(*level,
                 "for i = 1, 1000 do player:explode(0, 0, 1, false, 0); "
                 "level:addText('x', Vec2r(0, 0), Vec4r(1, 1, 1, 1), 1, 1); level:addSMS('a', 'b') end");
    EXPECT_TRUE(level->getFloatingTexts().empty());
    EXPECT_TRUE(level->getPhoneMessages().empty());
    EXPECT_EQ(warnings("zu viele"), 0);
}

} // namespace
