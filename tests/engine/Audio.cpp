// The Audio component without listening: its options, the sound-group tree,
// fades and count-downs step by step, focus handling and the music calls
// without sound.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio.h"
#include "AudioTesting.h"
#include "BasicResourceHandle.h"
#include "Engine.h"
#include "ParameterMap.h"
#include "Sound.h"
#include "SoundControllerTarget.h"
#include "SoundGroup.h"
#include "SoundInstance.h"
#include "SoundManager.h"

using audiotest::EngineFixture;

namespace {

// Engines with sound in this program open OpenAL Soft's null device.
const bool nullDevice = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

struct OptionCase
{
    bool noSound;
    bool useHardware;
    unsigned quality;
    // One engine configuration and the code getError must report for it, 0 meaning the engine
    // opened; a non-zero code must come with both the refusal line and the failed-initialisation
    // line in the captured output.
    int engineError;
};

// The cases show the quality checked only with sound on and software mixing: 0 to 2 open, 3 fails
// with error 3, while 3 without sound and 7 with hardware mixing both open.
TEST(AudioOptions, OnlyAQualityOfZeroToTwoIsAcceptedAndOnlyWhenSoftwareMixesIn3D)
{
    // nullDevice is computed during static initialisation, before any engine opens; setenv with 0
    // as its last argument keeps an ALSOFT_DRIVERS already in the environment, so only a failing
    // setenv makes this false.
    ASSERT_TRUE(nullDevice);
    if (!test::haveDisplay()) GTEST_SKIP() << "no display";
    const std::vector<OptionCase> cases = {
        {false, false, 0, 0}, {false, false, 1, 0}, {false, false, 2, 0},
        {false, false, 3, 3}, {true, false, 3, 0},  {false, true, 7, 0},
    };
    for (const OptionCase& c : cases) {
        ParameterMap options = audiotest::options(c.noSound);
        options.set<bool>("Audio.UseHardware", c.useHardware);
        options.set<unsigned int>("Audio.Software3DQuality", c.quality);
        // Capturing begins before the engine opens, so every line it writes while starting is in
        // out.
        testing::internal::CaptureStdout();
        int error = 0;
        {
            // The engine lives only within this block, so it is destroyed before the capture ends
            // and the next case opens a fresh one.
            const std::unique_ptr<Engine> engine = test::openEngine(options);
            error = engine->getError();
            // The getters are compared only when the engine opened; each must echo the option it
            // was given, and a master group must exist.
            if (error == 0) {
                EXPECT_EQ(engine->getAudio().getNoSoundMode(), c.noSound);
                EXPECT_EQ(engine->getAudio().getHardwareMode(), c.useHardware);
                EXPECT_EQ(engine->getAudio().getSoftware3DQuality(), c.quality);
                EXPECT_NE(engine->getAudio().getMasterSoundGroup(), nullptr);
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string label = "quality " + std::to_string(c.quality) + (c.noSound ? ", no sound" : "") +
                                  (c.useHardware ? ", hardware" : "");
        EXPECT_EQ(error, c.engineError) << label;
        // The refusal is matched by its fixed text up to the source file name, so the line number
        // after the colon may change freely.
        const bool refused =
            out.find("ERROR: Unzul\xC3\xA4ssiger Wert f\xC3\xBCr Audio.Software3DQuality (Audio.cpp:") !=
            std::string::npos;
        EXPECT_EQ(refused, c.engineError != 0) << label << "\n" << out;
        EXPECT_EQ(out.find("ERROR: Initialisierung der Audio-Komponente fehlgeschlagen") != std::string::npos,
                  c.engineError != 0)
            << label;
        if (c.engineError == 0) {
            EXPECT_NE(out.find("FINE: Audio-Komponente initialisiert"), std::string::npos) << label;
        }
    }
}

// A target that only records what the count-downs and fades do to it.
class RecordingTarget : public SoundControllerTarget
{
public:
    // Deriving from SoundControllerTarget lets the base class's update() run its own fade and
    // count-down logic; the overrides only store what it applies, with the step it came in.
    explicit RecordingTarget(Audio& audio) : SoundControllerTarget(audio) {}

    // The comma expression records the current step, then returns 0, the success code.
    int stop() override { return stops.push_back(step), 0; }
    // Only pausing is recorded; a resume leaves pauses as it is.
    int setPaused(bool paused) override
    {
        if (paused) pauses.push_back(step);
        return 0;
    }
    // getVolume and getPitch hand these fields back, so the target reports whatever update() last
    // set.
    int setVolume(float v) override { return volume = v, 0; }
    int setPitch(float p) override { return pitch = p, 0; }
    float getVolume() const override { return volume; }
    float getPitch() const override { return pitch; }

    // step is raised before update(), so whatever fires in the first update counts as step 1, as
    // the expected lists assume.
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            ++step;
            update();
        }
    }

    float volume = 1;
    float pitch = 1;
    int step = 0;
    std::vector<int> stops;  // the steps in which stop() came
    std::vector<int> pauses; // the steps in which setPaused(true) came
};

class FadeTest : public EngineFixture
{
protected:
    // No sound and 10 ms per step, the length all the fade arithmetic below rests on.
    void SetUp() override { makeEngine(audiotest::options(true, 10)); }
};

TEST_F(FadeTest, VolumeFadeApproachesByItsRateAndStopsOnTheStepThatSnaps)
{
    RecordingTarget target(*audio);
    target.setVolumeTarget(0, 5); // 5 per second at 10 ms: 5 % of the distance per step
    target.setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
    target.run(1);
    // One step at speed 5 and 10 ms covers 5 * 0.01 = 5 % of the way from 1 to 0: 1 - 0.05 = 0.95.
    EXPECT_FLOAT_EQ(target.volume, 0.95f);
    target.run(1);
    // Each step takes 5 % of what remains, so after n steps the volume is 0.95^n, which never
    // reaches 0 by itself.
    EXPECT_FLOAT_EQ(target.volume, 0.95f * 0.95f);

    float before = target.volume;
    // The bound of 1000 steps only keeps a fade that never ends from hanging the test.
    while (target.stops.empty() && target.step < 1000) {
        before = target.volume;
        target.run(1);
        EXPECT_LT(target.volume, before);
    }
    ASSERT_EQ(target.stops.size(), 1u);
    EXPECT_EQ(target.volume, 0.0f) << "snapped to the target";
    // before is the volume just ahead of the stopping step: it must be under 0.001 while the value
    // one step earlier was not, so the fade ends right after crossing 0.001: 0.95^134 ≈ 0.00104,
    // 0.95^135 ≈ 0.00098, stop in step 136.
    EXPECT_LT(before, 0.001f);
    EXPECT_GE(before / 0.95f, 0.001f) << "not a step later than needed";

    target.run(50);
    EXPECT_EQ(target.stops.size(), 1u) << "a finished fade fires no more";
    // A fade from 0 to 1 at speed 200 covers 200 * 0.01 = 2 times the distance in one step, so it
    // ends at once and the marker, still set, stops the target again.
    target.setVolumeTarget(1, 200);
    target.run(1);
    EXPECT_EQ(target.stops.size(), 2u) << "the marker stays and fires at the end of the next fade";
}

// arrange sets fades and count-downs on a fresh target, steps is how many updates run, and the
// rest is the expected end state.
struct StepCase
{
    const char* name;
    std::function<void(RecordingTarget&)> arrange;
    int steps;
    float volume, pitch;
    std::vector<int> stops, pauses;
};

TEST_F(FadeTest, CountDownsAndFadesFireOnTheirSteps)
{
    // At 10 ms a step, a 25 ms count-down reads 15, 5, then below zero, firing in step 3; a 10 ms
    // one reaches 0 in step 1; speed 200 covers twice the distance, so the target is met at once;
    // speed 50 covers half, so pitch 1 toward 3 gives 2.
    const std::vector<StepCase> cases = {
        {"speed 200 at 10 ms applies at once",
         [](auto& t) { t.setVolumeTarget(0.25f, 200); },
         1,
         0.25f,
         1,
         {},
         {}},
        {"stop count-down of 25 ms at the third step",
         [](auto& t) { t.setStopCountDown(0.025f); },
         5,
         1,
         1,
         {3},
         {}},
        {"pause count-down of 10 ms at the first step",
         [](auto& t) { t.setPauseCountDown(0.01f); },
         3,
         1,
         1,
         {},
         {1}},
        {"no count-down at 0",
         [](auto& t) { t.setStopCountDown(0), t.setPauseCountDown(0); },
         3,
         1,
         1,
         {},
         {}},
        {"pitch fade pauses at its end",
         [](auto& t) {
             // Pitch 1 to 2 at speed 200 ends in step 1, so the pause tied to the pitch fade's end
             // fires there.
             t.setPitchTarget(2, 200), t.setPauseCountDown(SoundControllerTarget::atPitchFadeEnd);
         },
         2,
         1,
         2,
         {},
         {1}},
        {"a volume marker ignores the pitch fade",
         [](auto& t) {
             // A marker on the volume fade's end waits for a volume fade that never starts, so no
             // stop comes.
             t.setPitchTarget(2, 200), t.setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
         },
         2,
         1,
         2,
         {},
         {}},
        {"a non-positive speed applies the target at the next step",
         [](auto& t) { t.setVolumeTarget(0, 0), t.setStopCountDown(SoundControllerTarget::atVolumeFadeEnd); },
         2,
         0,
         1,
         {1},
         {}},
        {"pitch half way at speed 50", [](auto& t) { t.setPitchTarget(3, 50); }, 1, 1, 2, {}, {}},
    };
    for (const StepCase& c : cases) {
        RecordingTarget target(*audio);
        c.arrange(target);
        target.run(c.steps);
        EXPECT_FLOAT_EQ(target.volume, c.volume) << c.name;
        EXPECT_FLOAT_EQ(target.pitch, c.pitch) << c.name;
        EXPECT_EQ(target.stops, c.stops) << c.name;
        EXPECT_EQ(target.pauses, c.pauses) << c.name;
    }
}

class SoundGroupTree : public EngineFixture
{
protected:
    void SetUp() override { makeEngine(audiotest::options(true, 10)); }
};

// A null parent hangs the group below Master. Names are unique across the whole tree and compared
// case-sensitively: a second SFX and a new Master are refused with nullptr, even under another
// parent, and "sfx" finds nothing.
TEST_F(SoundGroupTree, GroupsHangBelowMasterOrTheirParentWithUniqueNames)
{
    SoundGroup* master = audio->getMasterSoundGroup();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->getName(), "Master");
    EXPECT_EQ(master->getParent(), nullptr);
    EXPECT_EQ(audio->getSoundGroupByName("Master"), master);

    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(sfx->getParent(), master);
    SoundGroup* engines = audio->createSoundGroup("Engines", sfx);
    ASSERT_NE(engines, nullptr);
    EXPECT_EQ(engines->getParent(), sfx);
    EXPECT_EQ(audio->getSoundGroupByName("Engines"), engines);
    EXPECT_EQ(&engines->getAudio(), audio);
    EXPECT_TRUE(log->has("Soundgruppe SFX wurde erzeugt"));

