// Sounds, their instances and the sound manager on a real device: OpenAL
// Soft mixing into a wave file on the test's clock, which the tests that
// listen read back after the engine has closed it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio.h"
#include "AudioTesting.h"
#include "BasicResourceHandle.h"
#include "Engine.h"
#include "Listener.h"
#include "ParameterMap.h"
#include "Sound.h"
#include "SoundGroup.h"
#include "SoundInstance.h"
#include "SoundManager.h"

#include <AL/al.h>

using audiotest::EngineFixture;

namespace {

// The tests compare log lines that contain these paths verbatim, backslash included.
const std::string beep = "data\\beep.ogg";          // mono sample, 0.15 s
const std::string menuMusic = "data\\mainmenu.ogg"; // stereo, 38 s

std::string tone()
{
    // An absolute path under the source tree, used where the tests listen to the output or need a
    // known length.
    return test::sourceDir() + "/tests/fixtures/audio/tone440_mono_0.5s.ogg";
}

// Builds the Type and Mode options. The failing cases below show that both values are matched
// case-sensitively.
ParameterMap soundOptions(const std::string& type, const std::string& mode)
{
    ParameterMap options;
    options.set<std::string>("Type", type);
    options.set<std::string>("Mode", mode);
    return options;
}

class SoundTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        // Chosen before makeEngine, so the engine's device mixes into the wave file that render()
        // reads.
        test::useWaveOutput();
        test::linkDataDirectory();
        makeEngine(audiotest::options(false, 10));
    }

    BasicResourceHandle<Sound> load(const std::string& file, const ParameterMap& options = ParameterMap(),
                                    bool unique = false)
    {
        return engine->getSoundManager().get(file, unique, options);
    }

    void ticks(int count)
    {
        // runTicks passes the step number starting at 0 and stops when the callback returns false.
        // For count 1, the first call already returns false.
        audiotest::runTicks(*engine, [count](int step) { return step + 1 < count; });
    }

    // Closes the device and reads what it played. The test's own handles
    // must be gone by then, as everybody's must at shut-down.
    test::Render render()
    {
        // The log goes first, then the engine, so the device is closed and the wave file complete
        // before it is read.
        log.reset();
        engine.reset();
        return test::readRender(test::useWaveOutput());
    }
};

TEST_F(SoundTest, MissingBrokenAndMisnamedSoundsFailWithTheirLogLines)
{
    // Starts with the Ogg marker but holds no Vorbis data.
    test::writeFile("broken.ogg", "OggS this is no Ogg Vorbis file at all");
    // The first 300 bytes of a real file, a valid start that ends early, loaded as a stream below.
    test::writeFile("truncated.ogg", test::readFile(test::dataPath("beep.ogg")).substr(0, 300));
    struct Case
    {
        std::string file;
        ParameterMap options;
        std::string line;
    };
    // Each failure logs two lines, the specific reason and the general resource line, and both are
    // checked.
    const std::vector<Case> cases = {
        {"data\\missing.ogg",
         {},
         "data\\missing.ogg: FMOD-Sound konnte nicht erzeugt werden: File not found."},
        {"broken.ogg",
         {},
         "broken.ogg: FMOD-Sound konnte nicht erzeugt werden: Unsupported or corrupt sound "
         "file (expected Ogg Vorbis, mono or stereo)."},
        {"truncated.ogg", soundOptions("Stream", "2D"),
         "truncated.ogg: FMOD-Sound konnte nicht erzeugt werden: Unsupported or corrupt sound file (expected "
         "Ogg "
         "Vorbis, mono or stereo)."},
        {beep, soundOptions("stream", "2D"), "data\\beep.ogg: Unbekannter Typ: stream"},
        {beep, soundOptions("Sample", "3d"), "data\\beep.ogg: Unbekannter Modus: 3d"},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_FALSE(load(c.file, c.options)) << c.file;
        EXPECT_TRUE(log->has("ERROR: " + c.line)) << c.line;
        EXPECT_TRUE(log->has("ERROR: Ressource " + c.file + " konnte nicht geladen werden")) << c.file;
        // The one-call playSound must fail for the same file and options. Sample and 3D fill in
        // where a case gives no type or mode.
        EXPECT_EQ(audio->playSound(c.file, "", c.options.get<std::string>("Type", "Sample"),
                                   c.options.get<std::string>("Mode", "3D"), 1, 1),
                  nullptr);
    }

    log->lines.clear();
    BasicResourceHandle<Sound> sound = load(beep);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(log->has("data\\beep.ogg: 1 Kan\xE4"
                         "le, 16 Bits pro Sample, 44100 Hz"));
    // With no options the beep loads into the master group, with default distances 15 to 10000.
    EXPECT_EQ(sound->getNativeFrequency(), 44100);
    EXPECT_EQ(sound->getDefaultSoundGroup(), audio->getMasterSoundGroup());
    float min = 0, max = 0;
    EXPECT_EQ(sound->getDefaultDistances(&min, &max), 0);
    EXPECT_EQ(min, 15);
    EXPECT_EQ(max, 10000);
    // A maximum below the minimum is refused with 1.
    EXPECT_EQ(sound->setDefaultDistances(5, 1), 1) << "a maximum below the minimum";
}

