// The audio layer, heard through OpenAL Soft's wave-file output on the test's
// clock: each render test mixes about a second, step by step, closes the
// device and measures the file.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../engine/src/platform/audio/System.h"
#include "../../engine/src/platform/audio/VorbisDecoder.h"
#include "TestSupport.h"
#include "WaveRender.h"

using audio::Channel;
using audio::ChannelGroup;
using audio::Result;
using audio::Sound;
using audio::Vector3;

namespace {

std::string fixture(const std::string& name)
{
    // Fixtures are read from the source tree, so the working directory, which the broken-file
    // tests write into, does not matter.
    return test::sourceDir() + "/tests/fixtures/audio/" + name;
}

// The mono tone lasts 0.5 s and the stereo one 2 s, lengths the timing checks rely on: the mono
// channel is done before 0.8 s, the stereo one plays past 1.6 s.
const std::string mono = fixture("tone440_mono_0.5s.ogg");
const std::string stereo = fixture("tone440_stereo_2s.ogg");

using test::playUntil;
using test::readRender;
using test::Render;
using test::useWaveOutput;

// A window below silence counts as silent and one above signal as heard; the gap between them
// keeps any window from counting as both.
constexpr double silence = 0.003;
constexpr double signal = 0.05;

// A system on the wave output; the render's time 0 is the moment it opened,
// and it plays on only as far as the test's playUntil.
class AudioRender : public testing::Test
{
protected:
    // The wave output is chosen before any system opens; useWaveOutput also gives the file's path,
    // which render reads.
    void SetUp() override { useWaveOutput(); }

    // channels is the number of voices; the stale-handle test opens a single one so that a second
    // play must reuse it.
    void open(int channels = 32) { ASSERT_EQ(system.init(channels, audio::InitSoftware3DNone), Result::Ok); }

    Sound* load(const std::string& path, audio::Mode mode)
    {
        Sound* sound = nullptr;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a failed load hands back nullptr.
        EXPECT_EQ(system.createSound(path, mode, sound), Result::Ok);
        return sound;
    }

    Channel play(Sound* sound, bool paused = false)
    {
        Channel channel;
        EXPECT_EQ(system.playSound(*sound, paused, channel), Result::Ok);
        return channel;
    }

    Render render()
    {
        // The system is closed before the file is read, so no call on system may follow render();
        // the render covers everything from opening to the last playUntil.
        system.close();
        return readRender(useWaveOutput());
    }

    audio::System system;
};

TEST_F(AudioRender, SampleSoundsUntilItsEndAndItsHandleThenGoesStale)
{
    open();
    Sound* sound = load(mono, audio::ModeDefault);
    Channel channel = play(sound);
    playUntil(0.25);
    EXPECT_TRUE(channel.isPlaying());
    unsigned position = 0;
    // Positions are in milliseconds: 0.25 s into the tone reads 250.
    EXPECT_EQ(channel.getPosition(position), Result::Ok);
    EXPECT_NEAR(position, 250, 1);

    playUntil(0.8);
    EXPECT_FALSE(channel.isPlaying());
    // Once the 0.5 s tone has ended, its handle is stale and every call on it answers
    // InvalidHandle.
    EXPECT_EQ(channel.setPaused(false), Result::InvalidHandle);
    EXPECT_EQ(channel.setPosition(0), Result::InvalidHandle);
    EXPECT_EQ(channel.stop(), Result::InvalidHandle);
    playUntil(1.0);

    const Render heard = render();
    // left holds one value per frame, so at least 0.9 s must be in the file before any window is
    // measured.
    ASSERT_GT(heard.left.size(), 0.9 * heard.rate);
    EXPECT_GT(heard.level(0.06, 0.44), signal);
    EXPECT_NEAR(heard.frequency(0.06, 0.44), 440, 25);
    // The stale setPaused(false) and setPosition(0) above must not have started the voice again.
    EXPECT_LT(heard.level(0.6, 0.95), silence) << "a finished handle must not restart its voice";
}

TEST_F(AudioRender, VolumeZeroMutedPausedAndStoppedChannelsAreSilent)
{
    struct Phase
    {
        const char* name;
        std::function<void(Channel&)> action;
        bool heard;
    };
    // Each phase lasts 0.25 s and its action runs at its start; the tone loops, so a phase falls
    // silent only through its action, never because the sound ended.
    const std::vector<Phase> phases = {
        {"playing", [](Channel& c) { c.setPaused(false); }, true},
        {"volume 0", [](Channel& c) { c.setVolume(0); }, false},
        {"muted", [](Channel& c) { c.setVolume(1), c.setMute(true); }, false},
        {"paused", [](Channel& c) { c.setMute(false), c.setPaused(true); }, false},
        {"resumed", [](Channel& c) { c.setPaused(false); }, true},
        {"stopped", [](Channel& c) { c.stop(), c.setPaused(false), c.setVolume(1); }, false},
    };
    open();
    // Started paused, so the first phase's setPaused(false) starts it at time 0.
    Channel channel = play(load(stereo, audio::ModeLoopNormal), true);
    const double length = 0.25;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        playUntil(i * length);
        phases[i].action(channel);
    }
    // After stop the channel is no longer playing, even though setPaused(false) and setVolume(1)
    // came after it.
    EXPECT_FALSE(channel.isPlaying());
    playUntil(phases.size() * length);

