#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Campaign.h"
#include "Highscores.h"
#include "Level.h"
#include "LogHandler.h"
#include "Logger.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

class RecordingHandler : public LogHandler
{
public:
    explicit RecordingHandler(Logger& logger) : LogHandler(logger) {}
    void flush() override {}
    void log(LogLevel, const std::string& message, const std::string&, unsigned int) override
    {
        messages.push_back(message);
    }
    Names messages;
};

// Every test starts from the committed campaigns and levels in
// data/levels of its working directory and an empty highscore store.
class CampaignTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all("data");
        fs::remove_all("highscores.dat");
        fs::create_directories("data");
        fs::copy(test::sourceDir() + "/tests/fixtures/campaigns/levels", "data/levels",
                 fs::copy_options::recursive);
        for (const auto& file : fs::directory_iterator(test::sourceDir() + "/tests/fixtures/campaigns"))
            if (file.path().extension() == ".campaign")
                fs::copy_file(file.path(), "data/levels" / file.path().filename());
        Highscores::inst().load();
    }

    static void complete(std::initializer_list<const char*> levels)
    {
        for (const char* level : levels)
            Highscores::inst().setLevelCompleted(level);
    }

    static Names unlocked(const Campaign& campaign)
    {
        Names open;
        for (const std::string& level : campaign.getLevels())
            if (campaign.isLevelUnlocked(level)) open.push_back(level);
        return open;
    }

    // The one pass over the list that the level selection takes, asked
    // entry by entry.
    static std::vector<bool> unlockedOneByOne(const Campaign& campaign)
    {
        std::vector<bool> open;
        for (const std::string& level : campaign.getLevels())
            open.push_back(campaign.isLevelUnlocked(level));
        return open;
    }
};

} // namespace

TEST_F(CampaignTest, ReadsNameAndLevelsInOrder)
{
    Campaign campaign("open.campaign");
    EXPECT_EQ(campaign.getError(), 0);
    EXPECT_EQ(campaign.getFilename(), "open.campaign");
    EXPECT_EQ(campaign.getName(), "Offen");
    // Elements without text are skipped.
    EXPECT_EQ(campaign.getLevels(), (Names{"a.level", "b.level", "c.level"}));
}

// Without a name attribute the name is empty (the level selection shows
// the file name in its place).
TEST_F(CampaignTest, WithoutANameTheNameIsEmpty)
{
    ASSERT_TRUE(test::writeFile("data/levels/unnamed.campaign",
                                "<Campaign><Levels><Level>a.level</Level></Levels></Campaign>"));
    const Campaign campaign("unnamed.campaign");
    EXPECT_EQ(campaign.getError(), 0);
    EXPECT_EQ(campaign.getName(), "");
    EXPECT_EQ(campaign.getLevels(), (Names{"a.level"}));
}

TEST_F(CampaignTest, ReportsFilesItCannotUse)
{
    const struct
    {
        const char* file;
        int error;
    } cases[] = {
        {"missing.campaign", 1}, {"broken.campaign", 1}, {"other.campaign", 2}, {"nolevels.campaign", 0}};
    for (const auto& c : cases) {
        Campaign campaign(c.file);
        EXPECT_EQ(campaign.getError(), c.error) << c.file;
        EXPECT_TRUE(campaign.getLevels().empty()) << c.file;
    }
    EXPECT_EQ(Campaign("nolevels.campaign").getName(), "Leer");
}

TEST_F(CampaignTest, CompletedLevelsUnlockTheNextOnes)
{
    const struct
    {
        const char* campaign;
        std::initializer_list<const char*> completed;
        unsigned numCompleted;
        Names unlocked;
    } cases[] = {
        {"open.campaign", {}, 0, {"a.level", "b.level", "c.level"}},
        {"locked.campaign", {}, 0, {}},
        {"locked.campaign", {"b.level"}, 1, {"a.level"}},
        {"chain.campaign", {}, 0, {"a.level"}},
        {"chain.campaign", {"a.level"}, 1, {"a.level", "b.level"}},
        // Any completed level counts, not only the first ones.
        {"chain.campaign", {"d.level", "c.level"}, 2, {"a.level", "b.level", "c.level"}},
        // Completed but beyond what two open levels and one completion open.
        {"two.campaign", {"d.level"}, 1, {"a.level", "b.level", "c.level"}},
        // An entry listed twice counts twice; completions elsewhere do not.
        {"twice.campaign", {"a.level", "e.level"}, 2, {"a.level", "a.level", "b.level"}},
        // Not read as a huge unsigned count, and not as 0 either: -1 open
        // levels take one completion more before the first one opens.
        {"negative.campaign", {}, 0, {}},
        {"negative.campaign", {"b.level"}, 1, {}},
        {"negative.campaign", {"a.level", "b.level"}, 2, {"a.level"}},
        {"notanumber.campaign", {}, 0, {"a.level", "b.level"}},
    };
    for (const auto& c : cases) {
        SetUp();
        complete(c.completed);
        Campaign campaign(c.campaign);
        ASSERT_EQ(campaign.getError(), 0) << c.campaign;
        EXPECT_EQ(campaign.getNumCompletedLevels(), c.numCompleted) << c.campaign;
        EXPECT_EQ(unlocked(campaign), c.unlocked)
            << c.campaign << " with " << c.completed.size() << " completed";
        EXPECT_EQ(campaign.getUnlockedEntries(c.numCompleted), unlockedOneByOne(campaign))
            << c.campaign << " with " << c.completed.size() << " completed";
    }
}