// A sample decodes whole when it loads: one that would take more than the
// manager's bound fails with error 3 and its line; a stream plays as it
// decodes and loads whatever its length.
TEST_F(SoundTest, SamplesAboveTheManagersBoundFailToLoadStreamsDoNot)
{
    // An hour of silence at 8000 Hz, mono: 239 KB that decode to 57.6 MB.
    const std::string silence = test::sourceDir() + "/tests/fixtures/audio/silence_8000hz_mono_1h.ogg";
    EXPECT_EQ(engine->getSoundManager().getMaxSampleBytes(), SoundManager::defaultMaxSampleBytes);
    struct Case
    {
        std::string file;
        std::string type;
        std::uint64_t maxBytes; // 0: the default
        bool loads;
    };
    const std::vector<Case> cases = {
        {silence, "Sample", 0, false},
        {silence, "Stream", 0, true},
        {silence, "Sample", std::uint64_t(64) << 20, true},
        {tone(), "Sample", 0, true},
        // The tone: 22050 frames of one channel, 44100 bytes.
        {tone(), "Sample", 44100, true},
        {tone(), "Sample", 44099, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.type + " " + std::to_string(c.maxBytes));
        // Each case sets its own bound, since the manager keeps whichever bound was set last.
        engine->getSoundManager().setMaxSampleBytes(c.maxBytes != 0 ? c.maxBytes
                                                                    : SoundManager::defaultMaxSampleBytes);
        log->lines.clear();
        // Asked for as unique, so a sound loaded by an earlier case is not reused under a
        // different bound.
        BasicResourceHandle<Sound> sound = load(c.file, soundOptions(c.type, "2D"), true);
        EXPECT_EQ(static_cast<bool>(sound), c.loads);
        std::vector<std::string> errors;
        for (const std::string& line : log->lines)
            if (line.rfind("ERROR: ", 0) == 0) errors.push_back(line);
        if (c.loads) {
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(errors, (std::vector<std::string>{
                                  "ERROR: " + c.file +
                                      ": FMOD-Sound konnte nicht erzeugt werden: The sound "
                                      "is too long to be decoded whole as a sample; load "
                                      "it as a stream.",
                                  "ERROR: Ressource " + c.file + " konnte nicht geladen werden"}));
        }
    }

    // The engine's one-call way in gives nothing for it either.
    engine->getSoundManager().setMaxSampleBytes(SoundManager::defaultMaxSampleBytes);
    EXPECT_EQ(audio->playSound(silence, "", "Sample", "2D", 1, 1), nullptr);
}

TEST_F(SoundTest, InstanceLimitCountsPausedInstancesAndForcedOnesIgnoreIt)
{
    BasicResourceHandle<Sound> sound = load(beep);
    // Paused instances count against this limit of 2.
    sound->setMaxPlayingInstances(2);
    SoundInstance* first = sound->createInstance(false);
    SoundInstance* second = sound->createInstance(false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->isPaused()) << "new instances wait for play";
    EXPECT_EQ(sound->createInstance(false), nullptr);
    // The forced creation passes the limit, giving three instances.
    EXPECT_NE(sound->createInstance(true), nullptr);
    EXPECT_EQ(sound->getNumInstances(), 3u);
}

