// The loading screen and its redirect, and the intro state.

#include <algorithm>
#include <string>
#include <vector>

#include "GS_Intro.h"
#include "GS_Loading.h"
#include "StateTesting.h"

#include <CEGUI/CEGUI.h>

namespace {

using Record = std::vector<std::string>;

class LoadingTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        menu = &addRecorder("Menu");
        target = &addRecorder("Target");
        loading = &addState<GS_Loading>(*context);
    }

    // The position of the first entry of the record, or -1.
    int indexOf(const std::string& entry) const
    {
        const auto found = std::find(record.begin(), record.end(), entry);
        return found == record.end() ? -1 : static_cast<int>(found - record.begin());
    }

    int countOf(const std::string& entry) const
    {
        return static_cast<int>(std::count(record.begin(), record.end(), entry));
    }

    static ParameterMap redirect(const std::string& state)
    {
        ParameterMap parameters;
        parameters.set<std::string>("Redirect.GameState", state);
        return parameters;
    }

    test::RecordingState* menu = nullptr;
    test::RecordingState* target = nullptr;
    GS_Loading* loading = nullptr;
};

struct WaitCase
{
    const char* name;
    bool given;
    unsigned int wait;
    int redirectTick; // the tick whose transition step enters the target
};

class RedirectWait : public LoadingTest, public testing::WithParamInterface<WaitCase>
{
};

// The test comes before the count: 100 ms at 10 ms per tick redirect on the
// eleventh update, a wait of 0 on the first. The first tick only performs
// the pushes queued before the loop, so the loading screen's first update is
// the second tick's.
TEST_P(RedirectWait, RedirectsOnTheTickTheWaitIsReached)
{
    ParameterMap parameters = redirect("Target");
    if (GetParam().given) parameters.set<unsigned int>("Redirect.Wait", GetParam().wait);
    engine->pushGameState("Menu", ParameterMap());
    engine->pushGameState("Loading", parameters);

    int enteredAt = 0;
    run([&](int tick) {
        if (enteredAt == 0 && engine->getCurrentGameState() == target) enteredAt = tick;
        return enteredAt == 0;
    });
    EXPECT_EQ(enteredAt, GetParam().redirectTick);
    // The loading screen is gone for good and the menu below stayed covered.
    EXPECT_EQ(countOf("Target.onEnter"), 1);
    EXPECT_EQ(countOf("Menu.onActivate"), 1);
    EXPECT_LT(indexOf("Target.onEnter"), indexOf("Target.update"));
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Loading::onEnter"));
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Loading::onDeactivate"));
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Loading::onLeave"));
}

INSTANTIATE_TEST_SUITE_P(Waits, RedirectWait,
                         testing::Values(WaitCase{"Default", false, 0, 12}, WaitCase{"Zero", true, 0, 2},
                                         WaitCase{"Thirty", true, 30, 5}),
                         [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(LoadingTest, HandsEveryParameterOnUnchanged)
{
    ParameterMap parameters = redirect("Target");
    parameters.set<unsigned int>("Redirect.Wait", 20u);
    parameters.set<std::string>("Level", "campaign1\\level3.level");
    parameters.set<std::string>("Campaign", "main.campaign");
    engine->pushGameState("Loading", parameters);
    run([&](int) { return engine->getCurrentGameState() != target; });
    EXPECT_EQ(target->entered, parameters);
    EXPECT_EQ(loading->getParameters(), parameters);
}

TEST_F(LoadingTest, AnUnknownStateLeavesTheStateBelowCovered)
{
    engine->pushGameState("Menu", ParameterMap());
    engine->pushGameState("Loading", redirect("Nowhere"));
    GameState* top = nullptr;
    run([&](int tick) {
        top = engine->getCurrentGameState();
        return tick < 20;
    });
    const Record expected = {"Menu.onEnter", "Menu.onActivate", "Menu.onDeactivate"};
    // The menu is on top again, but nothing activated it.
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(Record(record.begin(), record.begin() + 3), expected);
    EXPECT_EQ(countOf("Menu.onActivate"), 1);
    EXPECT_EQ(top, menu);
}

TEST_F(LoadingTest, AStartClickedTwiceEntersTheNextStateOnce)
{
    // The second start comes before the first has redirected, queued in the
    // same tick and one tick later.
    for (const bool sameTick : {true, false}) {
        SCOPED_TRACE(sameTick ? "both in one tick" : "one tick apart");
        record.clear();
        ParameterMap parameters = redirect("Target");
        parameters.set<std::string>("Level", "x.level");
        engine->pushGameState("Menu", ParameterMap());
        engine->pushGameState("Loading", parameters);
        if (sameTick) engine->pushGameState("Loading", parameters);

        int leftAt = 0;
        run([&](int tick) {
            if (!sameTick && tick == 1) engine->pushGameState("Loading", parameters);
            // The player quits the next state, back to the menu.
            if (engine->getCurrentGameState() == target && leftAt == 0) {
                leftAt = tick;
                engine->popGameState(true, true);
            }
            return leftAt == 0 || tick < leftAt + 30;
        });
        EXPECT_EQ(countOf("Target.onEnter"), 1);
        EXPECT_EQ(engine->getCurrentGameState(), nullptr);
        // Back in the menu, no loading screen came back to redirect again.
        EXPECT_EQ(countOf("Menu.onActivate"), 2);
        EXPECT_GT(indexOf("Menu.update"), indexOf("Target.onLeave"));
    }
}

TEST_F(LoadingTest, DrawsTheWaitingTextAndHidesTheMouseCursor)
{
    CEGUI::MouseCursor& cursor = CEGUI::System::getSingleton().getDefaultGUIContext().getMouseCursor();
    cursor.setVisible(true);
    loading->render();
    const test::Frame& frame = grab();
    EXPECT_FALSE(cursor.isVisible());

    // 320 x 240 pixels for 48 x 36 units: the text starts 10 units left of
    // the centre, one line of 1.5 units just above it.
    int bright = 0;
    for (int x = 100; x < 260; ++x)
        for (int y = 105; y < 125; ++y)
            if (frame.at(x, y)[0] > 200 && frame.at(x, y)[1] > 200 && frame.at(x, y)[2] > 200) ++bright;
    EXPECT_GT(bright, 100) << "no text";
    // Above and below the text only the faint logos, additive on black.
    for (const Vec2i& p : {Vec2i(5, 5), Vec2i(160, 30), Vec2i(60, 200)})
        EXPECT_LT(frame.at(p.x(), p.y())[0], 100) << p.x() << ", " << p.y();
}

TEST_F(LoadingTest, IntroCountsFromItsActivation)
{
    GS_Intro& intro = addState<GS_Intro>(*context);
    engine->pushGameState("Intro", ParameterMap());
    std::vector<unsigned int> counters;
    run([&](int tick) {
        if (tick == 10) engine->pushGameState("Menu", ParameterMap());
        if (tick == 15) engine->popGameState(true, true);
        if (tick == 10 || tick == 12 || tick == 16 || tick == 20) counters.push_back(intro.getCounter());
        return tick < 20;
    });
    // Updated from the second tick on; covered from the eleventh, still
    // counted then; active again from the sixteenth, counting from 0.
    EXPECT_EQ(counters, (std::vector<unsigned int>{90u, 100u, 0u, 40u}));
    for (const char* line :
         {"GS_Intro::onEnter", "GS_Intro::onActivate", "GS_Intro::onDeactivate", "GS_Intro::onLeave"})
        EXPECT_TRUE(log->contains(LogLevel::FINE, line)) << line;
}

} // namespace
