// The script counter: its count in both directions, onElapsed once per run,
// pauses, what it shows, the errors of its function, and its life inside
// the level.
#include "LevelRenderTesting.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ApiSupport.h"
#include "LevelTesting.h"
#include "ScriptObj_Counter.h"
#include "Sound.h"
#include "SoundManager.h"

#include <lua.hpp>
#include <luabind/class.hpp>
#include <luabind/object.hpp>

namespace {

using test::countPixels;
using test::Frame;

class CounterTest : public test::LevelRenderTest
{
protected:
    void SetUp() override
    {
        LevelRenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        load("plain.level");
        state = level->getScriptState();
        // onElapsed gets the counter; a state without the script API's Counter
        // class learns enough of it here.
        ScriptObj_Counter* probe = level->createCounter(0, 0, 0, luabind::object());
        try {
            luabind::object converted(state, probe);
        } catch (const std::exception&) {
            luabind::module(state)[luabind::class_<ScriptObj_Counter>("Counter").def_readonly(
                "time", &ScriptObj_Counter::time)];
        }
        probe->kill();
        tick(1);
        run("calls = 0; seen = nil; function count(self) calls = calls + 1; seen = self.time end");
    }

    void run(const std::string& code) { ScriptManager::inst().executeString(code, state); }

    luabind::object global(const char* name) { return luabind::globals(state)[name]; }
    int calls() { return luabind::object_cast<int>(global("calls")); }

    ScriptObj_Counter* counter(int mode, int direction, float duration, const char* function = "count")
    {
        return level->createCounter(mode, direction, duration, global(function));
    }

    int ticksFor(float seconds) const { return static_cast<int>(std::lround(seconds / tickLength())); }