TEST_F(SoundTest, CreationIntervalCountsEngineTimeFromTheLastCreationForcedOrNot)
{
    BasicResourceHandle<Sound> sound = load(beep);
    sound->setInstanceCreationInterval(0.1f);
    std::vector<std::string> made;
    // Ticks of 10 ms; the tick number is the engine time in hundredths.
    audiotest::runTicks(*engine, [&](int tick) {
        // Only the creation at tick 12 is forced, yet it still counts as the last creation. So 17
        // is refused at 0.05 s after it, and 23 is made at 0.11 s. Tick 10 is made at exactly 0.1
        // s after tick 0.
        const bool force = tick == 12;
        if (tick == 0 || tick == 5 || tick == 10 || tick == 12 || tick == 17 || tick == 23)
            made.push_back(std::to_string(tick) + (sound->createInstance(force) ? " made" : " refused"));
        return tick < 23;
    });
    EXPECT_EQ(made, (std::vector<std::string>{"0 made", "5 refused", "10 made", "12 made", "17 refused",
                                              "23 made"}));
}

TEST_F(SoundTest, StoppedInstancesAreDeletedAtTheNextTickAndPausedOnesStay)
{
    BasicResourceHandle<Sound> sound = load(tone());
    SoundInstance* stopped = sound->createInstance(false);
    SoundInstance* paused = sound->createInstance(false);
    ASSERT_EQ(stopped->play(true), 0);
    EXPECT_TRUE(sound->isInstanceValid(stopped));
    // stop succeeds, but the instance stays until the sound's update at the next tick.
    EXPECT_EQ(stopped->stop(), 0);
    EXPECT_TRUE(sound->isInstanceValid(stopped)) << "deleted by the sound's update only";
    ticks(1);
    EXPECT_FALSE(sound->isInstanceValid(stopped));
    EXPECT_TRUE(sound->isInstanceValid(paused));
    EXPECT_EQ(sound->getNumInstances(), 1u);

    // A 25 ms countdown against 10 ms ticks leaves 15 ms after the first tick and 5 ms after the
    // second. The instance stops and is deleted in the third.
    paused->setStopCountDown(0.025f);
    ticks(2);
    EXPECT_TRUE(sound->isInstanceValid(paused));
    ticks(1);
    EXPECT_FALSE(sound->isInstanceValid(paused)) << "stopped at the third tick and deleted in it";
}

TEST_F(SoundTest, InstanceControlsItsChannel)
{
    BasicResourceHandle<Sound> music = load(menuMusic, soundOptions("Stream", "2D"));
    SoundInstance* instance = music->createInstance(false);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getSound(), music);
    // The cursor is in seconds, and 1.2345 s reads back within 1.1 ms.
    EXPECT_EQ(instance->setPlayCursor(1.2345f), 0);
    EXPECT_NEAR(instance->getPlayCursor(), 1.234f, 0.0011f) << "to the sample";
    // Negative and past-the-end positions return 1; 100 s is past the end of the 38 s track.
    EXPECT_EQ(instance->setPlayCursor(-1), 1);
    EXPECT_EQ(instance->setPlayCursor(100), 1) << "beyond the end";

    EXPECT_FALSE(instance->isLooping());
    EXPECT_EQ(instance->setLooping(true), 0);
    EXPECT_TRUE(instance->isLooping());
    EXPECT_TRUE(instance->isPaused()) << "looping does not unpause";

    EXPECT_EQ(instance->setPitch(2), 0);
    EXPECT_FLOAT_EQ(instance->getPitch(), 2);
    EXPECT_EQ(instance->setVolume(0.5f), 0);
    EXPECT_FLOAT_EQ(instance->getVolume(), 0.5f);
    EXPECT_EQ(instance->setMuted(true), 0);
    EXPECT_TRUE(instance->isMuted());

    // play() returns 0 and leaves the loop flag as it was set.
    EXPECT_EQ(instance->play(), 0);
    EXPECT_TRUE(instance->isPlaying());
    EXPECT_TRUE(instance->isLooping()) << "play() keeps the loop mode";

    // The beep with default options is a 3D sample, and its instances start with the sound's
    // default distances.
    BasicResourceHandle<Sound> spatial = load(beep);
    SoundInstance* placed = spatial->createInstance(false);
    float min = 0, max = 0;
    EXPECT_EQ(placed->getDistances(&min, &max), 0);
    EXPECT_EQ(min, 15);
    EXPECT_EQ(placed->setDistances(2, 50), 0);
    EXPECT_EQ(placed->getDistances(&min, &max), 0);
    EXPECT_EQ(max, 50);
}