    EXPECT_EQ(audio->createSoundGroup("SFX", nullptr), nullptr);
    EXPECT_EQ(audio->createSoundGroup("Master", sfx), nullptr);
    EXPECT_EQ(audio->getSoundGroupByName("SFX"), sfx);
    EXPECT_EQ(audio->getSoundGroupByName("sfx"), nullptr);
}

// destroySoundGroup answers 0 on success, 1 for an unknown name and 2 for Master. The children of
// a destroyed group move to Master and their effective flags are worked out again, so a pause from
// the gone parent no longer applies.
TEST_F(SoundGroupTree, DestroyingAGroupHandsItsChildrenToMaster)
{
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    SoundGroup* engines = audio->createSoundGroup("Engines", sfx);
    sfx->setPaused(true);
    EXPECT_EQ(engines->getEffectiveFlags(), SoundGroup::pausedFlag);

    EXPECT_EQ(audio->destroySoundGroup("Unknown"), 1);
    EXPECT_EQ(audio->destroySoundGroup("Master"), 2);
    EXPECT_EQ(audio->destroySoundGroup("SFX"), 0);
    EXPECT_TRUE(log->has("Soundgruppe SFX wurde zerst\xF6rt"));
    EXPECT_EQ(audio->getSoundGroupByName("SFX"), nullptr);
    EXPECT_EQ(engines->getParent(), audio->getMasterSoundGroup());
    EXPECT_EQ(engines->getEffectiveFlags(), 0u) << "the paused parent is gone";
    EXPECT_EQ(audio->destroySoundGroup("SFX"), 1);
    EXPECT_EQ(audio->destroySoundGroup("Engines"), 0);
}

