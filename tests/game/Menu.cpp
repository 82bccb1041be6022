// The main menu and the level selection through the real CEGUI: campaigns
// and levels written by the test, clicks on the buttons as a player gives
// them, and the loading screen that Play pushes.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GS_Menu.h"
#include "GuiText.h"
#include "Highscores.h"
#include "StateTesting.h"
#include "WindowTesting.h"

#include <CEGUI/CEGUI.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string selection = "LevelSelection/Window/";

std::string levelText(const std::string& name, const std::string& type, const std::string& description)
{
    return "<Level name=\"" + name + "\" type=\"" + type + "\"><Description>" + description +
           "</Description><Objects/></Level>";
}

void writeCampaign(const std::string& file, const std::string& xml)
{
    ASSERT_TRUE(test::writeFile("data/levels/" + file, xml)) << file;
}

const auto text = test::windowText;
const auto visible = test::isWindowVisible;
const auto enabled = test::isWindowEnabled;

CEGUI::Listbox& levelList()
{
    return *dynamic_cast<CEGUI::Listbox*>(GUI::getWindow(selection + "LevelList"));
}

CEGUI::Combobox& campaignList()
{
    return *dynamic_cast<CEGUI::Combobox*>(GUI::getWindow(selection + "CampaignList"));
}

struct Row
{
    std::string text;
    std::string file;
    bool locked;
    bool completed;

    bool operator==(const Row& other) const
    {
        return text == other.text && file == other.file && locked == other.locked &&
               completed == other.completed;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.text << ", " << row.file << (row.locked ? ", locked" : "")
               << (row.completed ? ", completed" : "") << "}";
}

std::vector<Row> rows(const CEGUI::Listbox& list)
{
    std::vector<Row> result;
    for (std::size_t i = 0; i < list.getItemCount(); ++i) {
        const auto* item = dynamic_cast<const MyItem*>(list.getListboxItemFromIndex(i));
        if (!item) continue;
        result.push_back(
            {utf8FromGuiText(item->getText()), item->getData(), item->isLocked(), item->isCompleted()});
    }
    return result;
}

class MenuTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        // The store keeps the file it first used; every test starts it empty.
        fs::remove("highscores.dat");
        Highscores::inst().load();

        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::writeLevel("a.level", levelText("Anflug", "Standard", "Erst landen, dann fragen."));
        test::writeLevel("b.level", levelText("Rennen", "TimeAttack", "Schnell!"));
        test::writeLevel("c.level", levelText("Finale", "Standard", "Das Ende."));
        test::writeLevel("tricky.level", levelText("[colour='FFFF0000']Rot", "Standard",
                                                   "[image='BWLook/Caret'] und [font="));
        // Two open from the start, the missing file one of them.
        // listFiles sorts: "broken", "main", "tricky".
        writeCampaign("main.campaign", "<Campaign name=\"Hauptkampagne\" numUnlockedLevels=\"2\"><Levels>"
                                       "<Level>a.level</Level><Level>missing.level</Level>"
                                       "<Level>b.level</Level><Level>c.level</Level>"
                                       "<Level>..\\..\\a.level</Level></Levels></Campaign>");
        writeCampaign("broken.campaign", "<Campaign name=\"Kaputt\"><Levels>");
        writeCampaign("tricky.campaign", "<Campaign name=\"[colour='FF00FF00']Gr\xFCn\"><Levels>"
                                         "<Level>tricky.level</Level></Levels></Campaign>");

        menu = &addState<GS_Menu>(*context);
        loading = &addRecorder("Loading");
        engine->pushGameState("Menu", ParameterMap());
    }

    // A left click in the middle of the window, as the mouse gives it.
    void click(const std::string& name)
    {
        CEGUI::Window* window = GUI::getWindow(name);
        ASSERT_NE(window, nullptr) << name;
        const CEGUI::Rectf area = window->getUnclippedOuterRect().get();
        const int x = static_cast<int>((area.left() + area.right()) / 2);
        const int y = static_cast<int>((area.top() + area.bottom()) / 2);
        mouseMotion(x, y, 0, 0);
        mouseButton(MouseButton::Left, true);
        mouseButton(MouseButton::Left, false);
    }

    // Runs the loop; at tick 3 the menu is up and `act` runs, `check` at
    // tick 5, after the transitions that act may have queued.
    void session(
        const std::function<void()>& act, const std::function<void()>& check = [] {})
    {
        run([&](int tick) {
            if (tick == 3) act();
            if (tick == 5) check();
            return tick < 5;
        });
    }

    void selectLevel(std::size_t index) { levelList().setItemSelectState(index, true); }

    int entered(const std::string& state) const
    {
        return static_cast<int>(std::count(record.begin(), record.end(), state + ".onEnter"));
    }

    GS_Menu* menu = nullptr;
    test::RecordingState* loading = nullptr;
};

} // namespace

