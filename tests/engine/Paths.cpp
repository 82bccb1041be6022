/*
 * Checks the engine's path helpers for backslash-separated names: splitting off directory, file
 * name and extension, judging whether a name stays inside its folder or the data folder, listing
 * files by wildcard, and comparing files by identity. The string checks run from tables of inputs
 * and expected results. The listing, link and identity tests first build real folders, files and
 * symbolic links in the working directory and then query them. In the link test, the free
 * functions and a reusable DataFolder checker must give the same answer for each path.
 */
#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "Paths.h"
#include "TestSupport.h"

namespace {

// One input path with the results expected from the three splitting helpers.
struct PathCase
{
    const char* path;
    const char* directory;
    const char* filename;
    const char* withoutExtension;
};

// Only the backslash separates, so "data/levels/x.level" has no directory, while removeExtension
// cuts at the last dot anywhere, so "data\\my.levels\\readme" loses ".levels\\readme". A trailing
// backslash gives an empty file name, and a path without a dot is returned unchanged.
const PathCase pathCases[] = {
    {"x.level", "", "x.level", "x"},
    {"data\\levels\\x.level", "data\\levels", "x.level", "data\\levels\\x"},
    {"data/levels/x.level", "", "data/levels/x.level", "data/levels/x"},
    {"data\\my.levels\\readme", "data\\my.levels", "readme", "data\\my"},
    {"data\\levels/race\\a.b.level", "data\\levels/race", "a.b.level", "data\\levels/race\\a.b"},
    {"data\\", "data", "", "data\\"},
    {"\\x", "", "x", "\\x"},
    {"", "", "", ""},
};

} // namespace