    lua_State* state = nullptr;
};

TEST_F(CounterTest, CountsDownOnceAndCallsOnElapsed)
{
    ScriptObj_Counter* c = counter(2, -1, 2);
    EXPECT_EQ(c->getType(), "Counter");
    EXPECT_EQ(c->time, 2);
    EXPECT_EQ(c->getText(), "00:02.00");
    tick(ticksFor(1));
    EXPECT_NEAR(c->time, 1, 0.001f);
    EXPECT_EQ(calls(), 0);
    tick(ticksFor(1) + 1);
    EXPECT_EQ(c->time, 0);
    EXPECT_EQ(calls(), 1);
    EXPECT_TRUE(luabind::object_cast<float>(global("seen")) <= 0) << "called before the time is set to 0";
    EXPECT_EQ(c->getText(), "00:00.00");
    tick(ticksFor(1));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(consoleCount("ERROR"), 0) << console->getOutput();
    EXPECT_EQ(consoleCount("EXCEPTION"), 0) << console->getOutput();

    // A script revives it by assigning a time.
    c->time = 0.1f;
    tick(ticksFor(0.2f));
    EXPECT_EQ(calls(), 2);
}

TEST_F(CounterTest, CountsUpToItsDuration)
{
    ScriptObj_Counter* c = counter(1, 1, 1);
    EXPECT_EQ(c->time, 0);
    tick(ticksFor(1) + 1);
    EXPECT_EQ(c->time, 1);
    EXPECT_EQ(calls(), 1);
    EXPECT_TRUE(luabind::object_cast<float>(global("seen")) >= 1);
    tick(10);
    EXPECT_EQ(calls(), 1);
}

TEST_F(CounterTest, StandingStillOrEmptyNeverElapses)
{
    ScriptObj_Counter* still = counter(2, 0, 5);
    ScriptObj_Counter* emptyUp = counter(2, 1, 0);
    ScriptObj_Counter* emptyDown = counter(2, -1, 0);
    tick(ticksFor(6));
    EXPECT_EQ(still->time, 5);
    EXPECT_EQ(still->getText(), "00:05.00");
    EXPECT_EQ(emptyUp->time, 0);
    EXPECT_EQ(emptyDown->time, 0);
    EXPECT_EQ(calls(), 0);
}

TEST_F(CounterTest, PauseHoldsTheTime)
{
    ScriptObj_Counter* c = counter(2, -1, 3);
    tick(ticksFor(1));
    c->paused = true;
    const float held = c->time;
    tick(ticksFor(5));
    EXPECT_EQ(c->time, held);
    EXPECT_EQ(calls(), 0);
    c->paused = false;
    tick(ticksFor(1));
    EXPECT_NEAR(c->time, held - 1, 0.001f);
}

TEST_F(CounterTest, TextByMode)
{
    const struct
    {
        int mode;
        float time;
        const char* text;
    } cases[] = {
        {1, 65.5f, "01:05"}, {2, 65.5f, "01:05.50"}, {2, 10, "00:10.00"}, {1, 3600, "60:00"},
        {0, 65.5f, ""},      {3, 65.5f, ""},         {-1, 65.5f, ""},
    };
    ScriptObj_Counter* c = counter(0, 0, 0);
    for (const auto& k : cases) {
        c->displayMode = k.mode;
        c->time = k.time;
        EXPECT_EQ(c->getText(), k.text) << k.mode << " " << k.time;
    }
}

// What a script hands over is kept by the counter, not by the thread that
// made the call: the thread may be gone when the counter runs out.
TEST_F(CounterTest, OnElapsedOutlivesTheThreadThatGaveIt)
{
    lua_State* thread = lua_newthread(state);
    lua_getglobal(thread, "count");
    luabind::object function(luabind::from_stack(thread, -1));
    lua_pop(thread, 1);
    ScriptObj_Counter* c = level->createCounter(0, -1, 0.1f, function);
    function = luabind::object();
    lua_pop(state, 1);
    lua_gc(state, LUA_GCCOLLECT, 0);
    tick(ticksFor(0.2f));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(c->time, 0);
}

TEST_F(CounterTest, ErrorsAreReportedAndTheCountStops)
{
    run("function broken(self) error('kaputt') end; notAFunction = 5");
    ScriptObj_Counter* failing = counter(0, -1, 0.1f, "broken");
    ScriptObj_Counter* number = counter(0, 1, 0.1f, "notAFunction");
    ScriptObj_Counter* nothing = counter(0, 1, 0.1f, "undefinedName");
    tick(ticksFor(0.5f));
    // One report, of the failing function; the others are ignored.
    EXPECT_EQ(consoleCount("kaputt"), 1) << console->getOutput();
    EXPECT_EQ(failing->time, 0);
    EXPECT_EQ(number->time, 0.1f);
    EXPECT_EQ(nothing->time, 0.1f);
}

// Killed counters go after the tick's updates; the rest go with the level.
TEST_F(CounterTest, TheLevelDeletesItsCounters)
{
    ScriptObj_Counter* killed = counter(1, -1, 10);
    ScriptObj_Counter* kept = counter(1, -1, 10);
    const std::weak_ptr<ScriptObject*> killedToken = killed->getLifeToken();
    const std::weak_ptr<ScriptObject*> keptToken = kept->getLifeToken();

    auto text = [](const Vec4i& p) { return p.x() > 200 && p.y() > 200 && p.z() > 200; };
    // "00:10" at (-12.5, 16): the bottom of the overlay, left of the middle.
    EXPECT_GT(countPixels(drawOverlay(), 70, 200, 200, 240, text), 50);

    killed->kill();
    tick(1);
    EXPECT_TRUE(killedToken.expired());
    ASSERT_FALSE(keptToken.expired());
    kept->displayMode = 0;
    EXPECT_EQ(countPixels(drawOverlay(), 0, 0, 320, 240, text), 0) << "the killed one is not drawn either";

    level.reset();
    EXPECT_TRUE(keptToken.expired());
}

// Killed anywhere (by a timer before the counters' updates, after them as a
// collision hook does, or between ticks), a counter is neither updated nor
// drawn again: a count that would run out at its next update calls nothing.
TEST_F(CounterTest, KilledIsNeitherUpdatedNorDrawnAgain)
{
    const struct
    {
        const char* killer;
        const char* code;
        bool killedAtOnce;
    } killers[] = {
        {"timer",
         "victim = level:createCounter(1, -1, 0.001, count)\n"
         "level:addTimerCallback(function() victim:kill() end, 0)",
         false},
        {"after the updates", "victim = level:createCounter(1, -1, 0.001, count); victim:kill()", true},
    };
    auto text = [](const Vec4i& p) { return p.x() > 200 && p.y() > 200 && p.z() > 200; };
    for (const auto& killer : killers) {
        SCOPED_TRACE(killer.killer);
        run("calls = 0");
        run(killer.code);
        if (killer.killedAtOnce) EXPECT_EQ(countPixels(drawOverlay(), 0, 0, 320, 240, text), 0);
        tick(3);
        EXPECT_EQ(calls(), 0);
        EXPECT_EQ(countPixels(drawOverlay(), 0, 0, 320, 240, text), 0);
        EXPECT_EQ(consoleCount("ERROR"), 0) << console->getOutput();
        EXPECT_EQ(consoleCount("EXCEPTION"), 0) << console->getOutput();
    }
}

// A counter that runs out and kills others in its onElapsed: they all go
// after that tick, also those whose update came before the killer's. The
// level updates its counters in address order, so the last one made kills.
TEST_F(CounterTest, CountersKilledByAnotherCounterGoAfterThatTick)
{
    std::vector<ScriptObj_Counter*> made;
    // They run out in the second tick, the killer in the first.
    const float dt = tickLength();
    for (int i = 0; i < 13; ++i)
        made.push_back(counter(1, -1, 1.5f * dt));
    const auto last = std::max_element(made.begin(), made.end(), std::less<ScriptObj_Counter*>());
    ScriptObj_Counter* killer = *last;
    made.erase(last);

    run("victims = {}; function killAll() for _, v in ipairs(victims) do v:kill() end end");
    luabind::object victims = global("victims");
    std::vector<std::weak_ptr<ScriptObject*>> tokens;
    for (std::size_t i = 0; i < made.size(); ++i) {
        victims[i + 1] = ScriptApi::scriptObjectValue(state, made[i]);
        tokens.push_back(made[i]->getLifeToken());
    }
    killer->displayMode = 0;
    killer->time = 0.5f * dt;
    killer->setOnElapsed(global("killAll"));

    tick(1);
    EXPECT_EQ(calls(), 0);
    for (const auto& token : tokens)
        EXPECT_TRUE(token.expired());
    auto text = [](const Vec4i& p) { return p.x() > 200 && p.y() > 200 && p.z() > 200; };
    EXPECT_EQ(countPixels(drawOverlay(), 0, 0, 320, 240, text), 0) << "none is drawn once more";
    tick(2);
    EXPECT_EQ(calls(), 0) << "none runs out in the next tick";
    EXPECT_EQ(consoleCount("EXCEPTION"), 0) << console->getOutput();
}

// Past the bound of counters shown the rest are not drawn; one WARNING when
// the cut begins, however many frames it lasts.
TEST_F(CounterTest, OnlyTheBoundOfCountersIsDrawn)
{
    context->limits.countersShown = 1;
    ScriptObj_Counter* red = counter(1, 0, 10);
    ScriptObj_Counter* green = counter(1, 0, 10);
    red->color = Vec4f(1, 0, 0, 1);
    green->color = Vec4f(0, 1, 0, 1);
    auto redText = [](const Vec4i& p) { return p.x() > 200 && p.y() < 60; };
    auto greenText = [](const Vec4i& p) { return p.y() > 200 && p.x() < 60; };
    const auto drawn = [&](const Frame& frame) {
        return (countPixels(frame, 0, 0, 320, 240, redText) > 20) + (countPixels(frame, 0, 0, 320, 240, greenText) > 20);
    };
    test::LevelLog recorded(engine->getLogger());
    const auto warnings = [&] { return recorded.count(LogLevel::WARNING, "zu viele angezeigte Z\xE4hler"); };

    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(drawn(drawOverlay()), 1);
        tick(1);
    }
    EXPECT_EQ(warnings(), 1);

