// A record that the store cannot save is not lost unseen: the player reads
// so in the level-completion window, and the log has its ERROR line.

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>

#include "GS_Game.h"
#include "Highscores.h"
#include "Level.h"
#include "StateTesting.h"
#include "WindowTesting.h"

#include <CEGUI/CEGUI.h>

namespace {

namespace fs = std::filesystem;

const std::string completed = "LevelCompleted/Window/";
const std::string unsaved = "Rekord konnte nicht gespeichert werden!";

// Why the save fails, set up before and taken back after the name is taken.
struct Failure
{
    const char* kind;
    std::function<void()> before;
    std::function<void()> after;
};

// The store keeps the file it first used, in the folder the tests start in.
fs::path storePath;
rlimit fileSizeLimit{};
void (*previousHandler)(int) = nullptr;

const Failure failures[] = {
    // A folder stands where the store belongs: it is never written over.
    {"storeUnreadable",
     [] {
         fs::remove(storePath);
         fs::create_directory(storePath);
         Highscores::inst().load();
     },
     [] {
         fs::remove(storePath);
         Highscores::inst().load();
     }},
    // The disk is full: no file may grow at all (the signal that would end
    // the program is ignored meanwhile).
    {"diskFull",
     [] {
         getrlimit(RLIMIT_FSIZE, &fileSizeLimit);
         previousHandler = std::signal(SIGXFSZ, SIG_IGN);
         rlimit none = fileSizeLimit;
         none.rlim_cur = 0;
         setrlimit(RLIMIT_FSIZE, &none);
     },
     [] {
         setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
         std::signal(SIGXFSZ, previousHandler);
     }},
};

class RecordSaveTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        // Every test starts the store empty.
        storePath = fs::absolute("highscores.dat");
        fs::remove_all(storePath);
        Highscores::inst().load();

        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::writeLevel("x.level",
                         "<Level name=\"Eins\" type=\"Standard\"><Background>backgrounds\\cave.png</Background>"
                         "<Objects><Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
                         "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/></Objects></Level>");
        addRecorder("Menu");
        game = &addState<GS_Game>(*context);
        engine->pushGameState("Menu", ParameterMap());
        ParameterMap parameters;
        parameters.set<std::string>("Level", "x.level");
        parameters.set<std::string>("Campaign", "");
        engine->pushGameState("Game", parameters);
    }

    // Completes the level and, with the completion window up, submits the
    // name with `before` and `after` around the click.
    void submitName(
        const std::string& name, const std::function<void()>& before = [] {},
        const std::function<void()>& after = [] {})
    {
        bool shown = false;
        run([&](int tick) {
            if (tick == 3) game->getLevel()->getObject("target")->kill();
            if (test::isWindowVisible("LevelCompleted")) {
                shown = true;
                auto* box = dynamic_cast<CEGUI::Editbox*>(GUI::getWindow(completed + "EnterName"));
                EXPECT_NE(box, nullptr);
                if (box) box->setText(name);
                CEGUI::Window* submit = GUI::getWindow(completed + "EnterNameSubmit");
                EXPECT_NE(submit, nullptr);
                before();
                if (submit) {
                    CEGUI::WindowEventArgs clicked(submit);
                    submit->fireEvent(CEGUI::PushButton::EventClicked, clicked);
                }
                after();
            }
            return !shown && tick < 1000;
        });
        EXPECT_TRUE(shown) << "the level was never completed";
    }

    GS_Game* game = nullptr;
};

class RecordSaveFailureTest : public RecordSaveTest, public testing::WithParamInterface<Failure>
{
};

} // namespace

TEST_P(RecordSaveFailureTest, IsShownAndLogged)
{
    submitName("Ann", GetParam().before, GetParam().after);

    // The record stays in the table of this session, and the player is told.
    EXPECT_EQ(test::windowText(completed + "HighscoresPlayers"), "1. Ann\n\n" + unsaved);
    EXPECT_EQ(count(LogLevel::ERROR, unsaved), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, RecordSaveFailureTest, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& info) { return info.param.kind; });

TEST_F(RecordSaveTest, ASavedRecordSaysNothing)
{
    submitName("Ann");
    EXPECT_EQ(test::windowText(completed + "HighscoresPlayers"), "1. Ann\n");
    EXPECT_EQ(count(LogLevel::ERROR, unsaved), 0);
    Highscores::inst().load();
    EXPECT_EQ(Highscores::inst().getEntries("x.level").size(), 1u);
}
