// The ghost of a time-attack run: recording, the ghost file, replay, and
// what the in-game state does with the two ghosts of a race.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

#include "LevelTesting.h"
#include "StateTesting.h"
// After the GUI headers of the state tests.
#include "LevelRenderTesting.h"

#include "FileFingerprint.h"
#include "GS_Game.h"
#include "Obj_Player.h"
#include "Obj_PlayerGhost.h"

namespace {

namespace fs = std::filesystem;

const std::string raceLevel = "<Level name=\"Race\" type=\"TimeAttack\">"
                              "<Background>backgrounds\\cave.png</Background><Objects>"
                              "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
                              "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/>"
                              "</Objects></Level>";

// The ghost file of the level "race.level".
const std::string ghostPath = "data\\levels\\race.ghost";
const std::string ghostNative = "data/levels/race.ghost";

std::vector<unsigned char> readBytes(const std::string& path)
{
    const std::string text = test::readFile(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    ASSERT_TRUE(test::writeFile(path, std::string(bytes.begin(), bytes.end())));
}

void putU32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

class GhostTest : public test::LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loadText(raceLevel, true, "race.level");
        ASSERT_TRUE(level->isPlayable());
        level->setGravity(Vec2f(0.0f, 0.0f));
    }

    Obj_PlayerGhost* spawnGhost(bool record)
    {
        return level->spawn(new Obj_PlayerGhost(ghostPath, level.get(), record));
    }

    // Records a run of the given ticks with the ship drifting and turning,
    // saves it with the race time, and returns the frames.
    std::vector<GhostFrame> recordRun(int ticks, std::uint32_t raceTime)
    {
        Obj_PlayerGhost* recorder = spawnGhost(true);
        EXPECT_NE(recorder, nullptr);
        if (!recorder) return {};
        Obj_Player* ship = level->getPlayerShip();
        ship->setVelocity(Vec2f(3.0f, -2.0f));
        ship->setAngularVelocity(0.5f);
        tick(ticks);
        level->setResult(static_cast<int>(~raceTime));
        EXPECT_TRUE(recorder->save());
        return recorder->getFrames();
    }
};

TEST_F(GhostTest, ARecordedRunComesBackFrameByFrame)
{
    level->getPlayerShip()->setPosition(Vec2f(5.0f, 4.0f));
    const std::vector<GhostFrame> recorded = recordRun(50, 1234);
    ASSERT_EQ(recorded.size(), 50u);
    EXPECT_NE(recorded.front().x, recorded.back().x);
    EXPECT_EQ(fs::file_size(ghostNative), 16u + 12u * 50u);
    EXPECT_FALSE(fs::exists(ghostNative + ".tmp"));

    Obj_PlayerGhost* ghost = spawnGhost(false);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getTime(), 1234u);
    ASSERT_EQ(ghost->getFrames().size(), recorded.size());
    EXPECT_TRUE(ghost->isVisible());
    // Frozen until the race starts, it stays where it was built; its first
    // update takes it to the run's first frame.
    ghost->setFrozen(true);
    tick(3);
    EXPECT_EQ(ghost->getReplayIndex(), 0u);
    ASSERT_NE(recorded[0].x, 0.0f);
    EXPECT_EQ(ghost->getPosition().x(), 0.0f);
    EXPECT_EQ(ghost->getPosition().y(), 0.0f);
    EXPECT_EQ(ghost->getAngle(), 0.0f);

    ghost->setFrozen(false);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        tick();
        ASSERT_EQ(ghost->getPosition().x(), recorded[i].x) << i;
        ASSERT_EQ(ghost->getPosition().y(), recorded[i].y) << i;
        ASSERT_NEAR(ghost->getAngle(), recorded[i].angle, 1e-6f) << i;
    }
    // After its last frame it stays there.
    tick(5);
    EXPECT_EQ(ghost->getReplayIndex(), recorded.size());
    EXPECT_EQ(ghost->getPosition().x(), recorded.back().x);
    EXPECT_EQ(ghost->getPosition().y(), recorded.back().y);
    EXPECT_FALSE(log->contains(LogLevel::WARNING, "Geisterdatei"));
}

