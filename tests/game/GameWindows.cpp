// The in-game menu and the level-completion window through the real CEGUI:
// a completed level takes the player's name into the records, the menu's
// buttons restart, go on or back to the menu.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Damagable.h"
#include "GS_Game.h"
#include "Highscores.h"
#include "Level.h"
#include "StateTesting.h"
#include "WindowTesting.h"

#include <CEGUI/CEGUI.h>

namespace {

namespace fs = std::filesystem;

const std::string completed = "LevelCompleted/Window/";
const std::string menuWindow = "InGameMenu/Window/";

const std::string player = "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>";
const std::string target = "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/>";

std::string levelText(const std::string& name, const std::string& objects = player + target)
{
    return "<Level name=\"" + name +
           "\" type=\"Standard\"><Background>backgrounds\\cave.png</Background><Objects>" + objects +
           "</Objects></Level>";
}

const auto text = test::windowText;
const auto visible = test::isWindowVisible;
const auto enabled = test::isWindowEnabled;

class GameWindowsTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        // The store keeps the file it first used; every test starts it empty.
        fs::remove("highscores.dat");
        Highscores::inst().load();

        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::writeLevel("x.level", levelText("Eins"));
        test::writeLevel("y.level", levelText("Zwei"));
        ASSERT_TRUE(test::writeFile("data/levels/pair.campaign",
                                    "<Campaign><Levels><Level>x.level</Level>"
                                    "<Level>y.level</Level></Levels></Campaign>"));
        menu = &addRecorder("Menu");
        game = &addState<GS_Game>(*context);
        engine->pushGameState("Menu", ParameterMap());
    }

    void enter(const std::string& level, const std::string& campaign = "pair.campaign")
    {
        ParameterMap parameters;
        parameters.set<std::string>("Level", level);
        parameters.set<std::string>("Campaign", campaign);
        engine->pushGameState("Game", parameters);
    }

    // A left click in the middle of the window, as the mouse gives it.
    void click(const std::string& name)
    {
        CEGUI::Window* window = GUI::getWindow(name);
        ASSERT_NE(window, nullptr) << name;
        const CEGUI::Rectf area = window->getUnclippedOuterRect().get();
        mouseMotion(static_cast<int>((area.left() + area.right()) / 2),
                    static_cast<int>((area.top() + area.bottom()) / 2), 0, 0);
        mouseButton(MouseButton::Left, true);
        mouseButton(MouseButton::Left, false);
    }

    // Typed into the active edit box and taken with Return.
    void type(const std::string& utf8)
    {
        const CEGUI::String typed = guiTextFromUtf8(utf8);
        for (std::size_t i = 0; i < typed.length(); ++i) {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = SDLK_UNKNOWN;
            event.key.keysym.unicode = static_cast<Uint16>(typed[i]);
            engine->sdlEvent.emit(event);
        }
        press(Key::Return);
    }

    // Completes the level at once: the target goes and the level's end
    // shows the window as the state's update finds it.
    void finish() { game->getLevel()->getObject("target")->kill(); }

    // Runs until the completion window shows, then `act` with the window up,
    // then `check` two ticks later.
    void whenCompleted(
        const std::function<void()>& act, const std::function<void()>& check = [] {})
    {
        int shownAt = 0;
        run([&](int tick) {
            if (tick == 3) finish();
            if (!shownAt && visible("LevelCompleted")) {
                shownAt = tick;
                act();
            }
            if (shownAt && tick == shownAt + 2) {
                check();
                return false;
            }
            return tick < 1000;
        });
        EXPECT_NE(shownAt, 0) << "the level was never completed";
    }

    int count(const std::string& entry) const
    {
        return static_cast<int>(std::count(record.begin(), record.end(), entry));
    }

    test::RecordingState* menu = nullptr;
    GS_Game* game = nullptr;
};

} // namespace

TEST_F(GameWindowsTest, ACompletedLevelTakesANameIntoTheRecords)
{
    enter("x.level");
    std::uint32_t result = 0;
    whenCompleted(
        [&] {
            result = static_cast<std::uint32_t>(game->getLevel()->getResult());
            EXPECT_EQ(text(completed + "Score"), std::to_string(static_cast<std::int32_t>(result)));
            EXPECT_EQ(text(completed + "HighscoresPlayers"), "Bisher noch keine Rekorde!\n");
            EXPECT_TRUE(Highscores::inst().isLevelCompleted("x.level"));
            EXPECT_TRUE(enabled(completed + "EnterName"));
            EXPECT_TRUE(enabled(completed + "EnterNameSubmit"));
            // The offered text is selected, so typing replaces it.
            EXPECT_EQ(text(completed + "EnterName"), "Gib deinen Namen ein!");
            type("J\xC3\xB6rg [colour='FFFF0000']");
        },
        [&] {
            const std::vector<HighscoreEntry> entries = Highscores::inst().getEntries("x.level");
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].name, "J\xC3\xB6rg [colour='FFFF0000']");
            EXPECT_EQ(entries[0].score, result);
            EXPECT_EQ(text(completed + "HighscoresPlayers"), "1. J\xC3\xB6rg [colour='FFFF0000']\n");
            EXPECT_FALSE(GUI::getWindow(completed + "HighscoresPlayers")->isTextParsingEnabled());
            EXPECT_EQ(game->getNameEntryText(), "J\xC3\xB6rg [colour='FFFF0000']");
            // One run, one entry.
            EXPECT_FALSE(enabled(completed + "EnterName"));
            EXPECT_FALSE(enabled(completed + "EnterNameSubmit"));
            click(completed + "EnterNameSubmit");
            press(Key::Return);
        });
    EXPECT_EQ(Highscores::inst().getEntries("x.level").size(), 1u);
    // It is in "highscores.dat", not only in memory.
    Highscores::inst().load();
    EXPECT_EQ(Highscores::inst().getEntries("x.level").size(), 1u);
}