    // A hidden one makes room, and no cut is no line.
    (red < green ? red : green)->displayMode = 0;
    EXPECT_EQ(drawn(drawOverlay()), 1);
    (red < green ? red : green)->displayMode = 2;
    EXPECT_EQ(drawn(drawOverlay()), 1);
    EXPECT_EQ(warnings(), 2);
}

// Counters that make two counters each as they run out, the way a script's
// mistake (or a hostile level) doubles them every tick: the level holds at
// most its bound, makes at most its bound a tick, and says so once a tick.
class CounterBoundsTest : public test::LevelTest
{
};

TEST_F(CounterBoundsTest, DoublingCountersStopAtTheBound)
{
    LevelLimits& limits = context->limits;
    limits.counters = 300;
    limits.countersPerTick = 40;
    loadText("<Level><Objects/><Script>"
             "made = 0\n"
             "function split() for i = 1, 2 do "
             "if level:createCounter(0, -1, 0.015, split) then made = made + 1 end end end\n"
             "level:createCounter(0, -1, 0.015, split)</Script></Level>",
             true);
    ASSERT_EQ(level->getError(), 0);
    std::size_t before = level->getScriptObjects().size();
    for (int i = 0; i < 60; ++i) {
        tick();
        const std::size_t now = level->getScriptObjects().size();
        ASSERT_LE(now, limits.counters);
        ASSERT_LE(now - before, limits.countersPerTick);
        before = now;
    }
    EXPECT_EQ(level->getScriptObjects().size(), limits.counters);
    EXPECT_TRUE(test::luaTrue(*level, "made == 299"));
    const int warnings = log->count(LogLevel::WARNING, "zu viele Z\xE4hler");
    EXPECT_GE(warnings, 3);
    EXPECT_LE(warnings, 60) << "one a tick";
    ASSERT_FALSE(log->lines.empty());
    EXPECT_NE(log->lines.back().message.find("zu viele Z\xE4hler"), std::string::npos) << log->lines.back().message;
    EXPECT_EQ(log->count(LogLevel::ERROR, ""), 0);
}