TEST_F(GhostTest, ARecorderIsInvisibleAndRecordsNothingWithoutAShip)
{
    Obj_PlayerGhost* recorder = spawnGhost(true);
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->isVisible());
    EXPECT_EQ(recorder->getTime(), Obj_PlayerGhost::noTime);
    recorder->setFrozen(true);
    tick(3);
    EXPECT_TRUE(recorder->isEmpty());
    recorder->setFrozen(false);
    tick(3);
    EXPECT_EQ(recorder->getFrames().size(), 3u);

    level->getObject("player")->kill();
    tick(4);
    ASSERT_EQ(level->getObject("player"), nullptr);
    EXPECT_EQ(recorder->getFrames().size(), 4u);
}

TEST_F(GhostTest, WithoutAFileTheGhostIsEmptyAndSilent)
{
    Obj_PlayerGhost* ghost = spawnGhost(false);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->isEmpty());
    EXPECT_EQ(ghost->getTime(), Obj_PlayerGhost::noTime);
    EXPECT_FALSE(log->contains(LogLevel::WARNING, "Geisterdatei"));
    // A replaying ghost writes nothing.
    EXPECT_FALSE(ghost->save());
    EXPECT_FALSE(fs::exists(ghostNative));
}

// Damaged ghost files, each a good file of 10 frames (race time 500) spoilt in
// one way. A file cut short, or one that claims more frames than it holds,
// keeps the frames it holds completely and says nothing (and its time once
// its header is whole); a value that is not finite gives no ghost, and says
// nothing either. None of them may allocate what its frame count claims.
struct SpoiltFile
{
    const char* name;
    std::function<void(std::vector<unsigned char>&)> spoil;
    std::size_t frames;
    std::uint32_t time;
};

class SpoiltGhostTest : public GhostTest, public testing::WithParamInterface<SpoiltFile>
{
};

TEST_P(SpoiltGhostTest, KeepsTheWholeFramesItHolds)
{
    const std::vector<GhostFrame> recorded = recordRun(10, 500);
    std::vector<unsigned char> bytes = readBytes(ghostNative);
    ASSERT_EQ(bytes.size(), 16u + 120u);
    GetParam().spoil(bytes);
    writeBytes(ghostNative, bytes);

    Obj_PlayerGhost* ghost = spawnGhost(false);
    ASSERT_NE(ghost, nullptr);
    const std::size_t frames = GetParam().frames;
    ASSERT_EQ(ghost->getFrames().size(), frames);
    EXPECT_EQ(ghost->isEmpty(), frames == 0);
    EXPECT_EQ(ghost->getTime(), GetParam().time);
    EXPECT_FALSE(log->contains(LogLevel::WARNING, "Geisterdatei " + ghostPath));
    ghost->setFrozen(false);
    for (std::size_t i = 0; i < frames; ++i) {
        tick();
        ASSERT_EQ(ghost->getPosition().x(), recorded[i].x) << i;
        ASSERT_EQ(ghost->getPosition().y(), recorded[i].y) << i;
    }
    tick(3);
    EXPECT_EQ(ghost->getReplayIndex(), frames);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpoiltGhostTest,
    testing::Values(
        SpoiltFile{"TruncatedInAFrame", [](std::vector<unsigned char>& b) { b.resize(b.size() - 5); }, 9, 500},
        SpoiltFile{"TruncatedAfterAFrame", [](std::vector<unsigned char>& b) { b.resize(16 + 12 * 3); }, 3,
                   500},
        SpoiltFile{"NoFrameLeft", [](std::vector<unsigned char>& b) { b.resize(16 + 7); }, 0, 500},
        SpoiltFile{"TruncatedHeader", [](std::vector<unsigned char>& b) { b.resize(10); }, 0,
                   Obj_PlayerGhost::noTime},
        SpoiltFile{"HugeFrameCount", [](std::vector<unsigned char>& b) { putU32(b, 12, 0xFFFFFFFFu); }, 10,
                   500},
        SpoiltFile{"OneFrameMore", [](std::vector<unsigned char>& b) { putU32(b, 12, 11); }, 10, 500},
        SpoiltFile{"FewerFramesCounted", [](std::vector<unsigned char>& b) { putU32(b, 12, 4); }, 4, 500},
        SpoiltFile{"NotANumber",
                   [](std::vector<unsigned char>& b) {
                       const float nan = std::numeric_limits<float>::quiet_NaN();
                       std::uint32_t bits;
                       std::memcpy(&bits, &nan, sizeof bits);
                       putU32(b, 16 + 12 * 4 + 4, bits);
                   },
                   0, Obj_PlayerGhost::noTime},
        SpoiltFile{"Infinite",
                   [](std::vector<unsigned char>& b) {
                       const float inf = std::numeric_limits<float>::infinity();
                       std::uint32_t bits;
                       std::memcpy(&bits, &inf, sizeof bits);
                       putU32(b, 16 + 12 * 9 + 8, bits);
                   },
                   0, Obj_PlayerGhost::noTime}),
    [](const testing::TestParamInfo<SpoiltFile>& info) { return std::string(info.param.name); });

