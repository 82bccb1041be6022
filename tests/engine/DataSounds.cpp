#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"

#include <vorbis/vorbisfile.h>

// The committed sounds, decoded as the game will hear them.

namespace {

struct SoundCase {
    const char* file;
    int channels;       // 1 for everything played in 3-D: only mono sources are positioned
    double minSeconds;
    double maxSeconds;
    bool loops;         // played looping: the end must run into the start without a click
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.file; }

const SoundCase kSounds[] = {
    // collisions, weapons, projectiles (3-D)
    {"collision1.ogg", 1, 0.2, 2.0, false},
    {"collision2.ogg", 1, 0.2, 2.0, false},
    {"scratch1.ogg", 1, 0.2, 1.0, false},
    {"fire1.ogg", 1, 0.1, 1.0, false},
    {"fire2.ogg", 1, 0.1, 1.0, false},
    {"fire3.ogg", 1, 0.2, 2.0, false},
    {"fire4.ogg", 1, 0.2, 2.0, false},
    {"impact1.ogg", 1, 0.1, 1.0, false},
    {"impact2.ogg", 1, 0.1, 1.5, false},
    // explosions and effects (3-D)
    {"explosion1.ogg", 1, 1.0, 4.0, false},
    {"explosion2.ogg", 1, 1.0, 5.0, false},
    {"explosion3.ogg", 1, 0.5, 3.0, false},
    {"vaporize.ogg", 1, 0.5, 3.0, false},
    {"rebirth.ogg", 1, 0.5, 3.0, false},
    // engine hums and other loops (3-D)
    {"engine1.ogg", 1, 0.5, 5.0, true},
    {"engine3.ogg", 1, 0.5, 5.0, true},
    {"shield.ogg", 1, 0.5, 5.0, true},
    {"laser.ogg", 1, 0.5, 5.0, true},
    {"jammer.ogg", 1, 0.5, 5.0, true},
    {"garage.ogg", 1, 0.5, 5.0, true},
    // level objects (3-D)
    {"neon1.ogg", 1, 0.2, 2.0, false},
    {"neon2.ogg", 1, 0.2, 2.0, false},
    {"checkpoint.ogg", 1, 0.2, 2.0, false},
    {"accelerator.ogg", 1, 0.2, 2.0, false},
    {"powerup1.ogg", 1, 0.2, 2.0, false},
    // interface (2-D)
    {"beep.ogg", 1, 0.05, 0.5, false},
    {"sms.ogg", 1, 0.2, 2.0, false},
    {"notify.ogg", 1, 0.2, 2.0, false},
    {"countdown.ogg", 1, 4.1, 6.0, false},
    {"succeeded.ogg", 2, 1.0, 6.0, false},
    {"failed.ogg", 2, 1.0, 6.0, false},
    {"highscore.ogg", 2, 1.0, 6.0, false},
    {"highscore_best.ogg", 2, 1.0, 6.0, false},
    // the menu music, a stream
    {"mainmenu.ogg", 2, 30.0, 60.0, true},
};

struct Decoded {
    int channels = 0;
    long rate = 0;
    double seconds = 0;
    std::vector<std::vector<float>> samples;  // one list per channel
};

// Opens and decodes the whole file; false (with a test failure) when
// libvorbisfile refuses it.
bool decode(const std::string& path, Decoded& out)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        ADD_FAILURE() << path << " is not an Ogg Vorbis file";
        return false;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    out.channels = info->channels;
    out.rate = info->rate;
    out.seconds = ov_time_total(&vf, -1);
    out.samples.assign(out.channels, {});
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        const long frames = ov_read_float(&vf, &pcm, 4096, &section);
        if (frames == 0) break;
        if (frames < 0) {
            ADD_FAILURE() << path << ": damaged stream (" << frames << ")";
            ov_clear(&vf);
            return false;
        }
        for (int c = 0; c < out.channels; ++c)
            out.samples[c].insert(out.samples[c].end(), pcm[c], pcm[c] + frames);
    }
    ov_clear(&vf);
    return true;
}