TEST_F(MenuTest, StartShowsTheCampaignsThatLoadAndTheLevelsThatCanBeRead)
{
    Highscores::inst().setLevelCompleted("a.level");
    session([&] {
        EXPECT_TRUE(visible("MainMenu/StartGame"));
        EXPECT_FALSE(visible("LevelSelection"));
        click("MainMenu/StartGame");
        ASSERT_TRUE(visible("LevelSelection/Window"));

        // The broken campaign is left out, the first that loads is chosen.
        CEGUI::Combobox& campaigns = campaignList();
        ASSERT_EQ(campaigns.getItemCount(), 2u);
        EXPECT_EQ(utf8FromGuiText(campaigns.getListboxItemFromIndex(0)->getText()), "Hauptkampagne");
        EXPECT_EQ(utf8FromGuiText(campaigns.getText()), "Hauptkampagne");

        // No row for the missing file nor for the one outside the level
        // folder; one completed level opens one more.
        EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", false, true},
                                                       {"Rennen (TA)", "b.level", false, false},
                                                       {"Finale", "c.level", true, false}}));
        EXPECT_EQ(text(selection + "LevelName"), "Anflug");
        EXPECT_EQ(text(selection + "LevelDescription"), "Erst landen, dann fragen.");
        EXPECT_EQ(text(selection + "LevelHighscoresPlayers"), "Bisher noch keine Rekorde!\n");
        EXPECT_TRUE(enabled(selection + "Play"));
    });
    EXPECT_GE(count(LogLevel::WARNING, "..\\..\\a.level"), 1);
}

TEST_F(MenuTest, SelectingALevelShowsItsDetailsAndRecords)
{
    Highscores::inst().setLevelCompleted("a.level");
    Highscores::inst().addEntry("c.level", {"J\xC3\xB6rg", 700});
    Highscores::inst().addEntry("c.level", {"Ada", 900});
    Highscores::inst().addEntry("b.level", {"Bo", ~61000u});

    struct Case
    {
        std::size_t row;
        const char* name;
        const char* description;
        const char* players;
        const char* scores;
        bool play;
    };
    const Case cases[] = {
        {1, "Rennen", "Schnell!", "1. Bo\n", "01:01.00\n", true},
        // Locked: its records show, its name and description do not.
        {2, "???",
         "Dieser Level ist noch nicht freigeschaltet. Du musst zun\xC3\xA4"
         "chst die anderen schaffen!",
         "1. Ada\n2. J\xC3\xB6rg\n", "900\n700\n", false},
        {0, "Anflug", "Erst landen, dann fragen.", "Bisher noch keine Rekorde!\n", "", true},
    };
    session([&] {
        click("MainMenu/StartGame");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            selectLevel(c.row);
            EXPECT_EQ(text(selection + "LevelName"), c.name);
            EXPECT_EQ(text(selection + "LevelDescription"), c.description);
            EXPECT_EQ(text(selection + "LevelHighscoresPlayers"), c.players);
            EXPECT_EQ(text(selection + "LevelHighscoresScores"), c.scores);
            EXPECT_EQ(enabled(selection + "Play"), c.play);
        }
    });
}