TEST_F(CampaignTest, LevelsOutsideTheCampaignAreLocked)
{
    Campaign campaign("open.campaign");
    complete({"e.level"});
    EXPECT_FALSE(campaign.isLevelUnlocked("e.level"));
    EXPECT_FALSE(campaign.isLevelUnlocked("A.level"));
    EXPECT_FALSE(campaign.isLevelUnlocked(""));
}

TEST_F(CampaignTest, CollectsLevelsByTypeThenPatternThenByName)
{
    // The type must match exactly: "timeattack" is another type.
    EXPECT_EQ(Campaign("races.campaign").getLevels(), (Names{"c.level", "e.level", "a.level"}));
    EXPECT_EQ(Campaign("sources.campaign").getLevels(),
              (Names{"c.level", "e.level", "extra\\x.level", "extra\\y.level", "b.level"}));
    // A pattern without a directory gives the bare names, which
    // isLevelUnlocked and the level files know them by.
    Campaign flat("flat.campaign");
    EXPECT_EQ(flat.getLevels(), (Names{"a.level", "b.level", "c.level", "d.level", "e.level"}));
    EXPECT_TRUE(flat.isLevelUnlocked("a.level"));
}

// A pattern that leaves the level folder adds nothing; a level entry that
// leaves it stays in its place, never opened, so that the levels after it
// unlock where the file puts them.
TEST_F(CampaignTest, RefusesNamesThatLeaveTheLevelDirectory)
{
    Logger logger;
    RecordingHandler log(logger);
    Campaign campaign("escape.campaign", &logger);
    EXPECT_EQ(campaign.getError(), 0);
    EXPECT_EQ(
        campaign.getLevels(),
        (Names{"..\\..\\x", "a.level", "extra\\..\\..\\b.level", "extra/../../b.level", "..", "\\etc\\passwd",
               "/etc/passwd", "C:\\Windows\\win.ini", "c:x.level", "extra\\x.level", "..level"}));
    for (const char* level : {"a.level", "extra\\x.level", "..level"})
        EXPECT_TRUE(Campaign::isReadable(level)) << level;
    for (const char* level :
         {"..\\..\\x", "extra/../../b.level", "..", "/etc/passwd", "C:\\Windows\\win.ini"})
        EXPECT_FALSE(Campaign::isReadable(level)) << level;
    // The pattern and the refused levels.
    std::size_t refused = 0;
    for (const std::string& level : campaign.getLevels())
        refused += Campaign::isReadable(level) ? 0 : 1;
    ASSERT_EQ(log.messages.size(), 1 + refused);
    EXPECT_NE(log.messages[0].find("..\\..\\*"), std::string::npos);
    EXPECT_NE(log.messages[1].find("..\\..\\x"), std::string::npos);

    for (const char* file :
         {"..\\..\\x.campaign", "extra/../../x.campaign", "/etc/passwd", "D:\\x.campaign"}) {
        Campaign outside(file);
        EXPECT_EQ(outside.getError(), 1) << file;
    }
}