    const Render heard = render();
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // Each window starts 0.06 s into its phase and ends 0.03 s before the next, keeping onsets
        // and cut-offs out of the level.
        const double level = heard.level(i * length + 0.06, (i + 1) * length - 0.03);
        if (phases[i].heard)
            EXPECT_GT(level, signal) << phases[i].name;
        else
            EXPECT_LT(level, silence) << phases[i].name;
    }
}

TEST_F(AudioRender, GroupVolumesAndPitchesMultiplyDownTheTree)
{
    open();
    ChannelGroup* parent = nullptr;
    ChannelGroup* child = nullptr;
    ASSERT_EQ(system.createChannelGroup("parent", parent), Result::Ok);
    ASSERT_EQ(system.createChannelGroup("child", child), Result::Ok);
    ASSERT_EQ(parent->addGroup(*child), Result::Ok);
    Sound* sound = load(mono, audio::ModeLoopNormal);
    Channel channel = play(sound, true);
    ASSERT_EQ(channel.setChannelGroup(child), Result::Ok);

    struct Phase
    {
        const char* name;
        std::function<void()> action;
        double level; // relative to the first phase
        double frequency;
    };
    // Volumes multiply down the tree: 0.5 * 0.5 * 0.5 = 0.125 of the first level. The parent's
    // pitch 2 doubles 440 Hz to 880; halving the channel's frequency then brings it back to 440
    // while the level stays.
    const std::vector<Phase> phases = {
        {"all at 1", [&] { channel.setPaused(false); }, 1, 440},
        {"child 0.5", [&] { child->setVolume(0.5f); }, 0.5, 440},
        {"parent 0.5", [&] { parent->setVolume(0.5f); }, 0.25, 440},
        {"channel 0.5", [&] { channel.setVolume(0.5f); }, 0.125, 440},
        {"parent pitch 2", [&] { parent->setPitch(2); }, 0.125, 880},
        {"channel at half frequency", [&] { channel.setFrequency(sound->getDefaultFrequency() / 2); }, 0.125,
         440},
    };
    const double length = 0.25;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        playUntil(i * length);
        phases[i].action();
    }
    playUntil(phases.size() * length);

    const Render heard = render();
    // Levels are compared as ratios to the first phase, so the tone's own loudness does not enter;
    // tolerances are 5 % of the level and 3 % of the frequency.
    const double reference = heard.level(0.06, length - 0.03);
    ASSERT_GT(reference, signal);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const double from = i * length + 0.06, to = (i + 1) * length - 0.03;
        EXPECT_NEAR(heard.level(from, to) / reference, phases[i].level, phases[i].level * 0.05)
            << phases[i].name;
        EXPECT_NEAR(heard.frequency(from, to), phases[i].frequency, phases[i].frequency * 0.03)
            << phases[i].name;
    }
}

