// Saving the player's files: exclusive temporary files that never follow or
// reuse what stands at their name, saves that never replace a file they must
// not, and damaged files moved aside instead of lost.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileSave.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Something planted at a temporary name before the save.
struct Planted
{
    const char* kind;
    std::function<void(const std::string& at)> plant;
    // Whether it is still what it was after the save.
    std::function<bool(const std::string& at)> intact;
};

const std::string victim = "victim.txt";

std::vector<Planted> plantedThings()
{
    return {
        {"a link to a file elsewhere",
         [](const std::string& at) { fs::create_symlink(fs::absolute(victim), at); },
         [](const std::string& at) { return fs::is_symlink(at) && test::readFile(victim) == "keep me"; }},
        {"a link to a file not there yet",
         [](const std::string& at) { fs::create_symlink(fs::absolute("made.txt"), at); },
         [](const std::string& at) { return fs::is_symlink(at) && !fs::exists("made.txt"); }},
        {"a link to the full device",
         [](const std::string& at) { fs::create_symlink("/dev/full", at); },
         [](const std::string& at) { return fs::is_symlink(at); }},
        {"a file of someone else", [](const std::string& at) { test::writeFile(at, "someone else's"); },
         [](const std::string& at) { return test::readFile(at) == "someone else's"; }},
        {"a folder", [](const std::string& at) { fs::create_directory(at); },
         [](const std::string& at) { return fs::is_directory(at) && fs::is_empty(at); }},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         [](const std::string& at) { return fs::is_fifo(at); }},
    };
}

class FileSaveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all("save");
        fs::create_directory("save");
        fs::remove_all("made.txt");
        ASSERT_TRUE(test::writeFile(victim, "keep me"));
    }
};

} // namespace

TEST_F(FileSaveTest, ReplacesTheFileAndLeavesNothingElse)
{
    ASSERT_TRUE(test::writeFile("save/records.dat", "old records, longer than the new ones"));
    EXPECT_EQ(saveFile("save/records.dat", std::string("new")), 0);
    EXPECT_EQ(test::readFile("save/records.dat"), "new");
    EXPECT_EQ(test::namesIn("save"), std::vector<std::string>{"records.dat"});
}

TEST_F(FileSaveTest, WhatStandsAtATemporaryNameIsNeitherFollowedNorTouched)
{
    for (const Planted& planted : plantedThings()) {
        // A regular file at that name is a killed save's leftover (below).
        if (planted.kind == std::string("a file of someone else")) continue;
        SCOPED_TRACE(planted.kind);
        SetUp();
        const std::string at = "save/records.dat.tmp";
        planted.plant(at);
        ASSERT_TRUE(test::writeFile("save/records.dat", "old"));

        EXPECT_EQ(saveFile("save/records.dat", std::string("new")), 0);
        EXPECT_EQ(test::readFile("save/records.dat"), "new");
        EXPECT_TRUE(planted.intact(at));
        EXPECT_EQ(test::namesIn("save"), (std::vector<std::string>{"records.dat", "records.dat.tmp"}));

        // A save to a free name as well.
        std::string chosen;
        EXPECT_EQ(saveToFreeName([](unsigned n) { return "save/new" + std::to_string(n); },
                                 [](std::FILE* file) { return std::fputs("fresh", file) >= 0; }, chosen),
                  0);
        EXPECT_EQ(chosen, "save/new0");
        EXPECT_EQ(test::readFile("save/new0"), "fresh");
        EXPECT_TRUE(planted.intact(at));
    }
}

TEST_F(FileSaveTest, AFailedWriteKeepsTheOldFileAndRemovesItsTemporary)
{
    ASSERT_TRUE(test::writeFile("save/records.dat", "old"));
    const int error = saveFile("save/records.dat", [](std::FILE* file) {
        std::fputs("half", file);
        return false;
    });
    EXPECT_NE(error, 0);
    EXPECT_EQ(test::readFile("save/records.dat"), "old");
    EXPECT_EQ(test::namesIn("save"), std::vector<std::string>{"records.dat"});

    // No folder to save in.
    EXPECT_EQ(saveFile("missing/records.dat", std::string("new")), ENOENT);
}

// A second running copy of the game that saves the same target meanwhile
// removes this save's temporary as a leftover and writes its own under the
// same name: renaming by name would put that half-written file in place.
TEST_F(FileSaveTest, ASaveWhoseTemporaryWasTakenOverRenamesNothing)
{
    ASSERT_TRUE(test::writeFile("save/records.dat", "old"));
    const int error = saveFile("save/records.dat", [](std::FILE* file) {
        std::fputs("new", file);
        // What the other copy does while this one writes.
        const std::vector<std::string> names = test::namesIn("save");
        for (const std::string& name : names)
            if (name != "records.dat") {
                fs::remove("save/" + name);
                test::writeFile("save/" + name, "half of the other's");
            }
        return true;
    });
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(test::readFile("save/records.dat"), "old");
    // The other copy's file is its own to finish: left where it is.
    EXPECT_EQ(test::namesIn("save").size(), 2u);
}