TEST_F(GhostTest, AGhostOfAnotherVersionOfTheLevelIsIgnoredWithoutAWord)
{
    recordRun(10, 500);
    const std::vector<unsigned char> recorded = readBytes(ghostNative);
    // The stored fingerprint is another level's.
    std::vector<unsigned char> bytes = recorded;
    bytes[3] ^= 0x40;
    writeBytes(ghostNative, bytes);
    EXPECT_TRUE(spawnGhost(false)->isEmpty());

    // The level file changes after the run: its ghost no longer fits.
    writeBytes(ghostNative, recorded);
    test::writeLevel("race.level", raceLevel + "\n");
    Obj_PlayerGhost* ghost = spawnGhost(false);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(ghost->isEmpty());
    EXPECT_EQ(ghost->getTime(), Obj_PlayerGhost::noTime);
    // Normal after the level was edited: nothing to warn about.
    EXPECT_FALSE(log->contains(LogLevel::WARNING, "Geisterdatei"));
}

TEST_F(GhostTest, AGhostFileThatIsNoFileLoadsNoGhostWithoutWaiting)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"fifo", [] { ASSERT_EQ(mkfifo(ghostNative.c_str(), 0600), 0); }},
        {"folder", [] { fs::create_directory(ghostNative); }},
    };
    for (const auto& [kind, make] : cases) {
        SCOPED_TRACE(kind);
        fs::remove_all(ghostNative);
        log->lines.clear();
        make();
        Obj_PlayerGhost* ghost = spawnGhost(false);
        ASSERT_NE(ghost, nullptr);
        EXPECT_TRUE(ghost->isEmpty());
        EXPECT_TRUE(log->contains(LogLevel::WARNING, "Geisterdatei " + ghostPath));
    }
}

TEST_F(GhostTest, AFailedSaveLeavesTheOldGhostWhole)
{
    recordRun(10, 500);
    const std::string before = test::readFile(ghostNative);

    // The disk fills up while the new run is written: files may not grow
    // beyond the old ghost (the signal that would end the program is
    // ignored meanwhile).
    Obj_PlayerGhost* recorder = spawnGhost(true);
    ASSERT_NE(recorder, nullptr);
    tick(20);
    level->setResult(static_cast<int>(~300u));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = before.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = recorder->save();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "Geisterdatei " + ghostPath));
    EXPECT_EQ(test::readFile(ghostNative), before);
    EXPECT_FALSE(fs::exists(ghostNative + ".tmp"));

    // Once it can, the new run replaces the old one.
    EXPECT_TRUE(recorder->save());
    EXPECT_EQ(fs::file_size(ghostNative), 16u + 12u * 20u);
    EXPECT_EQ(spawnGhost(false)->getTime(), 300u);
}