TEST_F(SoundTest, InstancesFollowTheirGroupAndMoveToMasterWhenItGoes)
{
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    BasicResourceHandle<Sound> sound = load(beep);
    SoundInstance* inMaster = sound->createInstance(false);
    EXPECT_EQ(inMaster->getSoundGroup(), audio->getMasterSoundGroup());
    // The group name is looked up at each creation, and an unknown name gives the master group.
    sound->setDefaultSoundGroupName("SFX");
    SoundInstance* inSfx = sound->createInstance(false);
    EXPECT_EQ(inSfx->getSoundGroup(), sfx);
    sound->setDefaultSoundGroupName("Nowhere");
    EXPECT_EQ(sound->getDefaultSoundGroup(), audio->getMasterSoundGroup());

    EXPECT_EQ(inMaster->setSoundGroup(sfx), 0);
    EXPECT_EQ(inMaster->getSoundGroup(), sfx);
    // Destroying a group moves every instance in it to master, both the one moved in and the one
    // created there.
    EXPECT_EQ(audio->destroySoundGroup("SFX"), 0);
    EXPECT_EQ(inMaster->getSoundGroup(), audio->getMasterSoundGroup());
    EXPECT_EQ(inSfx->getSoundGroup(), audio->getMasterSoundGroup());
}

TEST_F(SoundTest, PlaySoundIgnoresLimitsUsesItsGroupAndIsDeletedWhenFinished)
{
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    BasicResourceHandle<Sound> sound = load(beep, soundOptions("Sample", "2D"));
    // A limit of 0 would refuse every createInstance(false), yet playSound still plays.
    sound->setMaxPlayingInstances(0);
    SoundInstance* instance = audio->playSound(beep, "SFX", "Sample", "2D", 0.5f, 1.5f);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getSound(), sound) << "shared with the loaded sound";
    EXPECT_EQ(instance->getSoundGroup(), sfx);
    EXPECT_TRUE(instance->isPlaying());
    EXPECT_FLOAT_EQ(instance->getVolume(), 0.5f);
    EXPECT_FLOAT_EQ(instance->getPitch(), 1.5f);
    // An unknown group name falls back to master. This second instance plays too.
    EXPECT_EQ(audio->playSound(beep, "Nowhere", "Sample", "2D", 1, 1)->getSoundGroup(),
              audio->getMasterSoundGroup());
    // The test drops its handle, so only the playing instances keep the sound.
    sound.reset();

    // Ten milliseconds of sound with each tick, until the beeps have played
    // out: the slower one lasts its 0.15 s, and is deleted at the tick after.
    int deletedAt = -1;
    audiotest::runTicks(*engine, [&](int tick) {
        // A fresh handle each tick to read the instance count. It goes out of scope at the end of
        // the callback, before the next tick.
        BasicResourceHandle<Sound> held = engine->getSoundManager().get(beep, false, soundOptions("Sample", "2D"));
        if (held->getNumInstances() == 0) {
            deletedAt = tick;
            return false;
        }
        // Mixing 10 ms of audio per tick keeps the wave output in step with engine time, so the
        // 0.15 s beep lasts about 15 ticks.
        test::playFor(0.01);
        return tick < 100;
    });
    // The window of 15 to 17 allows for the tick at which the beep finishes and the update that
    // deletes it.
    EXPECT_GE(deletedAt, 15) << "deleted before it had played out";
    EXPECT_LE(deletedAt, 17) << "kept after it had played out";
    log->lines.clear();
    ticks(2);
    // With no handle and no instance left, the manager frees the sound within two ticks and logs
    // it.
    EXPECT_TRUE(log->has("Ressource data\\beep.ogg wird freigegeben"))
        << "no instance holds the sound any more";

    const test::Render heard = render();
    const double onset = heard.onset();
    ASSERT_GE(onset, 0) << "the beeps were heard";
    // The first 0.1 s after the onset must be loud enough to show that the beeps sounded.
    EXPECT_GT(heard.level(onset, onset + 0.1), 0.05);
    // From 0.3 s on, well past the 0.15 s beep, the output must be close to silent.
    EXPECT_LT(heard.level(onset + 0.3, heard.seconds()), 0.003) << "one-shots do not loop";
}