TEST(Paths, CutAtTheLastBackslashOnly)
{
    for (const PathCase& c : pathCases) {
        // Streaming the path names the failing row, since every row shares one loop body.
        EXPECT_EQ(getPathDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(getPathFilename(c.path), c.filename) << c.path;
        EXPECT_EQ(removeExtension(c.path), c.withoutExtension) << c.path;
    }
}

namespace {

struct FolderCase
{
    std::string name;
    // False for names that climb above the start even briefly, end at the folder itself, are
    // empty, absolute or UNC, hold a NUL, or have a part made of one letter and a colon such as
    // "C:" or "z:". A colon anywhere else is kept.
    bool staysInFolder;
};

// Names as a level file, a campaign or a script may give them.
const FolderCase folderCases[] = {
    {"x.png", true},
    {"backgrounds\\tech.png", true},
    {"backgrounds/tech.png", true}, // one name to us, a path to the file system: still inside
    {"a\\.\\b.png", true},
    {"a\\..\\b.png", true}, // steps back, but not out
    {"a/b/../../c.png", true},
    {"a\\b\\..\\..\\c\\..\\d.png", true},
    {"a\\\\b.png", true},
    {"..level", true},
    {"x..", true},
    {"...", true},
    {"a\\b..c\\d", true},
    {"..", false},
    {"..\\x", false},
    {"../x", false},
    {"a\\..\\..\\x", false},
    {"a/../../x", false},
    {"a\\../x", true},
    {"a\\../..\\x", false},
    {"a\\..", false}, // the folder itself
    {".", false},
    {"a\\..\\..\\a\\x", false}, // out and back in is out
    {"a\\b\\..\\..\\..\\x", false},
    {"a/..", false},
    {"\\etc\\passwd", false},
    {"/etc/passwd", false},
    {"\\\\server\\share\\x", false},
    {"//server/share/x", false},
    {"C:\\Windows\\win.ini", false},
    {"c:/Windows/win.ini", false},
    {"C:", false},
    {"a\\C:\\x.png", false}, // a drive further on
    {"a/z:", false},
    // On this system a colon is a character like any other.
    {"a:b.level", true},
    {"c:x.png", true},
    {"x.png:stream", true},
    {"ab:\\x.png", true},
    {"1:\\x.png", true},
    {":\\x.png", true},
    {"a\\:", true},
    {"", false},
    {std::string("x.png\0..\\..\\y", 13), false},
    {std::string("\0", 1), false},
};

} // namespace

TEST(Paths, NamesThatLeaveTheirFolderAreTold)
{
    for (const FolderCase& c : folderCases) {
        // c_str stops at an embedded NUL, so a failing NUL row prints only its text before the
        // NUL.
        EXPECT_EQ(staysInFolder(c.name), c.staysInFolder) << c.name.c_str();
        // Behind "data\" the same: the data folder is one like any other.
        EXPECT_EQ(staysInDataFolder("data\\" + c.name), c.staysInFolder) << c.name.c_str();
    }
}

TEST(Paths, OnlyNamesBelowDataStayInTheDataFolder)
{
    // The path must begin with exactly "data" plus a separator and then name something more. Case
    // counts, "database" and "data.ogg" fail, and a path that leaves data and comes back in is
    // out.
    const struct
    {
        const char* path;
        bool inside;
    } cases[] = {
        {"data\\beep.ogg", true},
        {"data\\sounds\\a.ogg", true},
        {"data\\", false},
        {"data", false},
        {"data/beep.ogg", true},
        {"data/sounds\\a.ogg", true},
        {"data\\sounds\\..\\beep.ogg", true},
        {"data/", false},
        {"data\\.", false},
        {"data/../engine.cfg", false},
        {"data\\sounds\\..\\..\\data\\beep.ogg", false},
        {"database/x.ogg", false},
        {"data.ogg", false},
        {"Data\\beep.ogg", false},
        {"database\\x.ogg", false},
        {"beep.ogg", false},
        {"data\\..\\engine.cfg", false},
        {"data\\levels\\..\\..\\x", false},
        {"\\data\\beep.ogg", false},
        {"/data/beep.ogg", false},
        {"C:\\data\\beep.ogg", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staysInDataFolder(c.path), c.inside) << c.path;
}

TEST(Paths, NativeFormUsesForwardSlashes)
{
    EXPECT_EQ(toNativePath("data\\levels\\x.level"), "data/levels/x.level");
    // Mixed separators come out all forward.
    EXPECT_EQ(toNativePath("data/levels\\x.level"), "data/levels/x.level");
    EXPECT_EQ(toNativePath("engine.cfg"), "engine.cfg");
}

namespace {

// A levels folder as the game finds it, made in the test's own directory.
class ListFilesTest : public testing::Test
{
protected:
    // Writes eight files with mixed-case names and extensions, plus a directory whose name ends in
    // ".level", so patterns must match folders too. ASSERT stops the setup at the first file that
    // can't be written.
    void SetUp() override
    {
        std::filesystem::create_directories("data/levels/sub.level");
        for (const char* name : {"b.level", "A.level", "c.LEVEL", "Z.level", "_x.level", "a.campaign",
                                 "noext", "level.level.bak"})
            ASSERT_TRUE(test::writeFile(std::string("data/levels/") + name, "<Level/>"));
    }

    // Turns a brace list into the std::list type listFiles returns, so results compare directly
    // with EXPECT_EQ.
    static std::list<std::string> names(std::initializer_list<const char*> list)
    {
        return std::list<std::string>(list.begin(), list.end());
    }
};

} // namespace

TEST_F(ListFilesTest, MatchesWithoutCaseAndSortsLikeTheWindowsSearch)
{
    // Upper-cased order: '_' sorts after 'Z'. The folder "sub.level" matches too.
    EXPECT_EQ(listFiles("data\\levels\\*.level"),
              names({"A.level", "b.level", "c.LEVEL", "sub.level", "Z.level", "_x.level"}));
    // The extension in the pattern matches regardless of case.
    EXPECT_EQ(listFiles("data\\levels\\*.CAMPAIGN"), names({"a.campaign"}));
    // "?" stands for exactly one character, so "sub.level" and "_x.level" drop out.
    EXPECT_EQ(listFiles("data\\levels\\?.level"), names({"A.level", "b.level", "c.LEVEL", "Z.level"}));
    // The trailing "*" lets "level.level.bak" match as well.
    EXPECT_EQ(listFiles("data\\levels\\*.level*"), names({"A.level", "b.level", "c.LEVEL", "level.level.bak",
                                                          "sub.level", "Z.level", "_x.level"}));
}

TEST_F(ListFilesTest, WildcardsCoverEveryEntryButTheDotEntries)
{
    // Upper-cased, "A.CAMPAIGN" sorts before "A.LEVEL" because 'C' precedes 'L'.
    const std::list<std::string> all =
        names({"a.campaign", "A.level", "b.level", "c.LEVEL", "level.level.bak", "noext", "sub.level",
               "Z.level", "_x.level"});
    EXPECT_EQ(listFiles("data\\levels\\*"), all);
    // As in the Windows search, "*.*" also matches "noext", which has no dot.
    EXPECT_EQ(listFiles("data\\levels\\*.*"), all);
    EXPECT_EQ(listFiles("data\\levels\\noext.*"), names({"noext"}));
}

TEST_F(ListFilesTest, NothingToFindGivesAnEmptyList)
{
    EXPECT_TRUE(listFiles("data\\levels\\*.ghost").empty());
    // A missing directory, a file used as a directory and a pattern with no name part all give an
    // empty list rather than an error.
    EXPECT_TRUE(listFiles("data\\missing\\*.level").empty());
    EXPECT_TRUE(listFiles("data\\levels\\b.level\\*").empty());
    EXPECT_TRUE(listFiles("data\\levels\\").empty());
}

TEST_F(ListFilesTest, APatternWithoutDirectorySearchesTheWorkingDirectory)
{
    ASSERT_TRUE(test::writeFile("engine.cfg", "<Data/>"));
    EXPECT_EQ(listFiles("*.cfg"), names({"engine.cfg"}));
    // "?" matches the data directory that SetUp made.
    EXPECT_EQ(listFiles("dat?"), names({"data"}));
}

// A level pack may hold links to anywhere. A path is judged by what it
// really opens: inside the data folder, or inside the entry of the data
// folder it goes into (an installation may link those), whatever the links
// on its way.
TEST(Paths, LinksAreFollowedToWhatTheyReallyOpen)
{
    namespace fs = std::filesystem;
    // Absolute targets resolve the same no matter which folder holds the link.
    const fs::path outside = fs::absolute("outside");
    const fs::path installed = fs::absolute("installed");
    fs::create_directories(outside / "sub");
    fs::create_directories(installed / "pack");
    fs::create_directories("data/levels/pack");
    ASSERT_TRUE(test::writeFile("outside/x.level", "x"));
    ASSERT_TRUE(test::writeFile("data/levels/pack/a.level", "a"));
    // away leads out of the data folder, so every path through it must be rejected, even to files
    // that don't exist there.
    fs::create_directory_symlink(outside, "data/levels/pack/away");
    fs::create_directory_symlink(fs::absolute("data/levels"), "data/levels/pack/near");
    // A relative target is resolved from the link's own folder: data/levels/pack/../../levels
    // lands back on data/levels.
    fs::create_directory_symlink("../../levels", "data/levels/pack/up");
    fs::create_symlink(outside / "x.level", "data/levels/pack/file.level");
    fs::create_symlink(fs::absolute("data/levels/pack/a.level"), "data/levels/pack/same.level");
    // Links whose targets don't exist count as outside, for a file and for a directory alike.
    fs::create_symlink(outside / "gone.level", "data/levels/pack/dangling.level");
    fs::create_directory_symlink(outside / "gone", "data/levels/pack/gone");
    // data/images is an entry of the data folder linked to a folder outside it, and paths below it
    // still count as inside. The next link is therefore really made in installed/pack.
    fs::create_directory_symlink(installed, "data/images");
    fs::create_directory_symlink(outside, "data/images/pack/away");

    const struct
    {
        const char* path;
        bool inside;
    } cases[] = {
        {"data\\levels\\pack\\a.level", true},
        {"data\\levels\\pack\\new.ghost", true},
        {"data\\levels\\pack\\away\\x.level", false},
        {"data\\levels\\pack\\away\\new.ghost", false},
        {"data\\levels\\pack\\away\\sub\\..\\x.level", false},
        {"data\\levels\\pack\\away", false},
        {"data\\levels\\pack\\file.level", false},
        {"data\\levels\\pack\\dangling.level", false},
        {"data\\levels\\pack\\gone\\x.level", false},
        {"data\\levels\\pack\\near\\pack\\a.level", true},
        {"data\\levels\\pack\\up\\pack\\a.level", true},
        {"data\\levels\\pack\\same.level", true},
        {"data\\images\\x.png", true},
        {"data\\images\\pack\\x.png", true},
        {"data\\images\\pack\\away\\x.level", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(liesInDataFolder(c.path), c.inside) << c.path;
        EXPECT_EQ(staysInDataFolder(c.path), c.inside) << c.path;
    }
    // One checker for all of them, twice over: what it learnt of the
    // folders on the way for one path holds for the next.
    const DataFolder checker;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& c : cases)
            EXPECT_EQ(checker.contains(c.path), c.inside) << c.path << ", pass " << pass;
    // The two-argument form judges a name given relative to a base folder, and a trailing
    // backslash on the base makes no difference.
    EXPECT_TRUE(staysInDataFolder("data\\levels", "pack\\a.level"));
    EXPECT_TRUE(staysInDataFolder("data\\levels\\", "pack\\a.level"));
    EXPECT_FALSE(staysInDataFolder("data\\levels", "pack\\away\\x.level"));
    // The name may not climb out of its base, even when it leads back to the same file.
    EXPECT_FALSE(staysInDataFolder("data\\levels\\pack", "..\\pack\\a.level"));

    // The data folder itself may be a link.
    fs::rename("data", "real");
    // The target is absolute, so "data" still reaches the renamed folder.
    fs::create_directory_symlink(fs::absolute("real"), "data");
    EXPECT_TRUE(liesInDataFolder("data\\levels\\pack\\a.level"));
    EXPECT_FALSE(liesInDataFolder("data\\levels\\pack\\away\\x.level"));
    const DataFolder linked;
    EXPECT_TRUE(linked.contains("data\\levels\\pack\\a.level"));
    EXPECT_FALSE(linked.contains("data\\levels\\pack\\away\\x.level"));
    // Asked again after a rejection, the same checker still accepts, so a rejected path doesn't
    // change later answers.
    EXPECT_TRUE(linked.contains("data\\levels\\pack\\a.level"));
    // Removes the links and folders so later tests don't meet them.
    for (const char* folder : {"data", "real", "outside", "installed"})
        fs::remove_all(folder);
}

// Two paths have one identity exactly when they open one file, however they
// are spelled; paths that open nothing compare by what their text names.
TEST(Paths, OneFileHasOneIdentityHoweverItIsSpelled)
{
    namespace fs = std::filesystem;
    fs::create_directories("data/levels/sub");
    ASSERT_TRUE(test::writeFile("data/levels/a.level", "a"));
    ASSERT_TRUE(test::writeFile("data/levels/b.level", "a"));
    // The relative target is resolved from data/levels, so the link opens a.level.
    fs::create_symlink("a.level", "data/levels/link.level");
    // A hard link has nothing to follow, so the identity must come from the file itself, not from
    // how it is reached.
    fs::create_hard_link("data/levels/a.level", "data/levels/hard.level");

    const std::string a = fileIdentity("data\\levels\\a.level");
    for (const char* same : {"data\\levels\\.\\a.level", "data/levels/./a.level", "data\\levels\\\\a.level",
                             "data\\levels\\sub\\..\\a.level", ".\\data\\levels\\a.level",
                             "data\\levels\\link.level", "data\\levels\\hard.level"})
        EXPECT_EQ(fileIdentity(same), a) << same;
    // b.level holds the same contents as a.level, so identity doesn't come from contents. A
    // directory and a missing file must differ too.
    for (const char* other : {"data\\levels\\b.level", "data\\levels\\sub", "data\\levels\\missing.level"})
        EXPECT_NE(fileIdentity(other), a) << other;

    // Neither path exists, so they compare by their text, which must match once "." is dropped and
    // either separator is accepted.
    EXPECT_EQ(fileIdentity("data\\levels\\.\\missing.level"), fileIdentity("data/levels/missing.level"));
    EXPECT_NE(fileIdentity("data\\levels\\missing.level"), fileIdentity("data\\levels\\other.level"));
    // Removes the folder so the hard and symbolic links don't outlive the test.
    fs::remove_all("data");
}