TEST_F(GhostTest, WhatStandsAtTheTemporaryNameIsNeitherFollowedNorTouched)
{
    ASSERT_TRUE(test::writeFile("victim.txt", "keep me"));
    fs::create_symlink(fs::absolute("victim.txt"), ghostNative + ".tmp");
    recordRun(10, 500);
    EXPECT_EQ(test::readFile("victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(ghostNative + ".tmp"));
    EXPECT_EQ(spawnGhost(false)->getTime(), 500u);

    // A folder at that name is passed over as well.
    fs::remove(ghostNative + ".tmp");
    fs::create_directory(ghostNative + ".tmp");
    recordRun(10, 400);
    EXPECT_TRUE(fs::is_directory(ghostNative + ".tmp"));
    EXPECT_EQ(spawnGhost(false)->getTime(), 400u);
}

// The in-game state's ghosts: made on time-attack levels only, frozen until
// the race starts, and the run's ghost kept when it beats the replayed one
// or is the best in the table.
class GameGhostTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        game = &addState<GS_Game>(*context);
        test::writeLevel("race.level", raceLevel);
    }

    // Stores a ghost with the given time for the level.
    void storeGhost(std::uint32_t time)
    {
        std::vector<unsigned char> bytes(16, 0);
        const std::uint64_t fingerprint = getFileFingerprint("data\\levels\\race.level", 0);
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(fingerprint >> (8 * i));
        putU32(bytes, 8, time);
        writeBytes(ghostNative, bytes);
    }

    GS_Game* game = nullptr;
};

TEST_F(GameGhostTest, ARaceHasTwoGhostsThatStartWithTheRace)
{
    test::writeLevel("plain.level", "<Level name=\"P\" type=\"Standard\">"
                                    "<Background>backgrounds\\cave.png</Background><Objects>"
                                    "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
                                    "</Objects></Level>");
    game->loadLevel("plain.level");
    ASSERT_NE(game->getLevel(), nullptr);
    EXPECT_EQ(game->getReplayGhost(), nullptr);
    EXPECT_EQ(game->getRecordGhost(), nullptr);
    EXPECT_FALSE(game->saveRunGhost(0));

    game->loadLevel("race.level");
    ASSERT_NE(game->getLevel(), nullptr);
    Obj_PlayerGhost* replay = game->getReplayGhost();
    Obj_PlayerGhost* recorder = game->getRecordGhost();
    ASSERT_TRUE(replay && recorder);
    EXPECT_FALSE(replay->isRecording());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(replay->getGhostFile(), ghostPath);
    EXPECT_TRUE(replay->isFrozen() && recorder->isFrozen());

    // 5 s of countdown; the race starts with 1 s left.
    for (int i = 0; i < 390 && game->getLevel(); ++i)
        game->update();
    EXPECT_TRUE(recorder->isFrozen());
    EXPECT_TRUE(recorder->isEmpty());
    for (int i = 0; i < 20; ++i)
        game->update();
    EXPECT_FALSE(replay->isFrozen());
    EXPECT_FALSE(recorder->isFrozen());
    EXPECT_FALSE(recorder->isEmpty());
}