TEST_F(MenuTest, NamesAndDescriptionsAreShownAsTheyAre)
{
    // A stored name from a damaged or edited file: broken UTF-8 and markup.
    Highscores::inst().addEntry("tricky.level", {"[colour='FFFF0000']\xE4\xC3", 5});
    session([&] {
        click("MainMenu/StartGame");
        CEGUI::Combobox& campaigns = campaignList();
        campaigns.setItemSelectState(1, true);
        EXPECT_EQ(utf8FromGuiText(campaigns.getListboxItemFromIndex(1)->getText()),
                  "[colour='FF00FF00']Gr\xC3\xBCn");
        ASSERT_EQ(levelList().getItemCount(), 1u);
        EXPECT_FALSE(dynamic_cast<CEGUI::ListboxTextItem&>(*levelList().getListboxItemFromIndex(0))
                         .isTextParsingEnabled());
        EXPECT_EQ(text(selection + "LevelName"), "[colour='FFFF0000']Rot");
        EXPECT_EQ(text(selection + "LevelDescription"), "[image='BWLook/Caret'] und [font=");
        // Each byte of the broken sequence stands for itself.
        EXPECT_EQ(text(selection + "LevelHighscoresPlayers"), "1. [colour='FFFF0000']\xC3\xA4\xC3\x83\n");
        for (const char* name : {"LevelName", "LevelDescription", "LevelHighscoresPlayers"})
            EXPECT_FALSE(GUI::getWindow(selection + name)->isTextParsingEnabled()) << name;
    });
    // The frames drawn with these texts raised nothing.
    EXPECT_EQ(count(LogLevel::ERROR, "CEGUI-Exception"), 0);
}

TEST_F(MenuTest, PlayPushesTheLoadingScreenOnceEvenOnADoubleClick)
{
    Highscores::inst().setLevelCompleted("a.level");
    session(
        [&] {
            click("MainMenu/StartGame");
            selectLevel(1);
            click(selection + "Play");
            click(selection + "Play");
        },
        [&] {
            EXPECT_EQ(entered("Loading"), 1);
            const ParameterMap& parameters = loading->entered;
            EXPECT_EQ(parameters.get<std::string>("Level"), "b.level");
            EXPECT_EQ(parameters.get<std::string>("Campaign"), "main.campaign");
            EXPECT_EQ(parameters.get<std::string>("Redirect.GameState"), "Game");
            // Covered by the loading screen, the menu's windows are gone.
            EXPECT_FALSE(visible("MainMenu"));
        });
}

TEST_F(MenuTest, ALockedLevelIsNotStarted)
{
    session(
        [&] {
            click("MainMenu/StartGame");
            selectLevel(2);
            // Even when the click reaches the button by another way.
            GUI::getWindow(selection + "Play")->setEnabled(true);
            click(selection + "Play");
        },
        [&] { EXPECT_EQ(entered("Loading"), 0); });
}

TEST_F(MenuTest, ReturningFromAGameRebuildsTheListOnTheSameRow)
{
    Highscores::inst().setLevelCompleted("a.level");
    run([&](int tick) {
        if (tick == 3) {
            click("MainMenu/StartGame");
            selectLevel(1);
            click(selection + "Play");
        }
        if (tick == 5) {
            // What the game leaves behind: b completed, so c opens.
            Highscores::inst().setLevelCompleted("b.level");
            engine->popGameState(true, true);
        }
        if (tick == 7) {
            EXPECT_TRUE(visible("MainMenu"));
            EXPECT_TRUE(visible("LevelSelection/Window"));
            EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", false, true},
                                                           {"Rennen (TA)", "b.level", false, true},
                                                           {"Finale", "c.level", false, false}}));
            EXPECT_EQ(levelList().getItemIndex(levelList().getFirstSelectedItem()), 1u);
            EXPECT_EQ(text(selection + "LevelName"), "Rennen");
            // And the menu slides in anew.
            EXPECT_LT(menu->getSlideOffset(), -3.0f);
        }
        return tick < 7;
    });
}

// A campaign without a name has an empty name (the file gives none), but
// its row shows the file name: a row of no text has no height in the list,
// and the mouse could never choose it again.
TEST_F(MenuTest, ACampaignWithoutANameIsListedUnderItsFileName)
{
    writeCampaign("unnamed.campaign", "<Campaign><Levels><Level>a.level</Level></Levels></Campaign>");
    session([&] {
        click("MainMenu/StartGame");
        CEGUI::Combobox& campaigns = campaignList();
        // listFiles sorts: "broken" (left out), "main", "tricky", "unnamed".
        ASSERT_EQ(campaigns.getItemCount(), 3u);
        const CEGUI::ListboxItem* row = campaigns.getListboxItemFromIndex(2);
        EXPECT_EQ(utf8FromGuiText(row->getText()), "unnamed.campaign");
        EXPECT_GT(row->getPixelSize().d_height, 0);

        MyItem empty(false, "", "unnamed.campaign", false);
        empty.setOwnerWindow(&campaigns);
        EXPECT_EQ(empty.getPixelSize().d_height, 0) << "a row of the name alone";
    });
}