// Plays a looping tone through phases of group changes, a quarter of a
// second each, and compares each phase's level with the first one's.
TEST_F(SoundTest, GroupsPauseMuteAndScaleTheirInstances)
{
    SoundGroup* master = audio->getMasterSoundGroup();
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    SoundGroup* engines = audio->createSoundGroup("Engines", sfx);
    BasicResourceHandle<Sound> sound = load(tone(), soundOptions("Sample", "2D"));
    sound->setDefaultSoundGroup(engines);
    SoundInstance* instance = sound->createInstance(false);
    ASSERT_NE(instance, nullptr);

    struct Phase
    {
        const char* name;
        std::function<void()> action;
        double level;
    };
    // Each action runs at the start of its phase, and several calls are joined with the comma
    // operator. Levels are relative to the first phase: volumes of 0.5 and 0.5 give 0.25, and once
    // SFX is gone only master's 0.5 remains.
    const std::vector<Phase> phases = {
        {"playing", [&] { instance->play(true); }, 1},
        {"parent paused", [&] { sfx->setPaused(true); }, 0},
        {"resumed, master muted", [&] { sfx->setPaused(false), master->setMuted(true); }, 0},
        {"unmuted, volumes 0.5 and 0.5",
         [&] { master->setMuted(false), sfx->setVolume(0.5f), master->setVolume(0.5f); }, 0.25},
        {"own pause", [&] { instance->setPaused(true); }, 0},
        {"parent destroyed while paused", [&] { sfx->setPaused(true), audio->destroySoundGroup("SFX"); }, 0},
        {"own pause lifted: only master's volume", [&] { instance->setPaused(false); }, 0.5},
    };
    const double length = 0.25;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // Each phase's action runs at its boundary, i * 0.25 s into the output.
        test::playUntil(i * length);
        phases[i].action();
    }
    test::playUntil(phases.size() * length);
    sound.reset();

    const test::Render heard = render();
    const double onset = heard.onset();
    ASSERT_GE(onset, 0);
    // The first phase, trimmed by 30 ms at each end, is the reference that the other phases are
    // divided by.
    const double reference = heard.level(onset + 0.03, onset + length - 0.03);
    ASSERT_GT(reference, 0.05);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // Each window starts 60 ms into its phase, past the change, and stops 30 ms before the
        // next phase.
        const double level =
            heard.level(onset + i * length + 0.06, onset + (i + 1) * length - 0.03) / reference;
        // The tolerance is 0.01 plus 5% of the expected level, for example 0.0225 for 0.25 and
        // 0.035 for 0.5.
        EXPECT_NEAR(level, phases[i].level, 0.01 + phases[i].level * 0.05) << phases[i].name;
    }
}