// Every level has the ghost "data\levels\" + its name without the
// extension + ".ghost", whatever its extension, as long as no two level
// files share one: levels of one folder with the same name before their
// extension (or a level named like the ghost) have none, and so has a name
// whose only dot is a folder's, whose ghost would lie beside that folder.
// Files that are no levels (a picture, the ghost itself) take no ghost away.
TEST(GhostNames, EveryLevelFileHasAGhostOfItsOwnOrNone)
{
    fs::remove_all("data");
    const std::string level = "<Level name=\"L\" type=\"TimeAttack\"><Objects/></Level>";
    for (const char* file :
         {"timeattack/canyon.level", "timeattack/sprint.level", "race.level", "race.xml", "solo.xml", "plain",
          "a.b.level", "a.b.xml.bak", "timeattack/canyon.x/race.level", "timeattack/canyon.x/race",
          "lap.level", "lap.ghost", "Case.level", "case.xml", "canyon.level.bak"})
        test::writeLevel(file, level);
    ASSERT_TRUE(test::writeFile("data/levels/timeattack/sprint.ghost", std::string(16, '\0')));
    ASSERT_TRUE(test::writeFile("data/levels/timeattack/sprint.png", "\x89PNG\r\n"));
    fs::create_directories("data/levels/solo.d");

    const struct
    {
        const char* level;
        const char* ghost; // "" for none
    } cases[] = {
        {"timeattack\\canyon.level", "data\\levels\\timeattack\\canyon.ghost"},
        // beside its picture and its ghost
        {"timeattack\\sprint.level", "data\\levels\\timeattack\\sprint.ghost"},
        {"solo.xml", "data\\levels\\solo.ghost"},
        {"plain", "data\\levels\\plain.ghost"},
        {"a.b.level", "data\\levels\\a.b.ghost"},
        {"canyon.level.bak", "data\\levels\\canyon.level.ghost"},
        {"timeattack\\canyon.x\\race.level", "data\\levels\\timeattack\\canyon.x\\race.ghost"},
        // names differ in case on this file system
        {"Case.level", "data\\levels\\Case.ghost"},
        {"case.xml", "data\\levels\\case.ghost"},
        // two levels, one name before the extension
        {"race.level", ""},
        {"race.xml", ""},
        // the ghost of the one would overwrite the other
        {"lap.level", ""},
        {"lap.ghost", ""},
        // "canyon.ghost" beside the folder "canyon.x"
        {"timeattack\\canyon.x\\race", ""},
        {"..\\timeattack\\canyon.level", ""},
        {"..\\test_arena.xml", ""},
        {"", ""},
    };
    std::map<std::string, std::string> owners;
    for (const auto& c : cases) {
        const std::string ghost = GS_Game::ghostFileFor(c.level);
        EXPECT_EQ(ghost, c.ghost) << c.level;
        if (ghost.empty()) continue;
        const auto [owner, fresh] = owners.emplace(ghost, c.level);
        EXPECT_TRUE(fresh) << c.level << " shares " << ghost << " with " << owner->second;
    }
    fs::remove_all("data");
}

namespace {

// The files opened while it is set, counted by the start of their path.
std::string countedOpens;
int openCount = 0;

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (!countedOpens.empty() && std::string(path).rfind(countedOpens, 0) == 0) ++openCount;
    return real(path, flags, mode);
}

// Finding a race's ghost reads the files beside it that share its name
// before the extension: each file once however many names lead to it (a
// thousand links to one large file took minutes at every race start), and
// no more than a handful of files, beyond which the race has no ghost.
TEST(GhostNames, TheFilesBesideALevelAreReadOnceAndNoMoreThanAFew)
{
    fs::remove_all("data");
    test::writeLevel("race.level", raceLevel);
    ASSERT_TRUE(test::writeFile("data/levels/notes.xml", "<Notes>" + std::string(4096, 'n') + "</Notes>"));
    const struct
    {
        const char* name;
        int links;    // race.1 ... race.N, all links to one file
        int distinct; // race.a1 ... race.aN, a file each
        bool ghost;
        int maxOpens;
    } cases[] = {
        {"many links to one file", 300, 0, true, 1},
        {"a few files of their own", 1, 6, true, 7},
        {"more files than are read", 0, 300, false, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 1; i <= c.links; ++i)
            fs::create_symlink("notes.xml", "data/levels/race." + std::to_string(i));
        for (int i = 1; i <= c.distinct; ++i)
            ASSERT_TRUE(test::writeFile("data/levels/race.a" + std::to_string(i), "<Notes/>"));

        countedOpens = "data/levels/race.";
        openCount = 0;
        const std::string ghost = GS_Game::ghostFileFor("race.level");
        countedOpens.clear();
        EXPECT_EQ(ghost, c.ghost ? "data\\levels\\race.ghost" : "");
        EXPECT_LE(openCount, c.maxOpens);

        for (int i = 1; i <= c.links; ++i)
            fs::remove("data/levels/race." + std::to_string(i));
        for (int i = 1; i <= c.distinct; ++i)
            fs::remove("data/levels/race.a" + std::to_string(i));
    }
    fs::remove_all("data");
}