// A folder, a pipe or a name that leaves the level folder among a
// campaign's levels is no level to list, but it keeps its place: the levels
// after it unlock where the file puts them.
TEST_F(MenuTest, EntriesThatAreNoFilesAreNotListedButKeepTheirPlace)
{
    fs::create_directory("data/levels/folder.level");
    ASSERT_EQ(mkfifo("data/levels/pipe.level", 0600), 0);
    ASSERT_TRUE(test::writeFile("data/outside.level", levelText("Draussen", "Standard", "")));
    // Sorted before the others, so it is the one chosen.
    writeCampaign("aaa.campaign", "<Campaign name=\"Erste\" numUnlockedLevels=\"3\"><Levels>"
                                  "<Level>folder.level</Level><Level>..\\outside.level</Level>"
                                  "<Level>pipe.level</Level><Level>a.level</Level><Level>b.level</Level>"
                                  "</Levels></Campaign>");
    Highscores::inst().setLevelCompleted("c.level"); // of no campaign here
    session([&] {
        click("MainMenu/StartGame");
        EXPECT_EQ(utf8FromGuiText(campaignList().getText()), "Erste");
        EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", true, false},
                                                       {"Rennen (TA)", "b.level", true, false}}));
        EXPECT_FALSE(enabled(selection + "Play"));
    });
    EXPECT_EQ(count(LogLevel::ERROR, "Level ..\\outside.level ist nicht lesbar"), 1);
}

// A level pack's folder link that leaves the data folder: its level is not
// listed, so its records cannot be reset, and its ghost outside stays.
TEST_F(MenuTest, ALevelBehindALinkOutOfTheDataFolderIsNotListed)
{
    fs::create_directories("outside");
    ASSERT_TRUE(test::writeFile("outside/b.level", levelText("Draussen", "TimeAttack", "")));
    ASSERT_TRUE(test::writeFile("outside/b.ghost", "ghost"));
    fs::create_directory_symlink(fs::absolute("outside"), "data/levels/away");
    writeCampaign("aaa.campaign", "<Campaign name=\"Erste\" numUnlockedLevels=\"2\"><Levels>"
                                  "<Level>away\\b.level</Level><Level>a.level</Level></Levels></Campaign>");
    session([&] {
        click("MainMenu/StartGame");
        EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", false, false}}));
    });
    EXPECT_EQ(test::readFile("outside/b.ghost"), "ghost");
}

// A stranger's campaign of 100,000 entries, the campaign the selection
// opens first: the list is filled in one pass over it (the question "is this
// entry unlocked?" asked of the whole list for every row took 21 s). Every
// entry but the last three names no file.
TEST_F(MenuTest, AHugeCampaignFillsTheListInOnePass)
{
    constexpr int missing = 99997;
    std::string campaign =
        "<Campaign name=\"Riesig\" numUnlockedLevels=\"" + std::to_string(missing + 1) + "\"><Levels>";
    for (int i = 0; i < missing; ++i)
        campaign += "<Level>gone" + std::to_string(i) + ".level</Level>";
    writeCampaign("aaa.campaign", campaign + "<Level>a.level</Level><Level>b.level</Level>"
                                             "<Level>c.level</Level></Levels></Campaign>");
    Highscores::inst().setLevelCompleted("c.level");
    session([&] {
        click("MainMenu/StartGame");
        EXPECT_EQ(utf8FromGuiText(campaignList().getText()), "Riesig");
        EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", false, false},
                                                       {"Rennen (TA)", "b.level", false, false},
                                                       {"Finale", "c.level", true, true}}));
    });
    EXPECT_EQ(count(LogLevel::ERROR, "ist nicht lesbar"), missing);
}

const std::string confirmReset = "LevelSelection/ConfirmReset";