// Effective flags combine a group's own flags with those of every group above it; isPaused and
// isMuted report the own ones only.
TEST_F(SoundGroupTree, PauseAndMuteAddUpDownTheTree)
{
    SoundGroup* master = audio->getMasterSoundGroup();
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    SoundGroup* engines = audio->createSoundGroup("Engines", sfx);
    sfx->setMuted(true);
    master->setPaused(true);
    EXPECT_EQ(engines->getEffectiveFlags(), SoundGroup::pausedFlag | SoundGroup::mutedFlag);
    EXPECT_FALSE(engines->isPaused()) << "the own flag only";
    EXPECT_FALSE(engines->isMuted());
    EXPECT_TRUE(sfx->isMuted());
    sfx->setMuted(false);
    master->setPaused(false);
    EXPECT_EQ(engines->getEffectiveFlags(), 0u);
}

// setPitch(0) fails with 1 and keeps the old pitch. Group fades move only when frameEnd is
// emitted, each emit taking half the remaining distance at speed 50: 0.5, 0.75, 0.875.
TEST_F(SoundGroupTree, GroupVolumeAndPitchFadeOncePerFrameEnd)
{
    SoundGroup* music = audio->createSoundGroup("Music", nullptr);
    EXPECT_EQ(music->setVolume(0.5f), 0);
    EXPECT_FLOAT_EQ(music->getVolume(), 0.5f);
    EXPECT_EQ(music->setPitch(1.5f), 0);
    EXPECT_FLOAT_EQ(music->getPitch(), 1.5f);
    EXPECT_EQ(music->setPitch(0), 1) << "the sound system refuses a pitch of 0";
    EXPECT_FLOAT_EQ(music->getPitch(), 1.5f);

    music->setVolumeTarget(1, 50); // half the distance per step
    audiotest::runTicks(*engine, [](int tick) { return tick < 5; });
    EXPECT_FLOAT_EQ(music->getVolume(), 0.5f) << "ticks alone do not move group fades";
    engine->frameEnd.emit();
    EXPECT_FLOAT_EQ(music->getVolume(), 0.75f);
    engine->frameEnd.emit();
    EXPECT_FLOAT_EQ(music->getVolume(), 0.875f);
}

