// The in-game screen of the shipped levels at the game's usual 1024 x 768:
// what the HUD, the phone, the level's clock and the debug overlay leave
// readable.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "StateTesting.h"

#include "GS_Game.h"
#include "HighResClock.h"
#include "Input.h"
#include "Level.h"
#include "ParameterMap.h"
#include "Profiler.h"
#include "Video.h"

namespace {

namespace fs = std::filesystem;

class GameScreensTest : public test::ShippedGameTest
{
protected:
    void SetUp() override
    {
        ShippedGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        game = &addState<GS_Game>(*context);
    }

    void enter(const std::string& file)
    {
        ParameterMap parameters;
        parameters.set<std::string>("Level", file);
        parameters.set<std::string>("Campaign", "01_tutorial.campaign");
        game->onEnter(parameters);
        ASSERT_NE(game->getLevel(), nullptr);
    }

    // The game's frame with the GUI over it, as the engine's loop draws it.
    test::Frame draw()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        game->render();
        engine->postRender.emit();
        return grab();
    }

    GS_Game* game = nullptr;
};

// F2's statistics and profiler table fit on the screen: the overlay's
// green text never reaches its right edge.
TEST_F(GameScreensTest, TheProfilerOverlayStaysOnTheScreen)
{
    enter("tutorial\\first.level");
    if (HasFatalFailure()) return;
    press(Key::F2);
    game->update();
    ASSERT_TRUE(game->isDebugOverlayShown());
    // The profiler's table needs a finished cycle of measurements that took
    // time on its millisecond timer: a section of the test's own, timed on a
    // clock that the test moves on.
    struct StepClock : HighResClock
    {
        unsigned long long getTicks() const override { return ticks; }
        unsigned long long getTicksPerSecond() const override { return 1000; }
        unsigned long long ticks = 1000;
    } clock;
    Profiler& profiler = Profiler::inst();
    profiler.setClock(&clock);
    struct Restore
    {
        ~Restore() { Profiler::inst().setClock(nullptr); }
    } restore;
    profiler.setupProfile("SCREEN_TEST", "Wartezeit des Tests", "");
    profiler.setUpdateCycle(1);
    test::Frame frame;
    for (int i = 0; i < 5; ++i) {
        profiler.begin("SCREEN_TEST");
        clock.ticks += 3;
        profiler.end();
        frame = draw();
    }
    const auto green = [](const Vec4i& p) { return p[1] > 120 && p[1] > p[0] + 60 && p[1] > p[2] + 60; };
    const auto count = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (green(frame.at(x, y))) ++n;
        return n;
    };
    // The table is drawn: its right half holds text, below the statistics
    // lines and within the darkened upper two thirds.
    EXPECT_GT(count(600, 220, 1000, 512), 1000) << test::saveFrame(frame, "GameScreens_profiler");
    // Nothing of it, nor of the list of visible objects, reaches the last
    // few columns of the screen.
    EXPECT_EQ(count(1024 - 8, 0, 1024, 512), 0) << test::saveFrame(frame, "GameScreens_profiler");
}

// Pixels above the HUD panel (the upper three quarters of the screen) that
// differ between two frames.
int differingAboveThePanel(const test::Frame& a, const test::Frame& b)
{
    int count = 0;
    for (int y = 0; y < 768 * 27 / 36; ++y)
        for (int x = 0; x < 1024; ++x) {
            const Vec4i p = a.at(x, y), q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++count;
        }
    return count;
}

// The first level shows its target and the arrow that points to it on the
// screen from the start, where the ship stands: each one hidden changes
// the picture above the panel.
TEST_F(GameScreensTest, TheFirstLevelShowsItsTargetFromTheStart)
{
    enter("tutorial\\first.level");
    if (HasFatalFailure()) return;
    // Past the fade from black, the ship still on its pad.
    for (int i = 0; i < 150; ++i)
        game->update();
    Level& level = *game->getLevel();
    for (const char* id : {"target", "arrow"}) {
        SCOPED_TRACE(id);
        GameObject* object = level.getObject(id);
        ASSERT_NE(object, nullptr);
        const test::Frame shown = draw();
        object->setVisible(false);
        const test::Frame hidden = draw();
        object->setVisible(true);
        EXPECT_GT(differingAboveThePanel(shown, hidden), 300)
            << test::saveFrame(shown, std::string("GameScreens_first_") + id);
    }
}

// Nothing that a level draws over the screen lies on the HUD panel's status
// face: the panel's left part, right of the phone, looks the same in every
// training level as in the first, a few seconds in with the ship unhurt.
TEST_F(GameScreensTest, NoLevelDrawsOverTheHudsFace)
{
    const auto panel = [this](const std::string& file) {
        enter(file);
        for (int i = 0; i < 300; ++i)
            game->update();
        return draw();
    };
    const test::Frame reference = panel("tutorial\\first.level");
    for (const char* file : {"tutorial\\walls.level", "tutorial\\pitstop.level", "tutorial\\lasers.level",
                             "tutorial\\erasers.level", "tutorial\\flak.level", "tutorial\\radio.level"}) {
        SCOPED_TRACE(file);
        const test::Frame frame = panel(file);
        int differing = 0;
        for (int y = 700; y < 766; ++y)
            for (int x = 296; x < 440; ++x) {
                const Vec4i p = frame.at(x, y), q = reference.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++differing;
            }
        EXPECT_LT(differing, 20) << test::saveFrame(frame, "GameScreens_panel");
    }
}

} // namespace