// The records of a stranger's level whose name maps onto another level's
// ghost ("b.xml" beside "b.level") go, the other level's ghost stays.
TEST_F(MenuTest, ResetOfALevelWithoutAGhostNameKeepsEveryGhost)
{
    test::writeLevel("b.xml", levelText("Fremd", "TimeAttack", "Nicht meins."));
    writeCampaign("aaa.campaign",
                  "<Campaign name=\"Fremde\"><Levels><Level>b.xml</Level></Levels></Campaign>");
    Highscores::inst().addEntry("b.xml", {"Bo", ~61000u});
    ASSERT_TRUE(test::writeFile("data/levels/b.ghost", "ghost"));
    session([&] {
        click("MainMenu/StartGame");
        selectLevel(0);
        EXPECT_EQ(text(selection + "LevelName"), "Fremd");
        click(selection + "ResetLevelHighscores");
        click(confirmReset + "/Yes");
    });
    EXPECT_TRUE(Highscores::inst().getEntries("b.xml").empty());
    EXPECT_EQ(test::readFile("data/levels/b.ghost"), "ghost");
}

// A level of another extension alone under its name has its ghost, and
// the reset deletes it.
TEST_F(MenuTest, ResetOfALevelOfAnyExtensionDeletesItsGhost)
{
    test::writeLevel("solo.xml", levelText("Solo", "TimeAttack", "Allein."));
    writeCampaign("aaa.campaign",
                  "<Campaign name=\"Solo\"><Levels><Level>solo.xml</Level></Levels></Campaign>");
    Highscores::inst().addEntry("solo.xml", {"Bo", ~61000u});
    ASSERT_TRUE(test::writeFile("data/levels/solo.ghost", "ghost"));
    session([&] {
        click("MainMenu/StartGame");
        selectLevel(0);
        EXPECT_EQ(text(selection + "LevelName"), "Solo");
        click(selection + "ResetLevelHighscores");
        click(confirmReset + "/Yes");
    });
    EXPECT_TRUE(Highscores::inst().getEntries("solo.xml").empty());
    EXPECT_FALSE(fs::exists("data/levels/solo.ghost"));
}

TEST_F(MenuTest, ResetAsksAndOnlyYesClearsTheRecordsAndTheGhostButNotTheMark)
{
    Highscores::inst().addEntry("b.level", {"Bo", ~61000u});
    Highscores::inst().setLevelCompleted("b.level");
    ASSERT_TRUE(test::writeFile("data/levels/b.ghost", "ghost"));
    session([&] {
        click("MainMenu/StartGame");
        selectLevel(1);
        click(selection + "ResetLevelHighscores");
        // Only asked so far: nothing is gone.
        EXPECT_TRUE(visible(confirmReset));
        EXPECT_EQ(text(confirmReset + "/Question"),
                  "Die Rekorde und den Geist von \"Rennen (TA)\" l\xC3\xB6schen?");
        EXPECT_EQ(Highscores::inst().getEntries("b.level").size(), 1u);
        EXPECT_TRUE(fs::exists("data/levels/b.ghost"));
        click(confirmReset + "/Yes");
        EXPECT_FALSE(visible(confirmReset));
        EXPECT_EQ(text(selection + "LevelHighscoresPlayers"), "Bisher noch keine Rekorde!\n");
        EXPECT_EQ(text(selection + "LevelHighscoresScores"), "");
        // A missing ghost is no error either.
        click(selection + "ResetLevelHighscores");
        click(confirmReset + "/Yes");
    });
    EXPECT_TRUE(Highscores::inst().getEntries("b.level").empty());
    EXPECT_TRUE(Highscores::inst().isLevelCompleted("b.level"));
    EXPECT_FALSE(fs::exists("data/levels/b.ghost"));
    // Saved at once.
    Highscores::inst().load();
    EXPECT_TRUE(Highscores::inst().getEntries("b.level").empty());
}

// Every way out of the question but "Yes" keeps the records and the ghost,
// and takes the question away.
TEST_F(MenuTest, ResetAnsweredOtherwiseKeepsTheRecordsAndTheGhost)
{
    const std::vector<std::pair<const char*, std::function<void()>>> answers = {
        {"No", [this] { click(confirmReset + "/No"); }},
        {"its close button",
         [] {
             CEGUI::Window* frame = GUI::getWindow(confirmReset);
             CEGUI::WindowEventArgs args(frame);
             frame->fireEvent(CEGUI::FrameWindow::EventCloseClicked, args);
         }},
        {"the selection closed", [] { GUI::getWindow("LevelSelection")->hide(); }},
    };
    Highscores::inst().addEntry("b.level", {"Bo", ~61000u});
    ASSERT_TRUE(test::writeFile("data/levels/b.ghost", "ghost"));
    session([&] {
        click("MainMenu/StartGame");
        for (const auto& [what, answer] : answers) {
            SCOPED_TRACE(what);
            selectLevel(1);
            click(selection + "ResetLevelHighscores");
            ASSERT_TRUE(visible(confirmReset));
            // The selection's own buttons take no click while it asks.
            click(selection + "Quit");
            EXPECT_TRUE(visible("LevelSelection"));
            answer();
            GUI::showWindow("LevelSelection");
            EXPECT_FALSE(visible(confirmReset));
            EXPECT_EQ(Highscores::inst().getEntries("b.level").size(), 1u);
            EXPECT_TRUE(fs::exists("data/levels/b.ghost"));
        }
    });
}

