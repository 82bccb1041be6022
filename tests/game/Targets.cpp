// The level target, the checkpoints and the respawn at them, and the
// accelerator field.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "Audio.h"
#include "CollisionBits.h"
#include "Obj_Accelerator.h"
#include "Obj_Checkpoint.h"
#include "Obj_LevelTarget.h"
#include "Obj_Player.h"
#include "RandomGenerator.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Video.h"

namespace {

namespace fs = std::filesystem;

class TargetsTest : public test::LevelTest
{
protected:
    void loadFixture(const std::string& fixture, bool headless = true)
    {
        RandomGenerator::inst().seed(7);
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/targets/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        load(fixture, headless);
        ASSERT_TRUE(level->isPlayable()) << fixture;
    }
};

// Flying nose first into the target ends the run; touching it with the side
// leaves everything as it was.
TEST_F(TargetsTest, TargetEndsTheLevelOnANoseImpactOnly)
{
    loadFixture("target.level");
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(level->getObject("target"), nullptr);

    // Side first: the ship turned by 90 degrees slides sideways into it.
    ship->setAngle(1.5708f);
    ship->setVelocity(Vec2f(0.0f, -20.0f));
    for (int i = 0; i < 100 && ship->getAbsPosition().y() > -6; ++i)
        tick();
    tick(20);
    EXPECT_NE(level->getObject("target"), nullptr);
    EXPECT_EQ(ship->getScore(), 0);

    // Nose first (the nose points along local -y, angle 0 faces -y).
    ship->setPosition(Vec2f(0.0f, 0.0f));
    ship->setAngle(0);
    ship->setAngularVelocity(0);
    ship->setVelocity(Vec2f(0.0f, -20.0f));
    tick(100);
    EXPECT_EQ(level->getObject("target"), nullptr);
    // The fuel bonus (health is 0 when it counts); the ship ended its run
    // before the target blew up, so its 5000 points reach no ship.
    EXPECT_EQ(ship->getScore(), 2000);
    EXPECT_EQ(ship->getFuel(), 0);
}

TEST_F(TargetsTest, RespawnAtTheLastCheckpointHalvesTheScore)
{
    loadFixture("checkpoints.level");
    auto* low = dynamic_cast<Obj_Checkpoint*>(level->getObject("low"));
    auto* high = dynamic_cast<Obj_Checkpoint*>(level->getObject("high"));
    auto* negative = dynamic_cast<Obj_Checkpoint*>(level->getObject("negative"));
    ASSERT_TRUE(low && high && negative);
    // The number is unsigned: -1 is read as the largest one.
    EXPECT_EQ(negative->getNumber(), 0xFFFFFFFFu);
    EXPECT_FALSE(log->contains(LogLevel::ERROR, "negative"));
    EXPECT_EQ(level->getLastCheckpoint(), nullptr);

    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    for (Obj_Checkpoint* checkpoint : {high, low}) {
        ship->setPosition(checkpoint->getAbsPosition());
        tick();
        EXPECT_TRUE(checkpoint->isActivated());
    }
    EXPECT_EQ(level->getLastCheckpoint(), high);

    struct Case
    {
        int score, lost;
    };
    for (Case c : {Case{7, 4}, Case{0, 0}}) {
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        ship->setScore(c.score);
        // A revived ship is shielded for a while and takes no damage: the
        // shield goes first, as the in-game state's kill key does it.
        ship->setShield(0);
        ship->addHealth(-1e30f);
        tick();
        ASSERT_EQ(level->getPlayerShip(), nullptr);
        level->respawnPlayer(level->getLastCheckpoint());
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(ship->getScore(), c.score - c.lost);
        EXPECT_FLOAT_EQ(ship->getHealth(), 50);
        EXPECT_FLOAT_EQ(ship->getFuel(), 40);
        EXPECT_FLOAT_EQ(ship->getShield(), high->getShieldDuration());
        EXPECT_NEAR(ship->getAbsPosition().x(), 30, 1e-3);
        EXPECT_FALSE(level->isOver());
    }

    // Number -1 outranks every other, activated before it or after.
    ship->setPosition(negative->getAbsPosition());
    tick();
    ASSERT_TRUE(negative->isActivated());
    EXPECT_EQ(level->getLastCheckpoint(), negative);
}

// The number of a checkpoint in the level file: unsigned 32-bit, a negative
// one taken as its 32 bits; what lies outside both ranges, or is no number,
// is refused with a WARNING and the default 0 kept.
TEST_F(TargetsTest, CheckpointNumbersAreUnsigned)
{
    struct Case
    {
        const char* text;
        unsigned number;
        bool refused;
    };
    const Case cases[] = {
        {"7", 7, false},
        {"-1", 0xFFFFFFFFu, false},
        {"-2147483648", 0x80000000u, false},
        {"4294967295", 0xFFFFFFFFu, false},
        {"4294967296", 0, true},
        {"-2147483649", 0, true},
        {"ten", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log->lines.clear();
        loadText(std::string("<Level><Objects><Object type=\"Checkpoint\" id=\"cp\" number=\"") + c.text +
                 "\"/></Objects></Level>");
        auto* checkpoint = dynamic_cast<Obj_Checkpoint*>(level->getObject("cp"));
        ASSERT_NE(checkpoint, nullptr);
        EXPECT_EQ(checkpoint->getNumber(), c.number);
        EXPECT_EQ(log->contains(LogLevel::WARNING, "Checkpoint cp: number"), c.refused);
        EXPECT_FALSE(log->contains(LogLevel::ERROR, "cp"));
    }
}

TEST_F(TargetsTest, AcceleratorDrivesTowardItsTargetSpeedAndTakesAZeroRadius)
{
    loadFixture("accelerator.level");
    // A field of radius 0 is built; it touches nothing, so it pushes nothing.
    auto* flat = dynamic_cast<Obj_Accelerator*>(level->getObject("flat"));
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(log->contains(LogLevel::ERROR, "Radius"));

    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    level->setGravity(Vec2f(0.0f, 0.0f));
    auto* boost = dynamic_cast<Obj_Accelerator*>(level->getObject("boost"));
    ASSERT_NE(boost, nullptr);
    float before = 0;
    for (int i = 0; i < 30; ++i) {
        ship->setPosition(Vec2f(0.0f, 0.0f));
        tick();
        before = ship->getVelocity().y();
    }
    // Forward is -y: the ship speeds up toward -30.
    EXPECT_LT(before, -1);
    EXPECT_GT(before, -31);
    EXPECT_GT(boost->getGlow(), 0);

    for (int i = 0; i < 30; ++i) {
        ship->setPosition(Vec2f(50.0f, 0.0f));
        ship->setVelocity(Vec2f(0.0f, 0.0f));
        tick();
    }
    EXPECT_NEAR(ship->getVelocity().y(), 0, 0.5f);
    EXPECT_EQ(flat->getGlow(), 0);
}

// ---- the edge cases, in a level that is drawn and heard ----------------------

// A ball without gravity and friction that touches every field.
class Ball : public GameObject
{
public:
    Ball(Level* level, const Vec2f& position) : GameObject(level, nullptr, true, "ball")
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Object, CollisionBits::All);
        setMaterial("Metal");
        addSphere(Vec2f(0.0f, 0.0f), 0.5f);
        setMass(1);
        setGravityInfluence(false);
    }
    const char* getType() const override { return "TestBall"; }
};