// A 3-D tone to the right of the listener, then the listener moves past it;
// a 2-D tone far away is heard as recorded.
TEST_F(SoundTest, ThreeDInstancesSoundFromWhereTheyAreAgainstTheListener)
{
    BasicResourceHandle<Sound> sound = load(tone(), soundOptions("Sample", "3D"));
    SoundInstance* instance = sound->createInstance(false);
    instance->setPosition({30.0f, 0.0f});
    instance->setCalculateVelocity(false);
    Listener* listener = audio->getListener();
    // Two ticks: the listener's velocity from a jump is gone by the second.
    auto settle = [&] {
        for (int i = 0; i < 2; ++i) {
            // Both signals are emitted per step, as in a frame: the tick moves objects, and
            // frameEnd passes their state to the sound system.
            engine->tick.emit();
            engine->frameEnd.emit();
        }
    };
    BasicResourceHandle<Sound> flat = load(tone(), soundOptions("Sample", "2D"));
    SoundInstance* far = flat->createInstance(false);
    // A 2D instance is not placed, so this far position should change neither its balance nor its
    // level.
    far->setPosition({10000.0f, 0.0f});

    // Phase 0 plays the 3D tone at x 30 with the listener at the origin. Phase 1 moves the
    // listener to x 60. Phase 2 plays only the 2D tone.
    const std::vector<std::function<void()>> phases = {
        [&] { settle(), instance->play(true); },
        [&] {
            listener->setPosition({60.0f, 0.0f}), settle();
        },
        [&] { instance->stop(), far->play(true); },
    };
    const double length = 0.3;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        test::playUntil(i * length);
        phases[i]();
    }
    test::playUntil(phases.size() * length);
    sound.reset();
    flat.reset();

    const test::Render heard = render();
    const double onset = heard.onset();
    ASSERT_GE(onset, 0);
    auto side = [&](int phase, const std::vector<float>& samples) {
        return heard.rms(samples, onset + phase * length + 0.06, onset + (phase + 1) * length - 0.03);
    };
    // A ratio of ten to one between the channels shows the placement.
    EXPECT_GT(side(0, heard.right), 10 * side(0, heard.left)) << "to the right of the listener";
    EXPECT_GT(side(1, heard.left), 10 * side(1, heard.right)) << "the listener moved past it";
    EXPECT_NEAR(side(2, heard.left) / side(2, heard.right), 1, 0.02) << "2-D sounds are not placed";
    // The far 2D tone is louder than the near 3D one was, so distance did not attenuate it.
    EXPECT_GT(side(2, heard.left), side(0, heard.right)) << "nor attenuated";
}

// The velocity that OpenAL holds for the source at a position, found among
// all its sources, and the listener's; the game's plane is z = 0.
Vec2f sourceVelocityAt(const Vec2f& position)
{
    // Source names from 1 to 4095 are tried and checked with alIsSource. The positions compare
    // exactly because the tests use whole-number coordinates.
    for (ALuint source = 1; source < 4096; ++source) {
        if (!alIsSource(source)) continue;
        ALfloat x = 0, y = 0, z = 0;
        alGetSource3f(source, AL_POSITION, &x, &y, &z);
        if (x != position.x() || y != position.y()) continue;
        alGetSource3f(source, AL_VELOCITY, &x, &y, &z);
        return Vec2f(x, y);
    }
    ADD_FAILURE() << "no source at " << position.x() << ", " << position.y();
    // (-1, -1) is returned after the failure is recorded; no expectation here accepts it.
    return Vec2f(-1, -1);
}

Vec2f listenerVelocity()
{
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_VELOCITY, &x, &y, &z);
    return Vec2f(x, y);
}