TEST_F(MenuTest, BackAndTheCloseButtonHideTheSelection)
{
    run([&](int tick) {
        if (tick == 1 || tick == 3) {
            click("MainMenu/StartGame");
            EXPECT_TRUE(visible("LevelSelection")) << tick;
        }
        if (tick == 2) click(selection + "Quit");
        if (tick == 4) {
            CEGUI::Window* frame = GUI::getWindow("LevelSelection/Window");
            CEGUI::WindowEventArgs args(frame);
            frame->fireEvent(CEGUI::FrameWindow::EventCloseClicked, args);
        }
        if (tick == 2 || tick == 4) {
            EXPECT_FALSE(visible("LevelSelection")) << tick;
            EXPECT_TRUE(visible("MainMenu")) << tick;
        }
        return tick < 4;
    });
}

TEST_F(MenuTest, QuitEndsTheProgramNormally)
{
    int ticks = 0;
    const int result = run(
        [&](int tick) {
            ticks = tick;
            if (tick == 3) click("MainMenu/Quit");
            return true;
        },
        100);
    EXPECT_EQ(result, 0);
    EXPECT_LT(ticks, 10);
    EXPECT_EQ(std::count(record.begin(), record.end(), "Loading.onEnter"), 0);
}

TEST_F(MenuTest, WithoutCampaignsNothingCanBePlayed)
{
    for (const char* file : {"main.campaign", "broken.campaign", "tricky.campaign"})
        fs::remove(fs::path("data/levels") / file);
    session(
        [&] {
            click("MainMenu/StartGame");
            EXPECT_EQ(campaignList().getItemCount(), 0u);
            EXPECT_EQ(levelList().getItemCount(), 0u);
            EXPECT_FALSE(enabled(selection + "Play"));
            click(selection + "Play");
        },
        [&] { EXPECT_EQ(entered("Loading"), 0); });
}

namespace {

// How often each file of data/levels is opened while it watches: the kernel
// reports every open, whichever way the program reads. The closes are
// watched too, though not counted: the kernel folds an event into the one
// before it when both are alike, and opens in a row of one file would count
// once.
class OpenCounter
{
public:
    OpenCounter() : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0) inotify_add_watch(fd, "data/levels", IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter()
    {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0; }

    std::map<std::string, int> opens() const
    {
        std::map<std::string, int> result;
        alignas(inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & IN_OPEN) && !(event->mask & IN_ISDIR))
                    ++result[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return result;
    }

private:
    int fd;
};

} // namespace