// A race that would share its ghost with another level gets none: "race.xml"
// beside "race.level", "race.x\\level" whose ghost would be "race.ghost".
// Its runs write no ghost and replace no other level's.
TEST_F(GameGhostTest, ARaceWithoutAGhostNameHasNoGhosts)
{
    storeGhost(8000);
    const std::string stored = test::readFile(ghostNative);
    const std::pair<const char*, const char*> levels[] = {{"race.xml", "race.xml"},
                                                          {"race.x\\level", "race.x/level"}};
    for (const auto& [name, file] : levels) {
        SCOPED_TRACE(name);
        test::writeLevel(file, raceLevel);
        game->loadLevel(name);
        ASSERT_NE(game->getLevel(), nullptr);
        EXPECT_EQ(game->getReplayGhost(), nullptr);
        EXPECT_EQ(game->getRecordGhost(), nullptr);
        EXPECT_TRUE(game->getLevel()->isTimeAttack());
        game->getLevel()->setResult(static_cast<int>(~1000u));
        EXPECT_FALSE(game->saveRunGhost(0));
        EXPECT_EQ(test::readFile(ghostNative), stored);
    }
}

// A race whose file is no ".level" has its ghost all the same, when it is
// the only level of that name.
TEST_F(GameGhostTest, ARaceOfAnyExtensionHasItsOwnGhost)
{
    test::writeLevel("solo.xml", raceLevel);
    game->loadLevel("solo.xml");
    ASSERT_NE(game->getLevel(), nullptr);
    ASSERT_NE(game->getReplayGhost(), nullptr);
    ASSERT_NE(game->getRecordGhost(), nullptr);
    game->getLevel()->setResult(static_cast<int>(~1000u));
    EXPECT_TRUE(game->saveRunGhost(0));
    EXPECT_TRUE(fs::exists("data/levels/solo.ghost"));
    EXPECT_FALSE(fs::exists(ghostNative));
}

struct SaveCase
{
    const char* name;
    bool storedGhost;         // a ghost file of the level exists
    std::uint32_t storedTime; // its race time
    std::uint32_t runTime;    // the finished run's
    unsigned place;           // the run's place in the records
    bool saved;
};

class GhostSaveTest : public GameGhostTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P(GhostSaveTest, KeepsTheRunWhenItBeatsTheGhostOrTheRecords)
{
    const SaveCase& c = GetParam();
    if (c.storedGhost) storeGhost(c.storedTime);
    const std::string before = c.storedGhost ? test::readFile(ghostNative) : "";
    game->loadLevel("race.level");
    ASSERT_NE(game->getRecordGhost(), nullptr);
    game->getLevel()->setResult(static_cast<int>(~c.runTime));
    EXPECT_EQ(game->saveRunGhost(c.place), c.saved);
    if (c.saved) {
        game->loadLevel("race.level");
        ASSERT_NE(game->getReplayGhost(), nullptr);
        EXPECT_EQ(game->getReplayGhost()->getTime(), c.runTime);
    } else if (c.storedGhost) {
        EXPECT_EQ(test::readFile(ghostNative), before);
    } else {
        EXPECT_FALSE(fs::exists(ghostNative));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, GhostSaveTest,
                         testing::Values(SaveCase{"FirstRunOfTheLevel", false, 0, 9000, 0, true},
                                         SaveCase{"FirstRunWithoutTheTopPlace", false, 0, 9000, 3, true},
                                         SaveCase{"FasterThanTheGhostNotTheBest", true, 8000, 7000, 2, true},
                                         SaveCase{"SlowerThanTheGhostButTheBest", true, 8000, 8500, 0, true},
                                         SaveCase{"SlowerAndNoRecord", true, 8000, 8500, 5, false},
                                         SaveCase{"AsFastAsTheGhost", true, 8000, 8000, 1, false}),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.name);
                         });

// The ghost is the ship's sprite at a quarter of the opacity, drawn while it
// has frames to show; the recorder is never drawn.
class GhostViewTest : public test::LevelRenderTest
{
};