// Losing the focus pauses Master and through it every group below; regaining it unpauses Master
// whoever set the pause.
TEST_F(SoundGroupTree, LosingTheFocusPausesMasterAndRegainingItResumes)
{
    SoundGroup* master = audio->getMasterSoundGroup();
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    engine->appLostFocus.emit();
    EXPECT_TRUE(master->isPaused());
    EXPECT_EQ(sfx->getEffectiveFlags(), SoundGroup::pausedFlag);
    engine->appGotFocus.emit();
    EXPECT_FALSE(master->isPaused());

    master->setPaused(true);
    engine->appGotFocus.emit();
    EXPECT_FALSE(master->isPaused()) << "the focus also clears a pause that the game set";
}

// No music group is set at first; destroying the one that is set resets it to nullptr.
TEST_F(SoundGroupTree, DestroyingTheMusicGroupSendsMusicToMaster)
{
    SoundGroup* music = audio->createSoundGroup("Music", nullptr);
    EXPECT_EQ(audio->getMusicSoundGroup(), nullptr);
    EXPECT_EQ(audio->setMusicSoundGroup(music), 0);
    EXPECT_EQ(audio->getMusicSoundGroup(), music);
    EXPECT_EQ(audio->destroySoundGroup("Music"), 0);
    EXPECT_EQ(audio->getMusicSoundGroup(), nullptr) << "no pointer to a deleted group stays behind";
}

// Groups holding instances: sound on, through OpenAL Soft's null device.
class GroupsWithInstances : public EngineFixture
{
protected:
    // Real instances need sound on, through the null device chosen in the environment above.
    void SetUp() override
    {
        ASSERT_TRUE(nullDevice);
        makeEngine(audiotest::options(false, 10));
    }

    // Loaded with the options that playSound gives, so that both share it.
    BasicResourceHandle<Sound> loadTone()
    {
        // Type Sample and Mode 3D match the arguments playSound gets below, so the manager hands
        // both the same sound.
        ParameterMap options;
        options.set<std::string>("Type", "Sample");
        options.set<std::string>("Mode", "3D");
        return engine->getSoundManager().get(
            test::sourceDir() + "/tests/fixtures/audio/tone440_mono_0.5s.ogg", false, options);
    }
};