TEST_F(SoundTest, ThreeDVelocitiesComeFromTheMovesBetweenTicksAndStartAtZero)
{
    BasicResourceHandle<Sound> sound = load(tone(), soundOptions("Sample", "3D"));
    SoundInstance* instance = sound->createInstance(false);
    ASSERT_NE(instance, nullptr);
    Listener* listener = audio->getListener();
    // One tick: instances and the listener move on, the sound system hears
    // of it at the frame's end.
    const auto step = [&] {
        engine->tick.emit();
        engine->frameEnd.emit();
    };

    // Far from where they were made: the first update knows no earlier place.
    instance->setPosition({100.0f, 50.0f});
    listener->setPosition({-20.0f, 0.0f});
    ASSERT_EQ(instance->play(true), 0);
    step();
    // The first update gives zero, even though instance and listener were placed far from where
    // they started.
    EXPECT_EQ(sourceVelocityAt({100.0f, 50.0f}), Vec2f(0, 0));
    EXPECT_EQ(listenerVelocity(), Vec2f(0, 0));

    // 10 ms ticks: (3, -4) in one tick is (300, -400) per second.
    instance->setPosition({103.0f, 46.0f});
    listener->setPosition({-20.0f, 2.0f});
    step();
    const Vec2f moving = sourceVelocityAt({103.0f, 46.0f});
    EXPECT_NEAR(moving.x(), 300, 0.01);
    EXPECT_NEAR(moving.y(), -400, 0.01);
    // The listener moved (0, 2) in one tick, which is 200 per second.
    const Vec2f walking = listenerVelocity();
    EXPECT_NEAR(walking.x(), 0, 0.01);
    EXPECT_NEAR(walking.y(), 200, 0.01);

    // Without velocities of its own the instance keeps the last one given.
    instance->setCalculateVelocity(false);
    instance->setPosition({104.0f, 46.0f});
    step();
    const Vec2f kept = sourceVelocityAt({104.0f, 46.0f});
    // The move of (1, 0) yields no new velocity; the last computed one stays.
    EXPECT_NEAR(kept.x(), 300, 0.01);
    EXPECT_NEAR(kept.y(), -400, 0.01);

    // With them again, standing still is standing still, and a move counts
    // from where the last update found the instance.
    instance->setCalculateVelocity(true);
    step();
    // With calculation back on, the update finds no move since 104 and gives zero. The listener
    // has not moved either.
    EXPECT_EQ(sourceVelocityAt({104.0f, 46.0f}), Vec2f(0, 0));
    EXPECT_EQ(listenerVelocity(), Vec2f(0, 0));
    instance->setPosition({110.0f, 46.0f});
    step();
    const Vec2f resumed = sourceVelocityAt({110.0f, 46.0f});
    // From 104 to 110 is 6 units in one 10 ms tick, which is 600 per second.
    EXPECT_NEAR(resumed.x(), 600, 0.01);
    EXPECT_NEAR(resumed.y(), 0, 0.01);
}

TEST_F(SoundTest, AnInstanceWithoutAFreeChannelIsNotMade)
{
    BasicResourceHandle<Sound> sound = load(tone(), soundOptions("Sample", "2D"));
    std::vector<SoundInstance*> made;
    // Paused instances keep their channels; a forced creation ignores the
    // sound's own limits, so only the channels run out.
    for (int i = 0; i < 2000; ++i) {
        SoundInstance* instance = sound->createInstance(true);
        if (!instance) break;
        made.push_back(instance);
    }
    ASSERT_GT(made.size(), 0u);
    ASSERT_LT(made.size(), 2000u) << "the channels never ran out";
    EXPECT_EQ(sound->getNumInstances(), made.size());
    const std::string file = tone();
    // The last line is the creation failure and the one before it the play failure. The play
    // failure's reason text varies, so it is matched by prefix only.
    EXPECT_EQ(log->lines.back(), "ERROR: " + file + ": Konnte keine Instanz erzeugen");
    EXPECT_EQ(log->lines[log->lines.size() - 2].rfind(
                  "ERROR: " + file + ": Instanz kann nicht abgespielt werden: ", 0),
              0u)
        << log->lines[log->lines.size() - 2];

    // Once one has finished and gone, there is room for one more.
    made.front()->stop();
    ticks(1);
    EXPECT_EQ(sound->getNumInstances(), made.size() - 1);
    // Exactly one channel was freed, so the second forced creation fails again.
    EXPECT_NE(sound->createInstance(true), nullptr);
    EXPECT_EQ(sound->createInstance(true), nullptr);
}

class MusicTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // If the base SetUp skipped or failed, audio is null and no group is made.
        if (!audio) return; // skipped or failed without an engine
        music = audio->createSoundGroup("Music", nullptr);
        audio->setMusicSoundGroup(music);
    }

    SoundGroup* music = nullptr;
};