bool sameColour(const Vec4i& a, const Vec4i& b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y()) + std::abs(a.z() - b.z()) < 30;
}

// Pixels of the rectangle that differ between the frames.
int changedPixels(const test::Frame& a, const test::Frame& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!sameColour(a.at(x, y), b.at(x, y))) ++n;
    return n;
}

class TargetCases;

const char* const checkpoint = "<Object type=\"Checkpoint\" id=\"low\" x=\"0\" y=\"0\" number=\"1\"/>";

struct TargetCase
{
    const char* name;
    void (TargetCases::*check)();
};

// Each case in a level that is not headless, with sound (OpenAL Soft's null
// output): the objects load their sounds and draw. Sounds are not advanced
// by anyone here, so a sound's instance count is the number it made.
class TargetCases : public TargetsTest, public testing::WithParamInterface<TargetCase>
{
protected:
    ParameterMap options() const override
    {
        ParameterMap result = TargetsTest::options();
        result.set<bool>("Audio.NoSound", false);
        return result;
    }

    void SetUp() override
    {
        TargetsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(engine->getAudio().createSoundGroup("SFX", nullptr), nullptr);
    }

    // A level on a plain background without gravity, holding the ship
    // (far off unless placed) and the objects; a level without a "target"
    // would be over at once and flash, so it gets one that is never seen.
    void open(const std::string& objects, const Vec2f& ship = Vec2f(200.0f, 200.0f))
    {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 16 * 16; ++i)
            pixels.insert(pixels.end(), {80, 110, 140});
        ASSERT_TRUE(test::writePng("data/levels/plain.png", 16, 16, pixels.data(), 3));
        RandomGenerator::inst().seed(7);
        loadText("<Level name=\"Cases\"><Background lookInLevelDir=\"1\">plain.png</Background><Objects>"
                 "<Object type=\"Player\" id=\"player\" x=\"" +
                     std::to_string(ship.x()) + "\" y=\"" + std::to_string(ship.y()) + "\"/>" + objects +
                     (objects.find("id=\"target\"") == std::string::npos
                          ? "<Object type=\"Dummy\" id=\"target\" x=\"300\" y=\"300\"/>"
                          : "") +
                     "</Objects></Level>",
                 false);
        ASSERT_TRUE(level->isPlayable());
        level->setGravity(Vec2f(0.0f, 0.0f));
        level->setCameraTracking(false);
    }

    BasicResourceHandle<Sound> sound(const char* file) { return engine->getSoundManager().get(file); }

    // 40 x 30 units around the centre, 8 pixels to the unit.
    test::Frame draw(const Vec2f& centre)
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        video().setupProjection(Vec2f(-20.0f, -15.0f), Vec2f(20.0f, 15.0f));
        level->setCameraPosition(centre);
        level->setCameraAngle(0);
        level->setCameraZoom(1);
        level->render();
        return grab();
    }

    // A ball held at the point for the ticks, its velocity left to the field.
    void hold(Ball& ball, const Vec2f& at, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            ball.setPosition(at);
            tick();
        }
    }

    int texts(const std::string& text) const
    {
        int n = 0;
        for (const FloatingText& t : level->getFloatingTexts())
            n += t.text == text;
        return n;
    }