TEST_F(AudioRender, StaleHandleDoesNotControlTheSoundOnItsReusedVoice)
{
    open(1);
    Sound* sound = load(mono, audio::ModeLoopNormal);
    Channel old = play(sound);
    ASSERT_EQ(old.stop(), Result::Ok);
    // With one voice, stopping old frees it and current takes it over, so a third play finds none
    // free. old now names the voice current uses, yet every call on it must be refused, and the
    // render must stay loud through 0.45 s.
    Channel current = play(sound);

    Channel none;
    EXPECT_EQ(system.playSound(*sound, false, none), Result::NoFreeChannel);
    EXPECT_FALSE(old.isPlaying());
    EXPECT_EQ(old.setVolume(0), Result::InvalidHandle);
    EXPECT_EQ(old.setPaused(true), Result::InvalidHandle);
    EXPECT_EQ(old.stop(), Result::InvalidHandle);
    EXPECT_TRUE(current.isPlaying());
    playUntil(0.5);

    EXPECT_GT(render().level(0.06, 0.45), signal);
}

TEST_F(AudioRender, DistanceAttenuatesThreeDSoundsAtTheNextUpdate)
{
    open();
    Sound* sound = load(mono, audio::ModeLoopNormal | audio::Mode3D);
    // With minimum 1 and maximum 100 the level goes as 1 / distance, so distance 1 is the
    // reference. A move without update changes nothing; after the update 10 gives 0.1 and 100
    // gives 0.01; 1000 lies past the maximum and keeps the level at 100's. The last phase checks
    // panning, not level.
    ASSERT_EQ(sound->set3DMinMaxDistance(1, 100), Result::Ok);
    Channel channel = play(sound, true);
    ASSERT_EQ(channel.set3DAttributes({0, 0, 1}), Result::Ok);

    const double length = 0.25;
    const std::vector<std::function<void()>> phases = {
        [&] { channel.setPaused(false); },
        [&] {
            channel.set3DAttributes({0, 0, 10});
        },
        [&] { system.update(); },
        [&] {
            channel.set3DAttributes({0, 0, 100}), system.update();
        },
        [&] {
            channel.set3DAttributes({0, 0, 1000}), system.update();
        },
        [&] {
            channel.set3DAttributes({5, 0, 0}), system.update();
        },
    };
    for (std::size_t i = 0; i < phases.size(); ++i) {
        playUntil(i * length);
        phases[i]();
    }
    playUntil(phases.size() * length);

    const Render heard = render();
    auto level = [&](int phase) { return heard.level(phase * length + 0.06, (phase + 1) * length - 0.03); };
    const double near = level(0);
    ASSERT_GT(near, signal);
    EXPECT_NEAR(level(1) / near, 1, 0.02) << "a move takes effect at the update";
    EXPECT_NEAR(level(2) / near, 0.1, 0.005) << "inverse roll-off at ten times the minimum distance";
    EXPECT_NEAR(level(3) / near, 0.01, 0.0005);
    EXPECT_NEAR(level(4) / level(3), 1, 0.02) << "beyond the maximum distance the level stays";
    const double from = 5 * length + 0.06, to = 6 * length - 0.03;
    // A source on +x must sound to the right: the right channel's RMS at least twice the left's.
    EXPECT_GT(heard.rms(heard.right, from, to), 2 * heard.rms(heard.left, from, to)) << "+x is to the right";
}