TEST_F(GhostViewTest, ShownOnlyWhileItReplays)
{
    load("plain.level");
    const std::string file = "data\\levels\\render\\plain.ghost";
    Obj_PlayerGhost* recorder = level->spawn(new Obj_PlayerGhost(file, level.get(), true));
    ASSERT_NE(recorder, nullptr);
    tick(10);
    level->setResult(static_cast<int>(~100u));
    ASSERT_TRUE(recorder->save());
    const test::Frame empty = draw(16);

    Obj_PlayerGhost* ghost = level->spawn(new Obj_PlayerGhost(file, level.get(), false));
    ASSERT_NE(ghost, nullptr);
    ASSERT_EQ(ghost->getFrames().size(), 10u);
    tick(5);
    const test::Frame shown = draw(16);
    // 4 units of ship at 20 pixels a unit around the centre, faint.
    int changed = 0, strong = 0;
    for (int y = 80; y < 160; ++y)
        for (int x = 120; x < 200; ++x) {
            const Vec4i a = shown.at(x, y), b = empty.at(x, y);
            const int difference = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            if (difference > 6) ++changed;
            if (difference > 200) ++strong;
        }
    EXPECT_GT(changed, 200);
    EXPECT_EQ(strong, 0);

    tick(5);
    EXPECT_EQ(ghost->getReplayIndex(), 10u);
    const test::Frame after = draw(16);
    for (int y = 80; y < 160; y += 4)
        for (int x = 120; x < 200; x += 4)
            ASSERT_TRUE(
                test::pixelIs(after, x, y, Vec3i(empty.at(x, y)[0], empty.at(x, y)[1], empty.at(x, y)[2]), 1))
                << x << ", " << y;
}

} // namespace

// A level pack may hold a folder link to anywhere on the machine: a race
// behind one that leaves the data folder is not loaded, and no ghost is read,
// written or deleted there; a ghost that is itself such a link is none. A
// link that stays inside the data folder is followed as its folder.
TEST_F(GameGhostTest, NoGhostIsWrittenOrDeletedThroughALinkOutOfTheDataFolder)
{
    const fs::path outside = fs::absolute("outside");
    fs::create_directories(outside);
    ASSERT_TRUE(test::writeFile("outside/race.level", raceLevel));
    ASSERT_TRUE(test::writeFile("outside/race.ghost", "ghost"));
    ASSERT_TRUE(test::writeFile("outside/solo.ghost", "ghost"));
    fs::create_directory_symlink(outside, "data/levels/away");
    test::writeLevel("solo.level", raceLevel);
    fs::create_symlink(outside / "solo.ghost", "data/levels/solo.ghost");
    test::writeLevel("own/race.level", raceLevel);
    fs::create_directory_symlink(fs::absolute("data/levels/own"), "data/levels/near");

    EXPECT_EQ(GS_Game::ghostFileFor("away\\race.level"), "");
    EXPECT_EQ(GS_Game::ghostFileFor("solo.level"), "");
    EXPECT_EQ(GS_Game::ghostFileFor("near\\race.level"), "data\\levels\\near\\race.ghost");

    game->loadLevel("away\\race.level");
    EXPECT_EQ(game->getLevel(), nullptr);
    EXPECT_FALSE(game->saveRunGhost(0));

    game->loadLevel("solo.level");
    ASSERT_NE(game->getLevel(), nullptr);
    EXPECT_EQ(game->getRecordGhost(), nullptr);
    game->getLevel()->setResult(static_cast<int>(~1000u));
    EXPECT_FALSE(game->saveRunGhost(0));

    game->loadLevel("near\\race.level");
    ASSERT_NE(game->getLevel(), nullptr);
    ASSERT_NE(game->getRecordGhost(), nullptr);
    game->getLevel()->setResult(static_cast<int>(~1000u));
    EXPECT_TRUE(game->saveRunGhost(0));
    EXPECT_TRUE(fs::exists("data/levels/own/race.ghost"));

    EXPECT_EQ(test::readFile("outside/race.ghost"), "ghost");
    EXPECT_EQ(test::readFile("outside/solo.ghost"), "ghost");
}