TEST_F(GroupsWithInstances, DestroyingAGroupDetachesInstancesWhoseChannelHasFinished)
{
    SoundGroup* sfx = audio->createSoundGroup("SFX", nullptr);
    BasicResourceHandle<Sound> sound = loadTone();
    ASSERT_TRUE(sound);
    sound->setDefaultSoundGroup(sfx);
    // Both instances start paused; finished is played and stopped, so its channel is over, but it
    // stays valid and in SFX until the next tick.
    SoundInstance* finished = sound->createInstance(true);
    SoundInstance* waiting = sound->createInstance(true);
    ASSERT_NE(finished, nullptr);
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(finished->play(), 0);
    ASSERT_EQ(finished->stop(), 0);
    ASSERT_TRUE(sound->isInstanceValid(finished)) << "its sound deletes it at the next tick only";

    // A group that cannot hand an instance over must not spin for ever. The
    // watchdog wakes the moment the call returns; its bound is only a net
    // against the hang, far beyond what a slow machine takes.
    std::mutex mutex;
    std::condition_variable returned;
    bool destroyed = false;
    // The watchdog waits with destroyed as its predicate, so an early notify or a spurious wake-up
    // cannot be missed. After two minutes it writes a line and ends the process with _Exit, since
    // a hung call cannot be cancelled from here.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, std::chrono::minutes(2), [&] { return destroyed; })) return;
        std::fprintf(stderr, "destroySoundGroup did not return\n");
        std::_Exit(1);
    });
    EXPECT_EQ(audio->destroySoundGroup("SFX"), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // destroyed is set under the mutex before notify_one, so the watchdog sees it whether or
        // not it is already waiting.
        destroyed = true;
    }
    returned.notify_one();
    watchdog.join();

    SoundGroup* master = audio->getMasterSoundGroup();
    EXPECT_EQ(finished->getSoundGroup(), master);
    EXPECT_EQ(waiting->getSoundGroup(), master);
    EXPECT_TRUE(waiting->isPaused()) << "it keeps its own flags";
    // The finished one goes now, out of the master group's books.
    audiotest::runTicks(*engine, [](int) { return false; });
    EXPECT_FALSE(sound->isInstanceValid(finished));
    EXPECT_TRUE(sound->isInstanceValid(waiting));
}

// playSound with a group name makes that group the sound's default. Destroying the group resets
// the default to Master, and a new group of the same name does not take it back.
TEST_F(GroupsWithInstances, ASoundWhoseDefaultGroupIsDestroyedStartsItsInstancesInMaster)
{
    ASSERT_NE(audio->createSoundGroup("SFX", nullptr), nullptr);
    BasicResourceHandle<Sound> sound = loadTone();
    ASSERT_TRUE(sound);
    // playSound leaves the group it was given as the sound's default.
    SoundInstance* shot = audio->playSound(sound->getFilename(), "SFX", "Sample", "3D", 1, 1);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(sound->getDefaultSoundGroup(), audio->getSoundGroupByName("SFX"));

    ASSERT_EQ(audio->destroySoundGroup("SFX"), 0);
    EXPECT_EQ(sound->getDefaultSoundGroup(), audio->getMasterSoundGroup());
    SoundInstance* next = sound->createInstance(true);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getSoundGroup(), audio->getMasterSoundGroup());

    // A new group of the same name is a group of its own; the sound does
    // not follow the name.
    SoundGroup* again = audio->createSoundGroup("SFX", nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sound->getDefaultSoundGroup(), audio->getMasterSoundGroup());
}

class NoSound : public EngineFixture
{
protected:
    void SetUp() override
    {
        test::linkDataDirectory();
        makeEngine(audiotest::options(true, 10));
    }
};

TEST_F(NoSound, SoundsLoadButMakeNoInstancesAndMusicCallsReportNoMusic)
{
    // With sound off the file still loads as a resource, but createInstance gives nullptr, the
    // native frequency is 0, no default group is set, and getDefaultDistances answers 0 without
    // touching min and max.
    BasicResourceHandle<Sound> sound = engine->getSoundManager().get("data\\beep.ogg", false, ParameterMap());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->createInstance(true), nullptr);
    EXPECT_EQ(sound->getNativeFrequency(), 0);
    EXPECT_EQ(sound->getDefaultSoundGroup(), nullptr);
    float min = -1, max = -1;
    EXPECT_EQ(sound->getDefaultDistances(&min, &max), 0);
    EXPECT_EQ(min, -1) << "nothing is read without sound";
    EXPECT_EQ(sound->setDefaultDistances(1, 2), 0);

    // Even a missing file "loads": nothing is opened without sound.
    EXPECT_TRUE(engine->getSoundManager().get("data\\missing.ogg", false, ParameterMap()));

    // playSound and playMusic give nullptr and the three music calls answer 1.
    EXPECT_EQ(audio->playSound("data\\beep.ogg", "SFX", "Sample", "2D", 1, 1), nullptr);
    EXPECT_EQ(audio->playMusic("data\\mainmenu.ogg", false, 1, 1), nullptr);
    EXPECT_EQ(audio->stopMusic(1), 1);
    EXPECT_EQ(audio->pauseMusic(), 1);
    EXPECT_EQ(audio->resumeMusic(), 1);
}

} // namespace