TEST_F(MusicTest, MusicFadesInAsALoopingStreamInTheMusicGroup)
{
    SoundInstance* track = audio->playMusic(menuMusic, false, 1, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getSoundGroup(), music);
    EXPECT_TRUE(track->isLooping());
    EXPECT_TRUE(track->isPlaying());
    // With these arguments, each step moves the volume 1% of the way from 0 to 1. So play leaves
    // 0.01, and ten more ticks give 1 - 0.99^11, about 0.105.
    EXPECT_FLOAT_EQ(track->getVolume(), 0.01f) << "play takes the first step of the fade";
    ticks(10);
    EXPECT_NEAR(track->getVolume(), 1 - std::pow(0.99f, 11), 1e-4);

    // Asking again for the playing track without a restart returns it and leaves its fade where it
    // was.
    EXPECT_EQ(audio->playMusic(menuMusic, false, 1, 1), track) << "the same track plays on";
    EXPECT_NEAR(track->getVolume(), 1 - std::pow(0.99f, 11), 1e-4) << "untouched";

    EXPECT_EQ(audio->pauseMusic(), 0);
    EXPECT_TRUE(track->isPaused());
    EXPECT_EQ(audio->resumeMusic(), 0);
    EXPECT_TRUE(track->isPlaying());
}

TEST_F(MusicTest, ARestartFadesTheOldTrackOutWhileTheNewOneFadesIn)
{
    SoundInstance* old = audio->playMusic(menuMusic, false, 200, 50);
    ticks(1);
    // true restarts: a new instance on its own stream starts while the old one fades out.
    SoundInstance* fresh = audio->playMusic(menuMusic, true, 50, 50);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);
    BasicResourceHandle<Sound> oldSound = old->getSound();
    BasicResourceHandle<Sound> freshSound = fresh->getSound();
    EXPECT_NE(oldSound, freshSound) << "each track streams on its own";
    ticks(3);
    EXPECT_TRUE(oldSound->isInstanceValid(old));
    // After four ticks, the old track has fallen below 0.2 and the new one risen above 0.8.
    EXPECT_LT(old->getVolume(), 0.2f);
    EXPECT_GT(fresh->getVolume(), 0.8f);
    ticks(10);
    EXPECT_FALSE(oldSound->isInstanceValid(old)) << "stopped at the end of its fade and deleted";

    // An empty name plays nothing.
    EXPECT_EQ(audio->playMusic("", false, 1, 50), nullptr);
    // After the failed empty request there is no current music, so stopMusic returns 1. The fresh
    // track is still deleted within the next 12 ticks.
    EXPECT_EQ(audio->stopMusic(1), 1) << "forgotten at once";
    ticks(12);
    EXPECT_FALSE(freshSound->isInstanceValid(fresh));
}

TEST_F(MusicTest, MusicDeletedByItsSoundIsNeverUsedAgain)
{
    SoundInstance* track = audio->playMusic(menuMusic, false, 200, 200);
    ASSERT_NE(track, nullptr);
    BasicResourceHandle<Sound> sound = track->getSound();
    // Stopping the group stops the track, and its sound deletes it at the next tick.
    music->stop();
    ticks(1);
    ASSERT_FALSE(sound->isInstanceValid(track));

    // With the track deleted, each music call returns 1 instead of using it.
    EXPECT_EQ(audio->pauseMusic(), 1);
    EXPECT_EQ(audio->resumeMusic(), 1);
    EXPECT_EQ(audio->stopMusic(1), 1);
    // With no music group set, the new track goes to master.
    EXPECT_EQ(audio->setMusicSoundGroup(nullptr), 0);
    SoundInstance* again = audio->playMusic(menuMusic, false, 200, 200);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->getSound()->isInstanceValid(again)) << "a new track, not the deleted one";
    EXPECT_EQ(again->getSoundGroup(), audio->getMasterSoundGroup());
}

TEST_F(MusicTest, ShutDownWithMusicPlayingFreesEverySoundCleanly)
{
    ASSERT_NE(audio->playMusic(menuMusic, false, 1, 1), nullptr);
    ASSERT_NE(audio->playSound(beep, "Music", "Sample", "3D", 1, 1), nullptr);
    log.reset();
    // The test's log is dropped first, and the shut-down lines are read from standard output.
    testing::internal::CaptureStdout();
    engine.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    // No warning may appear at shut-down, and both the unique music sound and the audio component
    // must be reported as released.
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_NE(out.find("FINE: Einzigartige Ressource data\\mainmenu.ogg wird freigegeben"), std::string::npos)
        << out;
    EXPECT_NE(out.find("FINE: Audio-Komponente heruntergefahren"), std::string::npos);
}

} // namespace