// With sound: the beeps are the instances of "data\beep.ogg" that the
// counter starts (nothing drives the engine's sound updates here, so none is
// removed before the test ends).
class CounterBeepTest : public CounterTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap map = test::renderOptions(320, 240);
        map.set<bool>("Audio.NoSound", false);
        return map;
    }

    void SetUp() override
    {
        CounterTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ParameterMap soundOptions;
        soundOptions.set<std::string>("Type", "Sample");
        soundOptions.set<std::string>("Mode", "2D");
        beep = engine->getSoundManager().get("data\\beep.ogg", false, soundOptions);
        ASSERT_TRUE(beep);
    }

    void TearDown() override
    {
        beep = BasicResourceHandle<Sound>();
        CounterTest::TearDown();
    }

    unsigned beeps() const { return beep->getNumInstances(); }

    BasicResourceHandle<Sound> beep;
};

// Three beeps: as 3, 2 and 1 seconds remain, counting down or up; none while
// paused.
TEST_F(CounterBeepTest, BeepsInTheLastSeconds)
{
    ScriptObj_Counter* down = counter(0, -1, 5);
    down->numBeeps = 3;
    tick(ticksFor(1.9f));
    EXPECT_EQ(beeps(), 0u);
    tick(ticksFor(0.2f)); // 3 s remain
    EXPECT_EQ(beeps(), 1u);
    down->paused = true;
    tick(ticksFor(2));
    EXPECT_EQ(beeps(), 1u);
    down->paused = false;
    tick(ticksFor(3.1f));
    EXPECT_EQ(beeps(), 3u);
    EXPECT_EQ(down->time, 0);

    ScriptObj_Counter* up = counter(0, 1, 4);
    up->numBeeps = 3;
    tick(ticksFor(0.9f));
    EXPECT_EQ(beeps(), 3u);
    tick(ticksFor(3.2f));
    EXPECT_EQ(beeps(), 6u);
    EXPECT_EQ(up->time, 4);
}

} // namespace

namespace {

// A counter that runs out in a tick whose script budget a timer has spent
// calls onElapsed in the next tick, once: the call waits, it is not lost.
TEST_F(CounterTest, OnElapsedInASpentTickComesInTheNext)
{
    run("hog = true\n"
        "level:addTimerCallback(function()\n"
        "    if hog then hog = false  while true do end end return true end, 0)");
    ScriptObj_Counter* spent = counter(0, 1, 0.5f * tickLength());
    ASSERT_NE(spent, nullptr);
    tick(1);
    EXPECT_EQ(calls(), 0) << "the budget was spent before the counters' turn";
    tick(1);
    EXPECT_EQ(calls(), 1);
    EXPECT_FLOAT_EQ(luabind::object_cast<float>(global("seen")), spent->time);
    tick(5);
    EXPECT_EQ(calls(), 1);
}

} // namespace