double rms(const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

class DataSounds : public ::testing::TestWithParam<SoundCase> {
protected:
    void SetUp() override { ASSERT_TRUE(decode(test::dataPath(GetParam().file), sound)); }
    size_t frames(double seconds) const { return size_t(seconds * double(sound.rate)); }
    Decoded sound;
};

TEST_P(DataSounds, HasTheExpectedChannelsAndLength)
{
    const SoundCase& c = GetParam();
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_GE(sound.rate, 22050);
    EXPECT_GE(sound.seconds, c.minSeconds);
    EXPECT_LE(sound.seconds, c.maxSeconds);
    EXPECT_EQ(sound.samples[0].size(), size_t(std::lround(sound.seconds * double(sound.rate))));
}

TEST_P(DataSounds, IsAudibleAndDoesNotClip)
{
    for (const auto& channel : sound.samples) {
        float peak = 0;
        for (float v : channel) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.2f);
        EXPECT_LT(peak, 1.0f);
    }
}

TEST_P(DataSounds, EndsWithoutClickOrMeetsItsOwnStart)
{
    for (const auto& s : sound.samples) {
        const size_t n = s.size();
        ASSERT_GT(n, 2u);
        if (!GetParam().loops) {
            // A one-shot that stops while still loud ends in a click.
            EXPECT_LT(std::fabs(s[n - 1]), 0.02f);
            continue;
        }
        // The step across the loop point must be one the sound makes anyway:
        // no bigger than 99 in 100 of its own sample-to-sample steps.
        std::vector<float> steps(n - 1);
        for (size_t i = 1; i < n; ++i) steps[i - 1] = std::fabs(s[i] - s[i - 1]);
        auto p99 = steps.begin() + std::ptrdiff_t(steps.size() * 99 / 100);
        std::nth_element(steps.begin(), p99, steps.end());
        EXPECT_LE(std::fabs(s[n - 1] - s[0]), *p99) << "first " << s[0] << ", last " << s[n - 1];
        // No fade at either end, or the loop would pulse at every turn.
        const size_t edge = frames(0.05);
        const double whole = rms(s, 0, n);
        EXPECT_GT(rms(s, 0, edge), 0.4 * whole);
        EXPECT_GT(rms(s, n - edge, n), 0.4 * whole);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSounds, DataSounds, ::testing::ValuesIn(kSounds),
    [](const ::testing::TestParamInfo<SoundCase>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        return name;
    });

// The game starts the countdown four seconds before it hands over control and
// restarts it 2.5 s in for a quick retry: the beeps come a second apart and
// "go" sounds exactly three seconds in.
TEST(DataSoundsCountdown, BeepsEverySecondAndGoesAtThreeSeconds)
{
    Decoded sound;
    ASSERT_TRUE(decode(test::dataPath("countdown.ogg"), sound));
    const auto& s = sound.samples[0];
    auto level = [&](double from, double to) {
        return rms(s, size_t(from * double(sound.rate)), std::min(s.size(), size_t(to * double(sound.rate))));
    };
    struct Window {
        double from, to;
        bool loud;
    };
    const Window windows[] = {
        {0.00, 0.10, true},  {0.40, 0.95, false}, {1.00, 1.10, true},  {1.40, 1.95, false},
        {2.00, 2.10, true},  {2.40, 2.97, false}, {3.00, 3.10, true},  {3.10, 3.60, true},
    };
    for (const Window& w : windows) {
        if (w.loud)
            EXPECT_GT(level(w.from, w.to), 0.1) << w.from << " .. " << w.to << " s";
        else
            EXPECT_LT(level(w.from, w.to), 0.005) << w.from << " .. " << w.to << " s";
    }
    // "Go" stands out from the beeps: it is longer and higher.
    EXPECT_GT(level(3.2, 3.6), 2 * level(2.2, 2.6));
}

}  // namespace