TEST_F(FileSaveTest, ALinkAtTheTargetIsReplacedItselfNotWrittenThrough)
{
    fs::create_symlink(fs::absolute(victim), "save/records.dat");
    EXPECT_EQ(saveFile("save/records.dat", std::string("new")), 0);
    EXPECT_FALSE(fs::is_symlink("save/records.dat"));
    EXPECT_EQ(test::readFile("save/records.dat"), "new");
    EXPECT_EQ(test::readFile(victim), "keep me");
}

// A save killed while it writes (the child ends in the middle of the
// writer) leaves its temporary file; the next save of that file takes it
// away, and the next save after it uses the plain temporary name again.
TEST_F(FileSaveTest, TheLeftoversOfAKilledSaveGoAtTheNextSave)
{
    ASSERT_TRUE(test::writeFile("save/records.dat", "old"));
    for (int kill = 0; kill < 3; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            saveFile("save/records.dat", [](std::FILE* file) {
                std::fputs("half of it", file);
                std::fflush(file);
                _exit(0);
                return true;
            });
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(test::readFile("save/records.dat"), "old");
    }
    EXPECT_EQ(test::namesIn("save").size(), 2u) << "one leftover, its name taken again by each killed save";

    // Leftovers under random names, beside names that are not a
    // temporary of this file.
    const std::vector<std::string> leftovers = {"records.dat.tmp", "records.dat.0badf00d.tmp",
                                                "records.dat.12345678.tmp"};
    const std::vector<std::string> others = {"records.dat.old.tmp", "records.dat.0BADF00D.tmp",
                                             "records.dat.1234567.tmp", "records.dat.tmp.bak",
                                             "other.dat.tmp", "xrecords.dat.tmp"};
    for (const std::string& name : leftovers)
        ASSERT_TRUE(test::writeFile("save/" + name, "killed"));
    for (const std::string& name : others)
        ASSERT_TRUE(test::writeFile("save/" + name, "not ours"));

    EXPECT_EQ(saveFile("save/records.dat", std::string("new")), 0);
    EXPECT_EQ(test::readFile("save/records.dat"), "new");
    std::vector<std::string> expected = others;
    expected.push_back("records.dat");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::namesIn("save"), expected);
    for (const std::string& name : others)
        EXPECT_EQ(test::readFile("save/" + name), "not ours") << name;
}

// Past the file-size limit the write fails instead of the signal ending the
// program. Limited in a child, so that this process stays free.
TEST_F(FileSaveTest, AWritePastTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    ASSERT_TRUE(test::writeFile("save/game.cfg", "old"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        letOversizedWritesFail();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        const int error = saveFile("save/game.cfg", std::string(64 * 1024, 'x'));
        _exit(error == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readFile("save/game.cfg"), "old");
    EXPECT_EQ(test::namesIn("save"), std::vector<std::string>{"game.cfg"});
}

TEST_F(FileSaveTest, ASaveToAFreeNameNeverReplacesAnything)
{
    // Taken: a file, a link to a file elsewhere, a link to nothing.
    ASSERT_TRUE(test::writeFile("save/run.train", "first run"));
    fs::create_symlink(fs::absolute(victim), "save/run_2.train");
    fs::create_symlink(fs::absolute("made.txt"), "save/run_3.train");
    const auto nameFor = [](unsigned n) {
        return n == 0 ? std::string("save/run.train") : "save/run_" + std::to_string(n + 1) + ".train";
    };
    std::string chosen;
    ASSERT_EQ(saveToFreeName(nameFor, [](std::FILE* file) { return std::fputs("second run", file) >= 0; },
                             chosen),
              0);
    EXPECT_EQ(chosen, "save/run_4.train");
    EXPECT_EQ(test::readFile("save/run_4.train"), "second run");
    EXPECT_EQ(test::readFile("save/run.train"), "first run");
    EXPECT_EQ(test::readFile(victim), "keep me");
    EXPECT_FALSE(fs::exists("made.txt"));
    EXPECT_EQ(test::namesIn("save"),
              (std::vector<std::string>{"run.train", "run_2.train", "run_3.train", "run_4.train"}));

    // Nothing is left behind when every name is taken or the write fails.
    EXPECT_EQ(saveToFreeName([](unsigned) { return std::string("save/run.train"); },
                             [](std::FILE*) { return true; }, chosen),
              EEXIST);
    EXPECT_NE(saveToFreeName(nameFor, [](std::FILE*) { return false; }, chosen), 0);
    EXPECT_EQ(test::namesIn("save").size(), 4u);
}

TEST_F(FileSaveTest, AFileMovedAsideTakesTheFirstFreeName)
{
    ASSERT_TRUE(test::writeFile("save/records.dat.damaged", "damaged before"));
    fs::create_symlink(fs::absolute(victim), "save/records.dat.damaged.1");
    for (const char* expected : {"save/records.dat.damaged.2", "save/records.dat.damaged.3"}) {
        ASSERT_TRUE(test::writeFile("save/records.dat", expected));
        std::string chosen;
        ASSERT_EQ(moveToFreeName("save/records.dat", ".damaged", chosen), 0);
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(test::readFile(expected), expected);
        EXPECT_FALSE(fs::exists("save/records.dat"));
    }
    EXPECT_EQ(test::readFile("save/records.dat.damaged"), "damaged before");
    EXPECT_EQ(test::readFile(victim), "keep me");

    std::string chosen;
    EXPECT_EQ(moveToFreeName("save/records.dat", ".damaged", chosen), ENOENT);
}