public:
    // The shield keeps the ship's health for the finish bonus.
    void shieldedShipReachesTheTarget()
    {
        open("<Object type=\"LevelTarget\" id=\"target\" x=\"0\" y=\"-10\"/>", Vec2f(0.0f, 0.0f));
        Obj_Player* ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        ship->setShield(5);
        ship->setVelocity(Vec2f(0.0f, -20.0f));
        tick(100);
        EXPECT_EQ(level->getObject("target"), nullptr);
        // 20 per fuel unit and 40 per health point; the ship keeps its health
        // and flies on, so the target's 5000 points reach it.
        EXPECT_EQ(ship->getScore(), 100 * 20 + 100 * 40 + 5000);
        EXPECT_FALSE(ship->isDead());
        EXPECT_FLOAT_EQ(ship->getHealth(), 100);
        EXPECT_EQ(ship->getFuel(), 0);
    }

    // Forward is local -y: faster than the target speed, the field lets go.
    void acceleratorNeverSlowsAFasterObject()
    {
        open("<Object type=\"Accelerator\" id=\"boost\" radius=\"6\" targetSpeed=\"30\"/>");
        Ball* ball = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f)));
        ASSERT_NE(ball, nullptr);
        ball->setVelocity(Vec2f(0.0f, -60.0f));
        hold(*ball, Vec2f(0.0f, 0.0f), 30);
        EXPECT_GT(dynamic_cast<Obj_Accelerator*>(level->getObject("boost"))->getGlow(), 0.5f) << "touched";
        EXPECT_NEAR(ball->getVelocity().x(), 0, 1e-3);
        EXPECT_NEAR(ball->getVelocity().y(), -60, 1e-3);
    }

    void acceleratorOfStrengthZeroNeverPushes()
    {
        open("<Object type=\"Accelerator\" id=\"boost\" radius=\"6\" strength=\"0\"/>");
        Ball* ball = level->spawn(new Ball(level.get(), Vec2f(0.0f, 0.0f)));
        ASSERT_NE(ball, nullptr);
        hold(*ball, Vec2f(0.0f, 0.0f), 30);
        EXPECT_GT(dynamic_cast<Obj_Accelerator*>(level->getObject("boost"))->getGlow(), 0.5f) << "touched";
        EXPECT_EQ(ball->getVelocity().length(), 0);
    }

    // Once when the ball comes in, not once per tick in the field; again
    // when it comes back.
    void acceleratorSoundsOncePerNewTouch()
    {
        open("<Object type=\"Accelerator\" id=\"boost\" radius=\"6\"/>");
        BasicResourceHandle<Sound> whoosh = sound("data\\accelerator.ogg");
        ASSERT_TRUE(whoosh);
        Ball* ball = level->spawn(new Ball(level.get(), Vec2f(50.0f, 0.0f)));
        ASSERT_NE(ball, nullptr);
        tick();
        EXPECT_EQ(whoosh->getNumInstances(), 0u);
        hold(*ball, Vec2f(0.0f, 0.0f), 20);
        EXPECT_EQ(whoosh->getNumInstances(), 1u);
        hold(*ball, Vec2f(50.0f, 0.0f), 2);
        hold(*ball, Vec2f(0.0f, 0.0f), 20);
        EXPECT_EQ(whoosh->getNumInstances(), 2u);
    }

    // A second touch is the script hook's alone: the first activation time,
    // one "OK!", one sound.
    void checkpointTouchedTwice()
    {
        open(checkpoint);
        BasicResourceHandle<Sound> ding = sound("data\\checkpoint.ogg");
        ASSERT_TRUE(ding);
        auto* low = dynamic_cast<Obj_Checkpoint*>(level->getObject("low"));
        Obj_Player* ship = level->getPlayerShip();
        ASSERT_TRUE(low && ship);
        tick(10);
        ship->setPosition(low->getAbsPosition());
        tick();
        ASSERT_TRUE(low->isActivated());
        const float activated = low->getActivationTime();
        EXPECT_GT(activated, 0);
        EXPECT_EQ(texts("OK!"), 1);
        EXPECT_EQ(ding->getNumInstances(), 1u);

        ship->setPosition(Vec2f(100.0f, 100.0f));
        tick(50);
        ship->setPosition(low->getAbsPosition());
        tick();
        EXPECT_TRUE(low->isActivated());
        EXPECT_EQ(low->getActivationTime(), activated);
        EXPECT_EQ(texts("OK!"), 1);
        EXPECT_EQ(ding->getNumInstances(), 1u);
    }

    // The hum is silent until the first pulse, 0.25 s in; every 1.25 s it
    // swells and fades back toward a quarter at pitch 1.5.
    void targetPulsesAndTheJammerFollows()
    {
        open("<Object type=\"LevelTarget\" id=\"target\"/>");
        GameObject* target = level->getObject("target");
        ASSERT_NE(target, nullptr);
        SoundInstance* jammer = nullptr;
        for (Placeable* child : target->getChildren())
            if (auto* instance = dynamic_cast<SoundInstance*>(child)) jammer = instance;
        ASSERT_NE(jammer, nullptr) << "data\\jammer.ogg";
        BasicResourceHandle<Sound> hum = jammer->getSound();
        EXPECT_TRUE(jammer->isPlaying());
        EXPECT_EQ(jammer->getVolume(), 0);

        std::vector<int> pulses;
        float previous = jammer->getVolume();
        for (int i = 1; i <= 300; ++i) {
            tick();
            hum->update();
            ASSERT_TRUE(hum->isInstanceValid(jammer)) << i;
            const float volume = jammer->getVolume();
            if (volume > previous + 0.3f) {
                pulses.push_back(i);
                EXPECT_GE(jammer->getPitch(), 1.4f - 0.05f) << i;
            }
            if (!pulses.empty() && i == pulses.front() + 90) {
                EXPECT_LT(volume, 0.5f) << "fading";
                EXPECT_GE(volume, 0.25f - 1e-3f);
                EXPECT_NEAR(jammer->getPitch(), 1.5f, 0.05f);
            }
            previous = volume;
        }
        ASSERT_EQ(pulses.size(), 3u);
        EXPECT_NEAR(pulses[0], 25, 1);
        EXPECT_NEAR(pulses[1] - pulses[0], 125, 1);
        EXPECT_NEAR(pulses[2] - pulses[1], 125, 1);
    }

    // The glow grows around the target for a second and is gone for a
    // quarter; the target's own 4 x 4 units stay.
    void targetGlowIsDrawnOnlyWhileItPulses()
    {
        open("<Object type=\"LevelTarget\" id=\"target\"/>");
        // Past the level's fade-in, into the rest after the first pulse
        // (pulses start 0.25 s in and then every 1.25 s).
        tick(140);
        const test::Frame resting = draw(Vec2f(0.0f, 0.0f));
        tick(40); // flash about 0.3: the glow some 10 units wide
        const test::Frame glowing = draw(Vec2f(0.0f, 0.0f));
        tick(85); // past its second: resting again
        const test::Frame after = draw(Vec2f(0.0f, 0.0f));

        // The ring from 2.5 to 5 units round the centre (160, 120).
        auto ring = [](const test::Frame& a, const test::Frame& b) {
            int n = 0;
            for (int y = 80; y < 160; ++y)
                for (int x = 120; x < 200; ++x) {
                    const float r = std::hypot(x + 0.5f - 160, y + 0.5f - 120) / 8;
                    if (r > 2.5f && r < 5 && !sameColour(a.at(x, y), b.at(x, y))) ++n;
                }
            return n;
        };
        EXPECT_GT(ring(resting, glowing), 200);
        EXPECT_EQ(ring(resting, after), 0);
        EXPECT_EQ(changedPixels(resting, after, 0, 0, 320, 240), 0);
    }

    // The neon sign flickers on only once the checkpoint is active, then
    // again and again: a sound and a bright sign over the checkpoint's
    // upper part.
    void checkpointNeonFlickersOnlyOnceActive()
    {
        open(checkpoint);
        BasicResourceHandle<Sound> neon = sound("data\\neon2.ogg");
        ASSERT_TRUE(neon);
        auto* low = dynamic_cast<Obj_Checkpoint*>(level->getObject("low"));
        Obj_Player* ship = level->getPlayerShip();
        ASSERT_TRUE(low && ship);
        ship->setGravityInfluence(false);
        tick(100);
        EXPECT_EQ(neon->getNumInstances(), 0u) << "dark while inactive";

        ship->setPosition(low->getAbsPosition());
        tick();
        ASSERT_TRUE(low->isActivated());
        ship->setPosition(Vec2f(100.0f, 100.0f));
        int ticks = 1;
        for (; ticks < 40 && neon->getNumInstances() == 0; ++ticks)
            tick();
        EXPECT_LE(ticks, 2) << "the sign has been dark long enough: it flickers at once";

        // A later flicker, once the "OK!" has faded: the frame just before it
        // and two ticks into it.
        tick(200);
        const unsigned flickers = neon->getNumInstances();
        test::Frame dark;
        for (int i = 0; i < 200 && neon->getNumInstances() == flickers; ++i) {
            dark = draw(Vec2f(0.0f, 0.0f));
            tick();
        }
        ASSERT_EQ(neon->getNumInstances(), flickers + 1) << "it keeps flickering";
        tick(2);
        const test::Frame lit = draw(Vec2f(0.0f, 0.0f));

        // The sign: 5 x 2 units round (-0.6, -1.7), 40 x 16 pixels round
        // (155, 106).
        EXPECT_GT(changedPixels(dark, lit, 140, 99, 171, 113), 150);
        EXPECT_LT(changedPixels(dark, lit, 0, 0, 320, 90) + changedPixels(dark, lit, 0, 125, 320, 240), 5)
            << "nothing but the sign lights up";
    }
};

TEST_P(TargetCases, Hold)
{
    (this->*GetParam().check)();
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TargetCases,
    testing::Values(
        TargetCase{"ShieldedShipReachesTheTarget", &TargetCases::shieldedShipReachesTheTarget},
        TargetCase{"AcceleratorNeverSlowsAFasterObject", &TargetCases::acceleratorNeverSlowsAFasterObject},
        TargetCase{"AcceleratorOfStrengthZeroNeverPushes",
                   &TargetCases::acceleratorOfStrengthZeroNeverPushes},
        TargetCase{"AcceleratorSoundsOncePerNewTouch", &TargetCases::acceleratorSoundsOncePerNewTouch},
        TargetCase{"CheckpointTouchedTwice", &TargetCases::checkpointTouchedTwice},
        TargetCase{"TargetPulsesAndTheJammerFollows", &TargetCases::targetPulsesAndTheJammerFollows},
        TargetCase{"TargetGlowIsDrawnOnlyWhileItPulses", &TargetCases::targetGlowIsDrawnOnlyWhileItPulses},
        TargetCase{"CheckpointNeonFlickersOnlyOnceActive",
                   &TargetCases::checkpointNeonFlickersOnlyOnceActive}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

} // namespace