// A folder or a pipe at a name, markup nested past what TinyXML's recursion
// bears: each bad campaign or level is left out with one error line, and
// the rest of the selection works.
TEST_F(MenuTest, BadCampaignsAndLevelsAreLeftOutAndTheRestWorks)
{
    fs::create_directory("data/levels/sub");
    fs::create_directory("data/levels/old.campaign");
    ASSERT_EQ(mkfifo("data/levels/pipe.level", 0600), 0);
    std::string deep = "<Campaign name=\"Tief\"><Levels>";
    for (int i = 0; i < 500000; ++i)
        deep += "<Level>";
    writeCampaign("deep.campaign", deep);
    // Sorts first, so it is the one chosen when the selection opens.
    writeCampaign("a.campaign", "<Campaign><Levels><Level>sub</Level><Level>a.level</Level>"
                                "<Level>pipe.level</Level></Levels></Campaign>");
    writeCampaign("all.campaign", "<Campaign name=\"Alles\"><Levels includeAll=\"*\"/></Campaign>");
    session([&] {
        click("MainMenu/StartGame");
        ASSERT_TRUE(visible("LevelSelection/Window"));

        // Without a name the campaign shows its file name.
        CEGUI::Combobox& campaigns = campaignList();
        std::vector<std::string> names;
        for (std::size_t i = 0; i < campaigns.getItemCount(); ++i)
            names.push_back(utf8FromGuiText(campaigns.getListboxItemFromIndex(i)->getText()));
        EXPECT_EQ(names, (std::vector<std::string>{"a.campaign", "Alles", "Hauptkampagne",
                                                   "[colour='FF00FF00']Gr\xC3\xBCn"}));
        EXPECT_EQ(utf8FromGuiText(campaigns.getText()), "a.campaign");
        EXPECT_EQ(rows(levelList()), (std::vector<Row>{{"Anflug", "a.level", false, false}}));
        EXPECT_TRUE(enabled(selection + "Play"));

        campaigns.setItemSelectState(1, true);
        std::vector<std::string> files;
        for (const Row& row : rows(levelList()))
            files.push_back(row.file);
        EXPECT_EQ(files, (std::vector<std::string>{"a.level", "b.level", "c.level", "tricky.level"}));
        EXPECT_EQ(text(selection + "LevelName"), "Anflug");
    });
    // The folder and the pipe stay in both campaigns that name them; the
    // level list leaves them out, once for each campaign shown.
    const std::pair<const char*, int> lines[] = {
        {"old.campaign: Kampagnendatei", 1},        {"deep.campaign: Kampagnendatei", 1},
        {"Level sub ist nicht lesbar", 2},          {"Level pipe.level ist nicht lesbar", 2},
        {"Level old.campaign ist nicht lesbar", 1}, {"Level deep.campaign ist nicht lesbar", 1}};
    for (const auto& [line, times] : lines)
        EXPECT_EQ(count(LogLevel::ERROR, line), times) << line;
}

TEST_F(MenuTest, TheLevelListReadsEachLevelFileAFewTimesHoweverManyAreLocked)
{
    for (const char* file : {"main.campaign", "broken.campaign", "tricky.campaign"})
        fs::remove(fs::path("data/levels") / file);
    constexpr int levels = 12;
    std::string campaign = "<Campaign name=\"Gesperrt\" numUnlockedLevels=\"0\"><Levels>";
    for (int i = 0; i < levels; ++i) {
        const std::string file = "locked" + std::to_string(i) + ".level";
        test::writeLevel(file, levelText("Level " + std::to_string(i), "Standard", ""));
        campaign += "<Level>" + file + "</Level>";
    }
    writeCampaign("locked.campaign", campaign + "</Levels></Campaign>");

    const OpenCounter counter;
    ASSERT_TRUE(counter.ok());
    session([&] {
        click("MainMenu/StartGame");
        EXPECT_EQ(levelList().getItemCount(), static_cast<std::size_t>(levels));
    });
    // Once for the mark, once for the name; the first row also for the
    // records of its details (it is locked: its texts are not shown).
    int total = 0;
    for (const auto& [file, opens] : counter.opens()) {
        if (file.find(".level") == std::string::npos) continue;
        EXPECT_LE(opens, 3) << file;
        total += opens;
    }
    EXPECT_LE(total, 2 * levels + 1);
}

namespace {

// As many names of one file, each its own: ".\\f", "./f", ".\\.\\f", "./.\\f" ...
std::vector<std::string> spellingsOf(const std::string& file, std::size_t count)
{
    std::vector<std::string> spellings;
    for (int length = 1; spellings.size() < count; ++length)
        for (int bits = 0; bits < (1 << length) && spellings.size() < count; ++bits) {
            std::string prefix;
            for (int i = 0; i < length; ++i)
                prefix += (bits >> i & 1) ? "./" : ".\\";
            spellings.push_back(prefix + file);
        }
    return spellings;
}

} // namespace