TEST_F(GameWindowsTest, AnEmptyNameStoresNothing)
{
    enter("x.level");
    whenCompleted([&] {
        auto* box = dynamic_cast<CEGUI::Editbox*>(GUI::getWindow(completed + "EnterName"));
        box->setText("");
        click(completed + "EnterNameSubmit");
        EXPECT_TRUE(Highscores::inst().getEntries("x.level").empty());
        EXPECT_TRUE(enabled(completed + "EnterName"));
        EXPECT_TRUE(enabled(completed + "EnterNameSubmit"));
    });
}

TEST_F(GameWindowsTest, ARunThatIsNotGoodEnoughIsNotOffered)
{
    // Five records far above any score of this level.
    for (int i = 0; i < 5; ++i)
        Highscores::inst().addEntry("x.level", {"Profi", 2000000000u});
    enter("x.level");
    whenCompleted([&] {
        EXPECT_FALSE(enabled(completed + "EnterName"));
        EXPECT_FALSE(enabled(completed + "EnterNameSubmit"));
        EXPECT_EQ(text(completed + "EnterName"), "Das ist nicht genug!");
        EXPECT_EQ(text(completed + "HighscoresScores"),
                  "2000000000\n2000000000\n2000000000\n2000000000\n2000000000\n");
    });
}

struct NextCase
{
    const char* name;
    const char* level;
    const char* campaign;
    const char* next;
};

class NextLevelTest : public testing::TestWithParam<NextCase>
{
};

TEST_P(NextLevelTest, FollowsTheCampaign)
{
    // The campaign reads its files below the working directory.
    const NextCase& c = GetParam();
    fs::create_directories("data/levels");
    ASSERT_TRUE(test::writeFile("data/levels/three.campaign",
                                "<Campaign><Levels><Level>a.level</Level><Level>b.level</Level>"
                                "<Level>a.level</Level><Level>c.level</Level></Levels></Campaign>"));
    ASSERT_TRUE(test::writeFile("data/levels/outward.campaign",
                                "<Campaign><Levels><Level>a.level</Level><Level>..\\x.level</Level>"
                                "<Level>b.level</Level></Levels></Campaign>"));
    ASSERT_TRUE(test::writeFile("data/levels/broken.campaign", "<Campaign"));
    EXPECT_EQ(GS_Game::getNextLevel(c.campaign, c.level), c.next);
}

INSTANTIATE_TEST_SUITE_P(Campaigns, NextLevelTest,
                         testing::Values(NextCase{"Second", "b.level", "three.campaign", "a.level"},
                                         // the first entry of a level listed twice
                                         NextCase{"Repeated", "a.level", "three.campaign", "b.level"},
                                         NextCase{"Last", "c.level", "three.campaign", ""},
                                         NextCase{"NotListed", "d.level", "three.campaign", ""},
                                         NextCase{"NoCampaign", "a.level", "", ""},
                                         NextCase{"Missing", "a.level", "none.campaign", ""},
                                         NextCase{"Broken", "a.level", "broken.campaign", ""},
                                         NextCase{"Outside", "a.level", "..\\levels\\three.campaign", ""},
                                         // an entry that leaves the level folder is never loaded
                                         NextCase{"NextLeavesTheFolder", "a.level", "outward.campaign", ""},
                                         NextCase{"AfterOneThatLeaves", "..\\x.level", "outward.campaign",
                                                  "b.level"}),
                         [](const testing::TestParamInfo<NextCase>& info) { return info.param.name; });

TEST_F(GameWindowsTest, PlayNextLevelGoesOnInTheCampaign)
{
    enter("x.level");
    whenCompleted(
        [&] {
            EXPECT_TRUE(enabled(completed + "PlayNextLevel"));
            click(completed + "PlayNextLevel");
        },
        [&] {
            EXPECT_FALSE(visible("LevelCompleted"));
            EXPECT_EQ(game->getLevelFile(), "y.level");
            ASSERT_NE(game->getLevel(), nullptr);
            EXPECT_EQ(game->getLevel()->getFilename(), "y.level");
            EXPECT_FALSE(game->isLevelEndHandled());
        });
}