// Two levels open from the start: a refused entry in the second place is
// one of them, as a folder or a missing file there is, and the third level
// stays locked until a level is completed. A refused entry is never read,
// so it is never completed either.
TEST_F(CampaignTest, ARefusedEntryKeepsTheUnlockPositionsOfTheLevelsAfterIt)
{
    for (const char* second : {"..\\x.level", "folder.level", "missing.level"}) {
        SCOPED_TRACE(second);
        SetUp();
        fs::create_directory("data/levels/folder.level");
        ASSERT_TRUE(test::writeFile("data/x.level", "<Level name=\"Drau\xDF"
                                                    "en\"/>"));
        // A mark stored for the file outside, as the name would read it.
        Highscores::inst().setLevelCompleted("..\\x.level");
        ASSERT_TRUE(
            test::writeFile("data/levels/refused.campaign",
                            std::string("<Campaign numUnlockedLevels=\"2\"><Levels><Level>a.level</Level>") +
                                "<Level>" + second + "</Level><Level>b.level</Level></Levels></Campaign>"));
        const Campaign campaign("refused.campaign");
        EXPECT_EQ(campaign.getLevels(), (Names{"a.level", second, "b.level"}));
        if (std::string(second) == "..\\x.level") {
            EXPECT_EQ(campaign.getNumCompletedLevels(), 0u);
        }
        EXPECT_TRUE(campaign.isLevelUnlocked("a.level"));
        EXPECT_FALSE(campaign.isLevelUnlocked("b.level"));
        EXPECT_EQ(campaign.getUnlockedEntries(0), (std::vector<bool>{true, true, false}));
        complete({"a.level"});
        EXPECT_TRUE(campaign.isLevelUnlocked("b.level"));
    }
}

// The level selection asks for every entry at once: a stranger's campaign
// of 100,000 entries is answered in one pass, entries listed again unlock
// at their first place.
TEST_F(CampaignTest, EveryEntryOfAHugeCampaignIsAnsweredInOnePass)
{
    constexpr int entries = 100000;
    std::string text = "<Campaign numUnlockedLevels=\"50000\"><Levels>";
    for (int i = 0; i < entries; ++i)
        text += "<Level>" + std::to_string(i % 70000) + ".level</Level>";
    ASSERT_TRUE(test::writeFile("data/levels/huge.campaign", text + "</Levels></Campaign>"));
    const Campaign campaign("huge.campaign");
    ASSERT_EQ(campaign.getLevels().size(), static_cast<std::size_t>(entries));
    const std::vector<bool> unlocked = campaign.getUnlockedEntries(10000);
    ASSERT_EQ(unlocked.size(), static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const int first = i % 70000;
        ASSERT_EQ(unlocked[i], first < 60000) << i;
    }
}

TEST_F(CampaignTest, ReadsWindows1252Text)
{
    // The declaration alone would make TinyXML read the file as UTF-8, and
    // the byte E4 before the closing quote would swallow it.
    Campaign campaign("windows1252.campaign");
    EXPECT_EQ(campaign.getError(), 0);
    EXPECT_EQ(campaign.getName(), "Sch\xF6"
                                  "ne K\xE4"
                                  "mpfe \xE4");
    EXPECT_EQ(campaign.getLevels(), (Names{"a.level"}));
}

namespace {

std::string nestedCampaign(int depth)
{
    std::string text = "<Campaign name=\"Tief\"><Levels>";
    for (int i = 0; i < depth; ++i)
        text += "<Level>";
    return text;
}

} // namespace