// A campaign naming one level in hundreds of spellings (".\big.level",
// "./.\big.level", ..., a link to it): the level selection reads the file
// once for its mark and once for its name, each row keeps a name of a list
// line at most, and every entry still has its row in its place.
TEST_F(MenuTest, OneLevelNamedManyWaysIsReadOnce)
{
    for (const char* file : {"main.campaign", "broken.campaign", "tricky.campaign"})
        fs::remove(fs::path("data/levels") / file);
    const std::string longName(20000, 'N');
    test::writeLevel("big.level", levelText(longName, "Standard", std::string(1 << 20, 'd')));
    fs::create_symlink("big.level", "data/levels/alias.level");

    std::vector<std::string> spellings = {"big.level", "alias.level"};
    const std::vector<std::string> more = spellingsOf("big.level", 398);
    spellings.insert(spellings.end(), more.begin(), more.end());
    std::string campaign = "<Campaign name=\"Schreibweisen\" numUnlockedLevels=\"1\"><Levels>";
    for (const std::string& spelling : spellings)
        campaign += "<Level>" + spelling + "</Level>";
    writeCampaign("spellings.campaign", campaign + "</Levels></Campaign>");
    Highscores::inst().setLevelCompleted("big.level");

    const OpenCounter counter;
    ASSERT_TRUE(counter.ok());
    session([&] {
        click("MainMenu/StartGame");
        const std::vector<Row> listed = rows(levelList());
        ASSERT_EQ(listed.size(), spellings.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].file, spellings[i]);
            EXPECT_TRUE(listed[i].completed) << spellings[i];
            // One level open, and one more for each completed entry.
            EXPECT_FALSE(listed[i].locked) << spellings[i];
            ASSERT_LE(listed[i].text.size(), 256u) << spellings[i];
            EXPECT_EQ(listed[i].text, longName.substr(0, listed[i].text.size()));
        }
    });
    // Once for the mark, once for the name, twice for the first row's
    // details (its records and its texts).
    EXPECT_LE(counter.opens()["big.level"], 4);
    EXPECT_EQ(count(LogLevel::ERROR, "nennt mehr als"), 0);
}

// The list lays out every row again for each row added: a campaign of tens
// of thousands of rows would take hours to show. It lists the first 500
// readable levels and says so; the unlocking counts every entry.
TEST_F(MenuTest, ACampaignListsItsFirstFiveHundredLevels)
{
    for (const char* file : {"main.campaign", "broken.campaign", "tricky.campaign"})
        fs::remove(fs::path("data/levels") / file);
    std::string campaign =
        "<Campaign name=\"Lang\" numUnlockedLevels=\"1\"><Levels><Level>gone.level</Level>";
    for (const std::string& spelling : spellingsOf("b.level", 2000))
        campaign += "<Level>" + spelling + "</Level>";
    writeCampaign("long.campaign", campaign + "<Level>c.level</Level></Levels></Campaign>");
    Highscores::inst().setLevelCompleted("c.level");
    session([&] {
        click("MainMenu/StartGame");
        const std::vector<Row> listed = rows(levelList());
        ASSERT_EQ(listed.size(), 500u);
        EXPECT_EQ(listed.front().text, "Rennen (TA)");
        // The missing first entry is open, and c.level's mark opens one more.
        EXPECT_FALSE(listed[0].locked);
        EXPECT_TRUE(listed[1].locked);
    });
    EXPECT_EQ(count(LogLevel::ERROR, "long.campaign nennt mehr als 500 Level"), 1);
}

// The details show a level's name and description as far as a player reads
// them: a description of a megabyte is not laid out whole.
TEST_F(MenuTest, TheDetailsShowAHugeLevelsTextsCut)
{
    for (const char* file : {"main.campaign", "broken.campaign", "tricky.campaign"})
        fs::remove(fs::path("data/levels") / file);
    test::writeLevel("big.level", levelText(std::string(20000, 'N'), "Standard", std::string(1 << 20, 'd')));
    writeCampaign("big.campaign", "<Campaign name=\"Gro\xDF\"><Levels><Level>big.level</Level>"
                                  "<Level>a.level</Level></Levels></Campaign>");
    session([&] {
        click("MainMenu/StartGame");
        ASSERT_EQ(levelList().getItemCount(), 2u);
        const std::string name = text(selection + "LevelName");
        const std::string description = text(selection + "LevelDescription");
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 256u);
        EXPECT_EQ(name, std::string(name.size(), 'N'));
        EXPECT_GE(description.size(), 1000u);
        EXPECT_LE(description.size(), 16384u);
        EXPECT_EQ(description, std::string(description.size(), 'd'));
        // An ordinary level keeps its texts whole.
        selectLevel(1);
        EXPECT_EQ(text(selection + "LevelName"), "Anflug");
        EXPECT_EQ(text(selection + "LevelDescription"), "Erst landen, dann fragen.");
    });
}