// Nothing calls system.update here, yet the stream plays on: at 1.6 s it reads 1600 ms and every
// 0.1 s window up to 1.95 s is heard; by 2.3 s the 2 s stream has ended, and 2.1 to 2.25 s is
// silent.
TEST_F(AudioRender, StreamPlaysOnWhileTheSystemIsNotUpdated)
{
    open();
    Sound* sound = load(stereo, audio::ModeCreateStream);
    Channel channel = play(sound);
    playUntil(1.6);
    EXPECT_TRUE(channel.isPlaying());
    unsigned position = 0;
    EXPECT_EQ(channel.getPosition(position), Result::Ok);
    EXPECT_NEAR(position, 1600, 1);
    playUntil(2.3);
    EXPECT_FALSE(channel.isPlaying());

    const Render heard = render();
    for (double from = 0.05; from < 1.9; from += 0.1)
        EXPECT_GT(heard.level(from, from + 0.1), signal) << from;
    EXPECT_LT(heard.level(2.1, 2.25), silence);
}

TEST_F(AudioRender, LoopingStreamSeeksAndWrapsAround)
{
    open();
    Channel channel = play(load(stereo, audio::ModeCreateStream | audio::ModeLoopNormal), true);
    // Positions must lie below the 2000 ms length: 1800 is taken, 2000 refused.
    ASSERT_EQ(channel.setPosition(1800), Result::Ok);
    ASSERT_EQ(channel.setPosition(2000), Result::InvalidParam);
    ASSERT_EQ(channel.setPaused(false), Result::Ok);
    playUntil(0.5);
    EXPECT_TRUE(channel.isPlaying());
    unsigned position = 0;
    EXPECT_EQ(channel.getPosition(position), Result::Ok);
    // Started at 1800, after half a second the loop has wrapped: 1800 + 500 - 2000 = 300 ms; the
    // windows across 0.2 s show no gap at the wrap.
    EXPECT_NEAR(position, 300, 1);
    playUntil(0.7);

    const Render heard = render();
    for (double from = 0.05; from < 0.6; from += 0.1)
        EXPECT_GT(heard.level(from, from + 0.1), signal) << from;
}

// The rest needs no render: the no-sound output opens no device at all.
class AudioLayer : public testing::Test
{
protected:
    void SetUp() override
    {
        // NoSound must be chosen before init; with it no device opens and no file is written.
        ASSERT_EQ(system.setOutput(audio::OutputType::NoSound), Result::Ok);
        ASSERT_EQ(system.init(8, audio::InitNormal), Result::Ok);
    }

    audio::System system;
};

TEST_F(AudioLayer, NoSoundOpensNoDeviceAndEveryCallSucceeds)
{
    // Removing the wave file first makes its absence at the end show that this system wrote none.
    std::filesystem::remove(useWaveOutput());
    audio::System quiet;
    ASSERT_EQ(quiet.setOutput(audio::OutputType::NoSound), Result::Ok);
    ASSERT_EQ(quiet.init(256, audio::InitSoftware3DFull), Result::Ok);

    Sound* sample = nullptr;
    Sound* stream = nullptr;
    ASSERT_EQ(quiet.createSound(mono, audio::Mode3D | audio::ModeSoftware, sample), Result::Ok);
    ASSERT_EQ(quiet.createSound(stereo, audio::ModeCreateStream | audio::Mode2D, stream), Result::Ok);
    // Channel counts and the 44100 Hz rate are still read from the files, though nothing is played
    // out.
    EXPECT_EQ(sample->getChannels(), 1);
    EXPECT_EQ(stream->getChannels(), 2);
    EXPECT_EQ(sample->getDefaultFrequency(), 44100);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(quiet.createChannelGroup("sfx", group), Result::Ok);
    Channel channel;
    ASSERT_EQ(quiet.playSound(*sample, true, channel), Result::Ok);
    EXPECT_EQ(channel.setChannelGroup(group), Result::Ok);
    EXPECT_EQ(channel.setPosition(100), Result::Ok);
    EXPECT_EQ(channel.setVolume(0.5f), Result::Ok);
    EXPECT_EQ(channel.setMute(true), Result::Ok);
    EXPECT_EQ(channel.setFrequency(22050), Result::Ok);
    EXPECT_EQ(channel.setMode(audio::ModeLoopNormal), Result::Ok);
    EXPECT_EQ(channel.set3DAttributes({1, 2, 3}, {0, 0, 0}), Result::Ok);
    EXPECT_EQ(channel.set3DMinMaxDistance(15, 10000), Result::Ok);
    EXPECT_EQ(channel.setPaused(false), Result::Ok);
    EXPECT_EQ(quiet.set3DSettings(1, 1, 1), Result::Ok);
    EXPECT_EQ(quiet.set3DListenerAttributes({0, 0, -5}, {1, 0, 0}), Result::Ok);
    EXPECT_EQ(group->setVolume(0.5f), Result::Ok);
    EXPECT_EQ(group->setPitch(1.5f), Result::Ok);
    EXPECT_EQ(quiet.update(), Result::Ok);
    // Without a device the channel still counts as playing after update, and stopping its group
    // ends it.
    EXPECT_TRUE(channel.isPlaying());
    EXPECT_EQ(group->stop(), Result::Ok);
    EXPECT_FALSE(channel.isPlaying());
    EXPECT_EQ(group->release(), Result::Ok);
    EXPECT_EQ(stream->release(), Result::Ok);
    EXPECT_EQ(quiet.close(), Result::Ok);

    EXPECT_FALSE(std::filesystem::exists(useWaveOutput()));
}