// "PlayNextLevel" goes on to the campaign's next entry whether the
// campaign keeps it locked or not. In "chain" only the first level is open
// at first, and every completed level opens one more.
struct LockCase
{
    const char* name;
    const char* level;
    const char* completedBefore; // null for none
    const char* next;
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class NextLevelLockTest : public GameWindowsTest, public testing::WithParamInterface<LockCase>
{
};

TEST_P(NextLevelLockTest, TakesTheNextEntryLockedOrNot)
{
    const LockCase& c = GetParam();
    test::writeLevel("w.level", levelText("Null"));
    ASSERT_TRUE(test::writeFile("data/levels/chain.campaign",
                                "<Campaign numUnlockedLevels=\"1\"><Levels><Level>w.level</Level>"
                                "<Level>x.level</Level><Level>y.level</Level></Levels></Campaign>"));
    if (c.completedBefore) Highscores::inst().setLevelCompleted(c.completedBefore);
    enter(c.level, "chain.campaign");
    whenCompleted(
        [&] {
            EXPECT_TRUE(enabled(completed + "PlayNextLevel"));
            click(completed + "PlayNextLevel");
        },
        [&] { EXPECT_EQ(game->getLevelFile(), c.next); });
}

INSTANTIATE_TEST_SUITE_P(Campaigns, NextLevelLockTest,
                         testing::Values(
                             // Completing the first level is what opens the second.
                             LockCase{"TheFirstCompletionOpensTheNext", "w.level", nullptr, "x.level"},
                             // One completed level opens the second and no further: the
                             // third, still locked, is the next level all the same.
                             LockCase{"ALockedNextLevelIsTakenToo", "x.level", "x.level", "y.level"}),
                         [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST_F(GameWindowsTest, WithoutANextLevelItGoesBackToTheMenu)
{
    enter("y.level");
    whenCompleted(
        [&] {
            EXPECT_FALSE(enabled(completed + "PlayNextLevel"));
            // A click that reaches the button anyway.
            GUI::getWindow(completed + "PlayNextLevel")->setEnabled(true);
            click(completed + "PlayNextLevel");
            click(completed + "PlayNextLevel");
        },
        [&] {
            EXPECT_EQ(count("Menu.onActivate"), 2);
            EXPECT_EQ(game->getLevel(), nullptr);
        });
    EXPECT_EQ(StateTest::count(LogLevel::ERROR, "kann nicht gespielt werden"), 0);
}

TEST_F(GameWindowsTest, PlayAgainStartsTheLevelAfresh)
{
    enter("x.level");
    whenCompleted([&] { click(completed + "PlayAgain"); },
                  [&] {
                      EXPECT_FALSE(visible("LevelCompleted"));
                      ASSERT_NE(game->getLevel(), nullptr);
                      EXPECT_NE(game->getLevel()->getObject("target"), nullptr);
                      EXPECT_FALSE(game->isLevelEndHandled());
                      EXPECT_EQ(count("Menu.onActivate"), 1);
                  });
}

TEST_F(GameWindowsTest, QuitFromTheCompletedLevelGoesBackToTheMenu)
{
    enter("x.level");
    whenCompleted([&] { click(completed + "Quit"); },
                  [&] {
                      EXPECT_FALSE(visible("LevelCompleted"));
                      EXPECT_EQ(count("Menu.onActivate"), 2);
                      EXPECT_EQ(game->getLevel(), nullptr);
                  });
}

TEST_F(GameWindowsTest, TheInGameMenuOffersWhatTheShipAllows)
{
    enter("x.level");
    run([&](int tick) {
        if (tick == 3) press(Key::Escape);
        if (tick == 5) {
            EXPECT_TRUE(visible("InGameMenu/Window"));
            // The ship lives, but there is no checkpoint to go back to.
            EXPECT_TRUE(enabled(menuWindow + "Continue"));
            EXPECT_FALSE(enabled(menuWindow + "RestartFromCheckpoint"));
            click(menuWindow + "Continue");
            EXPECT_FALSE(visible("InGameMenu"));
        }
        if (tick == 6) press(Key::Backspace); // the ship dies: game over
        if (tick > 6 && visible("InGameMenu/Window")) {
            EXPECT_FALSE(enabled(menuWindow + "Continue"));
            EXPECT_FALSE(enabled(menuWindow + "RestartFromCheckpoint"));
            click(menuWindow + "Restart");
            EXPECT_FALSE(visible("InGameMenu"));
            EXPECT_NE(game->getLevel()->getObject("player"), nullptr);
            EXPECT_FALSE(game->isLevelEndHandled());
            return false;
        }
        return tick < 1000;
    });
}

TEST_F(GameWindowsTest, QuitGoesBackToTheMenuOnceEvenOnADoubleClick)
{
    enter("x.level");
    run([&](int tick) {
        if (tick == 3) press(Key::Escape);
        if (tick == 5) {
            // The second click meets a hidden menu; the game is left once.
            click(menuWindow + "Quit");
            GUI::showWindow("InGameMenu");
            click(menuWindow + "Quit");
        }
        if (tick == 8) {
            EXPECT_EQ(count("Menu.onActivate"), 2);
            // A second pop would have taken the menu too.
            EXPECT_EQ(count("Menu.onLeave"), 0);
        }
        return tick < 8;
    });
}