// Folders, pipes and markup nested deeper than TinyXML's recursion bears
// end up in a campaign folder by accident or on purpose. As a campaign file
// each gives error 1 with one error line, and nothing hangs or overflows. As
// a level entry a folder or a pipe stays in the list, where the file puts
// it, so that every later level keeps its unlock position; the level
// selection leaves it out as unreadable.
TEST_F(CampaignTest, EntriesThatAreNoLevelFilesKeepTheirPlace)
{
    ASSERT_EQ(mkfifo("data/levels/pipe.level", 0600), 0);
    ASSERT_EQ(mkfifo("data/levels/pipe.campaign", 0600), 0);
    fs::create_directory("data/levels/old.campaign");
    ASSERT_TRUE(test::writeFile("data/levels/deep.campaign", nestedCampaign(500000)));
    ASSERT_TRUE(test::writeFile("data/levels/folder.campaign",
                                "<Campaign numUnlockedLevels=\"1\"><Levels><Level>extra</Level>"
                                "<Level>a.level</Level><Level>pipe.level</Level><Level>missing.level</Level>"
                                "<Level>b.level</Level></Levels></Campaign>"));
    ASSERT_TRUE(test::writeFile("data/levels/everything.campaign",
                                "<Campaign><Levels includeAll=\"*\"/></Campaign>"));

    const struct
    {
        const char* file;
        int error;
        std::vector<const char*> errorsNaming; // one error line for each
    } cases[] = {
        {"old.campaign", 1, {"old.campaign"}},   {"pipe.campaign", 1, {"pipe.campaign"}},
        {"deep.campaign", 1, {"deep.campaign"}}, {"folder.campaign", 0, {}},
        {"everything.campaign", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Logger logger;
        RecordingHandler log(logger);
        Campaign campaign(c.file, &logger);
        EXPECT_EQ(campaign.getError(), c.error);
        ASSERT_EQ(log.messages.size(), c.errorsNaming.size());
        for (const char* name : c.errorsNaming) {
            EXPECT_EQ(
                std::count_if(log.messages.begin(), log.messages.end(),
                              [name](const std::string& m) { return m.find(name) != std::string::npos; }),
                1)
                << name;
        }
    }

    const Campaign folder("folder.campaign");
    EXPECT_EQ(folder.getLevels(), (Names{"extra", "a.level", "pipe.level", "missing.level", "b.level"}));
    const Campaign everything("everything.campaign");
    for (const char* entry : {"extra", "old.campaign", "pipe.level", "pipe.campaign"}) {
        EXPECT_NE(std::find(everything.getLevels().begin(), everything.getLevels().end(), entry),
                  everything.getLevels().end())
            << entry;
    }

    // The unlocking counts the entries as the file gives them: a.level is
    // the second, so the one level open from the start is the folder, and
    // a.level takes one completed level.
    EXPECT_TRUE(folder.isLevelUnlocked("extra"));
    EXPECT_FALSE(folder.isLevelUnlocked("a.level"));
    complete({"b.level"});
    EXPECT_TRUE(folder.isLevelUnlocked("a.level"));
    EXPECT_FALSE(folder.isLevelUnlocked("pipe.level"));
}

// A level pack may hold folder and file links to anywhere on the machine.
// What lies behind a link that leaves the data folder is neither listed nor
// read nor counted; a link that stays inside the data folder works as the
// folder it leads to.
TEST_F(CampaignTest, LinksThatLeaveTheDataFolderAreNotFollowed)
{
    const fs::path outside = fs::absolute("outside");
    fs::create_directories(outside);
    ASSERT_TRUE(test::writeFile("outside/o.level", "<Level name=\"Drau\xDF"
                                                   "en\" type=\"Standard\"/>"));
    ASSERT_TRUE(test::writeFile("outside/o.campaign",
                                "<Campaign name=\"Drau\xDF"
                                "en\"><Levels><Level>a.level</Level></Levels></Campaign>"));
    fs::create_directory_symlink(outside, "data/levels/away");
    fs::create_directory_symlink(fs::absolute("data/levels/extra"), "data/levels/near");
    fs::create_symlink(outside / "o.level", "data/levels/file.level");
    fs::create_symlink(outside / "o.campaign", "data/levels/file.campaign");
    fs::create_symlink(outside / "gone", "data/levels/dangling");
    ASSERT_TRUE(test::writeFile("data/levels/links.campaign",
                                "<Campaign><Levels includeAll=\"away\\*.level\">"
                                "<Level>away\\o.level</Level><Level>file.level</Level>"
                                "<Level>dangling\\o.level</Level><Level>near\\x.level</Level>"
                                "<Level>a.level</Level></Levels></Campaign>"));
    ASSERT_TRUE(test::writeFile("data/levels/near.campaign",
                                "<Campaign><Levels includeAll=\"near\\*.level\"/></Campaign>"));
    Highscores::inst().setLevelCompleted("a.level");
    Highscores::inst().setLevelCompleted("near\\x.level");

    Logger logger;
    RecordingHandler log(logger);
    const Campaign links("links.campaign", &logger);
    EXPECT_EQ(links.getError(), 0);
    // The listed file behind the folder link is left out, each entry keeps
    // its place.
    EXPECT_EQ(links.getLevels(),
              (Names{"away\\o.level", "file.level", "dangling\\o.level", "near\\x.level", "a.level"}));
    for (const char* level : {"away\\o.level", "file.level", "dangling\\o.level"}) {
        EXPECT_FALSE(Campaign::isReadable(level)) << level;
        EXPECT_TRUE(Level::readLevelInfo(level).name.empty()) << level;
    }
    // The listed file only: the named entries' links are found where they
    // would be opened.
    EXPECT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(links.getNumCompletedLevels(), 2u);

    EXPECT_TRUE(Campaign::isReadable("near\\x.level"));
    EXPECT_FALSE(Level::readLevelInfo("near\\x.level").name.empty());
    EXPECT_EQ(Campaign("near.campaign").getLevels(), (Names{"near\\x.level", "near\\y.level"}));
    EXPECT_EQ(Campaign("file.campaign").getError(), 1);
}