TEST_F(AudioLayer, InitAndCreationRefuseWhatTheyCannotDo)
{
    audio::System fresh;
    Sound* sound = nullptr;
    ChannelGroup* group = nullptr;
    // A system not yet initialised refuses creation and update with NotInitialized and has no
    // master group; init refuses 0 voices and two 3D modes at once.
    EXPECT_EQ(fresh.createSound(mono, audio::ModeDefault, sound), Result::NotInitialized);
    EXPECT_EQ(fresh.createChannelGroup("g", group), Result::NotInitialized);
    EXPECT_EQ(fresh.update(), Result::NotInitialized);
    EXPECT_EQ(fresh.getMasterChannelGroup(), nullptr);
    EXPECT_EQ(fresh.init(0, audio::InitNormal), Result::InvalidParam);
    EXPECT_EQ(fresh.init(8, audio::InitSoftware3DNone | audio::InitSoftware3DFull), Result::InvalidParam);

    // An initialised system refuses a second init and a new output; a mode with both 2D and 3D, or
    // with two loop kinds, is InvalidParam, and sound stays nullptr.
    EXPECT_EQ(system.init(8, audio::InitNormal), Result::AlreadyInitialized);
    EXPECT_EQ(system.setOutput(audio::OutputType::AutoDetect), Result::AlreadyInitialized);
    EXPECT_EQ(system.createSound(mono, audio::Mode2D | audio::Mode3D, sound), Result::InvalidParam);
    EXPECT_EQ(system.createSound(mono, audio::ModeLoopOff | audio::ModeLoopNormal, sound),
              Result::InvalidParam);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(AudioLayer, BrokenOrMissingFilesGiveAnErrorAndNoSound)
{
    const std::string original = test::readFile(mono);
    ASSERT_GT(original.size(), 400u);
    // Broken inputs in the working directory: an empty file, an Ogg signature followed by filler,
    // the first 300 bytes of a real file, plain text, and a directory with a sound's name.
    test::writeFile("empty.ogg", "");
    test::writeFile("forged.ogg", "OggS" + std::string(200, '\x5a'));
    test::writeFile("truncated.ogg", original.substr(0, 300));
    test::writeFile("text.ogg", "not a sound at all\n");
    std::filesystem::create_directory("folder.ogg");

    const struct
    {
        const char* path;
        Result expected;
    } cases[] = {
        {"missing.ogg", Result::FileNotFound}, {"empty.ogg", Result::Format}, {"forged.ogg", Result::Format},
        {"truncated.ogg", Result::Format},     {"text.ogg", Result::Format},  {"folder.ogg", Result::FileBad},
    };
    // Sample and stream modes must fail alike: a missing file with FileNotFound, the directory
    // with FileBad, every other case with Format; no sound is handed out, and each error has a
    // text unlike Ok's.
    for (const auto& entry : cases)
        for (const audio::Mode type : {audio::ModeCreateSample, audio::ModeCreateStream}) {
            Sound* sound = nullptr;
            EXPECT_EQ(system.createSound(entry.path, type, sound), entry.expected)
                << entry.path << " " << type;
            EXPECT_EQ(sound, nullptr);
            EXPECT_STRNE(audio::errorString(entry.expected), audio::errorString(Result::Ok));
        }
}

TEST_F(AudioLayer, HeadersWithRatesOrChannelsThatNoOutputPlaysAreRefused)
{
    // Made from the mono tone by tools/fixtures/make_broken_audio_fixtures.py.
    for (const char* name : {"rate_2147483648.ogg", "rate_2147483647.ogg", "rate_384001.ogg", "rate_999.ogg",
                             "rate_5.ogg", "channels_3.ogg"})
        for (const audio::Mode type : {audio::ModeCreateSample, audio::ModeCreateStream}) {
            Sound* sound = nullptr;
            // A header with any of these rates, or with 3 channels, fails with Format in both
            // modes and yields no sound.
            EXPECT_EQ(system.createSound(fixture(name), type, sound), Result::Format) << name << " " << type;
            EXPECT_EQ(sound, nullptr);
        }
}

// A sample is decoded whole when it is made, so what it may decode to is
// bounded; a stream decodes as it plays and is not.
TEST_F(AudioLayer, SamplesThatWouldDecodeToMoreThanTheBoundAreRefusedStreamsAreNot)
{
    audio::VorbisDecoder decoder;
    ASSERT_EQ(decoder.open(stereo), Result::Ok);
    // The stereo tone's decoded size: its length times two channels times two bytes per 16-bit
    // value; at 44100 Hz, 2 s would be 88200 * 4 = 352800 bytes.
    const std::uint64_t stereoBytes = decoder.getLength() * 2 * sizeof(std::int16_t);
    ASSERT_GT(stereoBytes, 300000u);
    // From tools/fixtures/make_audio_fixtures.sh: 239 KB that decode to 57.6 MB.
    const std::string silence = fixture("silence_8000hz_mono_1h.ogg");
    constexpr std::uint64_t mebibyte = 1 << 20;
    // The bound, createSound's last argument, holds for samples only: exactly stereoBytes passes,
    // one byte less fails with SampleTooLong, and a stream passes even with a bound of 1. An hour
    // at 8000 Hz mono is 3600 * 8000 * 2 = 57600000 bytes, between 32 MiB (33554432) and 64 MiB
    // (67108864).
    const struct
    {
        const char* name;
        std::string path;
        audio::Mode type;
        std::uint64_t maxBytes;
        Result expected;
    } cases[] = {
        {"exactly its bytes", stereo, audio::ModeCreateSample, stereoBytes, Result::Ok},
        {"one byte more than the bound", stereo, audio::ModeCreateSample, stereoBytes - 1,
         Result::SampleTooLong},
        {"a stream", stereo, audio::ModeCreateStream, 1, Result::Ok},
        {"an hour of silence", silence, audio::ModeCreateSample, 32 * mebibyte, Result::SampleTooLong},
        {"an hour of silence streamed", silence, audio::ModeCreateStream, 32 * mebibyte, Result::Ok},
        {"an hour of silence within a larger bound", silence, audio::ModeCreateSample, 64 * mebibyte,
         Result::Ok},
    };
    for (const auto& c : cases) {
        Sound* sound = nullptr;
        EXPECT_EQ(system.createSound(c.path, c.type, sound, c.maxBytes), c.expected) << c.name;
        EXPECT_EQ(sound != nullptr, c.expected == Result::Ok) << c.name;
        if (sound) {
            EXPECT_EQ(sound->release(), Result::Ok);
        }
    }
    EXPECT_STRNE(audio::errorString(Result::SampleTooLong), audio::errorString(Result::Format));

    // What was decoded of a refused sample is not kept.
    std::vector<std::int16_t> samples(16);
    // readAll with too small a bound fails the same way and empties the vector, even of the 16
    // values it held; with the exact bound it fills it whole.
    EXPECT_EQ(decoder.readAll(samples, stereoBytes - 1), Result::SampleTooLong);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(decoder.readAll(samples, stereoBytes), Result::Ok);
    EXPECT_EQ(samples.size() * sizeof(std::int16_t), stereoBytes);
}

TEST_F(AudioLayer, ADecoderThatReportedAnErrorIsNotReadAgain)
{
    // Three chained links of the tone, the last with a broken codebook;
    // libvorbisfile reports the error once the first link is decoded.
    audio::VorbisDecoder decoder;
    ASSERT_EQ(decoder.open(fixture("codebook_error.ogg")), Result::Ok);
    std::vector<std::int16_t> frames(44100 * 3);
    // read answers with how many values it wrote: the first link gives 22050 before the error.
    // After that the decoder stays failed, with reads giving 0 and even a seek to 0 refused, until
    // open starts it over.
    EXPECT_EQ(decoder.read(frames.data(), frames.size()), 22050u);
    EXPECT_EQ(decoder.read(frames.data(), frames.size()), 0u);
    EXPECT_NE(decoder.seek(0), Result::Ok) << "not even from the start again";
    EXPECT_EQ(decoder.read(frames.data(), frames.size()), 0u);

    // Opened anew, it reads the same part again.
    ASSERT_EQ(decoder.open(fixture("codebook_error.ogg")), Result::Ok);
    EXPECT_EQ(decoder.read(frames.data(), frames.size()), 22050u);

    // As a sample it holds what came before the error.
    Sound* sound = nullptr;
    ASSERT_EQ(system.createSound(fixture("codebook_error.ogg"), audio::ModeCreateSample, sound), Result::Ok);
    Channel channel;
    ASSERT_EQ(system.playSound(*sound, true, channel), Result::Ok);
    // As a sample it keeps the 22050 values before the error, 500 ms at 44100 Hz, so 499 is a
    // valid position and 501 is not.
    EXPECT_EQ(channel.setPosition(499), Result::Ok);
    EXPECT_EQ(channel.setPosition(501), Result::InvalidParam);
}

TEST_F(AudioLayer, TruncatedFileLoadsWhatCanBeDecoded)
{
    // Without its last page the file still holds about 1.66 of its 2 seconds.
    const std::string original = test::readFile(stereo);
    test::writeFile("cut.ogg", original.substr(0, original.size() - 500));
    Sound* sound = nullptr;
    // A file cut short at its end still loads with Ok, unlike the 300-byte truncation above, which
    // fails with Format.
    ASSERT_EQ(system.createSound("cut.ogg", audio::ModeCreateSample, sound), Result::Ok);
    Channel channel;
    ASSERT_EQ(system.playSound(*sound, true, channel), Result::Ok);
    EXPECT_EQ(channel.setPosition(1990), Result::InvalidParam)
        << "the sample is as long as its readable part";
}

TEST_F(AudioLayer, ReleasingAGroupHandsItsChannelsAndChildrenToTheMaster)
{
    ChannelGroup* master = system.getMasterChannelGroup();
    ChannelGroup* outer = nullptr;
    ChannelGroup* inner = nullptr;
    ChannelGroup* leaf = nullptr;
    ASSERT_EQ(system.createChannelGroup("outer", outer), Result::Ok);
    ASSERT_EQ(system.createChannelGroup("inner", inner), Result::Ok);
    ASSERT_EQ(system.createChannelGroup("leaf", leaf), Result::Ok);
    // New groups hang below the master. A group may not go below itself or anything under it, the
    // master may not go below any group, and the master cannot be released.
    EXPECT_EQ(outer->getParent(), master);
    ASSERT_EQ(outer->addGroup(*inner), Result::Ok);
    ASSERT_EQ(inner->addGroup(*leaf), Result::Ok);
    EXPECT_EQ(leaf->addGroup(*outer), Result::InvalidParam) << "a group cannot go below itself";
    EXPECT_EQ(leaf->addGroup(*master), Result::InvalidParam);
    EXPECT_EQ(master->release(), Result::InvalidParam);

    Sound* sound = nullptr;
    ASSERT_EQ(system.createSound(mono, audio::ModeDefault, sound), Result::Ok);
    Channel inInner, inLeaf;
    ASSERT_EQ(system.playSound(*sound, false, inInner), Result::Ok);
    ASSERT_EQ(system.playSound(*sound, false, inLeaf), Result::Ok);
    ASSERT_EQ(inInner.setChannelGroup(inner), Result::Ok);
    ASSERT_EQ(inLeaf.setChannelGroup(leaf), Result::Ok);

    // Releasing inner hands both its channel and its child leaf to the master.
    ASSERT_EQ(inner->release(), Result::Ok);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(inInner.getChannelGroup(group), Result::Ok);
    EXPECT_EQ(group, master);
    EXPECT_EQ(leaf->getParent(), master);

    ASSERT_EQ(master->addGroup(*outer), Result::Ok);
    ASSERT_EQ(outer->addGroup(*leaf), Result::Ok);
    // stop works down the tree: outer's stop ends the channel in leaf below it but not the one now
    // in the master; the master's stop ends that one too.
    ASSERT_EQ(outer->stop(), Result::Ok);
    EXPECT_FALSE(inLeaf.isPlaying()) << "stop reaches the groups below";
    EXPECT_TRUE(inInner.isPlaying());
    ASSERT_EQ(master->stop(), Result::Ok);
    EXPECT_FALSE(inInner.isPlaying());

    ASSERT_EQ(system.playSound(*sound, false, inInner), Result::Ok);
    ASSERT_EQ(sound->release(), Result::Ok);
    // A sound that is released stops the channels still playing it.
    EXPECT_FALSE(inInner.isPlaying()) << "releasing a sound stops its channels";
}

TEST_F(AudioLayer, ChannelModeReportsLoopAndDimension)
{
    Sound* sound = nullptr;
    ASSERT_EQ(system.createSound(mono, audio::Mode3D | audio::ModeSoftware, sound), Result::Ok);
    // A sound made without a loop mode is loop-off.
    EXPECT_EQ(sound->getMode() & audio::ModeLoopBits, audio::ModeLoopOff);
    Channel channel;
    ASSERT_EQ(system.playSound(*sound, true, channel), Result::Ok);
    ASSERT_EQ(channel.setMode(audio::ModeLoopNormal), Result::Ok);
    audio::Mode mode = 0;
    ASSERT_EQ(channel.getMode(mode), Result::Ok);
    // The channel's mode keeps the sound's 3D and software bits along with the loop mode set on
    // the channel; two loop bits at once are refused.
    EXPECT_EQ(mode & (audio::ModeLoopBits | audio::ModeDimensionBits | audio::ModeSoftware),
              audio::ModeLoopNormal | audio::Mode3D | audio::ModeSoftware);
    EXPECT_EQ(channel.setMode(audio::ModeLoopOff | audio::ModeLoopNormal), Result::InvalidParam);
    float min = 0, max = 0;
    ASSERT_EQ(channel.get3DMinMaxDistance(min, max), Result::Ok);
    // 3D distances default to 1 and 10000, and a minimum above the maximum is refused.
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 10000);
    EXPECT_EQ(channel.set3DMinMaxDistance(10, 5), Result::InvalidParam);
}

} // namespace
