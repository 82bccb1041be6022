#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "Clock.h"
#include "Component.h"
#include "Engine.h"
#include "GameState.h"
#include "HighResClock.h"
#include "ParameterMap.h"
#include "RenderTest.h"
#include "TestSupport.h"

namespace {

// A clock that only moves when the loop sleeps or a test moves it. Every
// sleep is reported, so a test can act between two loop passes.
class FakeClock : public Clock
{
public:
    unsigned int getTicks() override
    {
        // A loop that fails to end must fail the test, not hang it.
        if (++reads > 1000000) throw std::runtime_error("the main loop did not end");
        return now;
    }

    void delay(unsigned int milliseconds) override
    {
        now += milliseconds;
        if (onDelay) onDelay(milliseconds);
    }

    unsigned int now = 5000;
    int reads = 0;
    std::function<void(unsigned int)> onDelay;
};

class RecordingState : public GameState
{
public:
    RecordingState(Engine& engine, const std::string& name, std::vector<std::string>& record)
        : GameState(engine, name), record(record)
    {
    }

    void onEnter(const ParameterMap& parameters) override
    {
        const std::string level = parameters.get<std::string>("Level");
        note(level.empty() ? "onEnter" : "onEnter(" + level + ")");
        if (onEnterHook) onEnterHook();
    }
    void onLeave() override { note("onLeave"); }
    void onActivate() override { note("onActivate"); }
    void onDeactivate() override { note("onDeactivate"); }
    void update() override
    {
        note("update");
        if (onUpdate) onUpdate();
    }
    void render() override { note("render"); }

    std::function<void()> onUpdate;
    std::function<void()> onEnterHook;

private:
    void note(const std::string& hook) { record.push_back(getName() + "." + hook); }

    std::vector<std::string>& record;
};

class TestComponent : public Component
{
public:
    TestComponent(Engine& engine, const std::string& name) : Component(engine, name) {}
};

void pushSDLEvent(SDL_Event event)
{
    ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
}

SDL_Event activeEvent(Uint8 gain, Uint8 state)
{
    SDL_Event event{};
    event.type = SDL_ACTIVEEVENT;
    event.active.gain = gain;
    event.active.state = state;
    return event;
}

class EngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The engine opens its window; without a display there is none.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        makeEngine(ParameterMap());
    }

    void makeEngine(const ParameterMap& options)
    {
        states.clear(); // they belong to the engine that goes
        engine.reset();
        engine = test::openEngine(options);
        ASSERT_TRUE(engine) << "the X server refused every connection";
        ASSERT_EQ(engine->getError(), 0);
        engine->setClock(&clock);
    }

    void TearDown() override
    {
        states.clear();
        engine.reset();
    }

    RecordingState& addState(const std::string& name)
    {
        states[name] = std::make_unique<RecordingState>(*engine, name, record);
        return *states[name];
    }

    // Runs one action after each tick signal, in order; the record shows the
    // ticks as "tick".
    void scriptTicks(std::vector<std::function<void()>> script)
    {
        tickScript = std::move(script);
        engine->tick.connect([this] {
            record.push_back("tick");
            if (ticks < tickScript.size() && tickScript[ticks]) tickScript[ticks]();
            ++ticks;
        });
    }

    FakeClock clock;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> record;
    std::map<std::string, std::unique_ptr<RecordingState>> states;
    std::vector<std::function<void()>> tickScript;
    std::size_t ticks = 0;
};

using Record = std::vector<std::string>;

} // namespace

TEST_F(EngineTest, ReadsItsOptions)
{
    EXPECT_EQ(engine->getTickDuration(), 20u);
    EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::INFO);
    EXPECT_EQ(engine->getMode(), EngineMode::NORMAL);
    EXPECT_EQ(engine->getTime(), 0u);

    ParameterMap options;
    options.set<unsigned int>("Engine.TickDuration", 10);
    options.set<int>("Engine.LogLevel", 0);
    makeEngine(options);
    EXPECT_EQ(engine->getTickDuration(), 10u);
    EXPECT_FLOAT_EQ(engine->getTickDurationInSeconds(), 0.01f);
    EXPECT_EQ(engine->getLogger().getLogLevel(), LogLevel::ERROR);
    EXPECT_EQ(engine->getOptions(), options);
}

TEST_F(EngineTest, AZeroTickDurationFallsBackToTheDefault)
{
    // A zero tick would never consume due time and lock the loop up.
    ParameterMap options;
    options.set<unsigned int>("Engine.TickDuration", 0);
    makeEngine(options);
    EXPECT_EQ(engine->getTickDuration(), 20u);
}

TEST_F(EngineTest, HighResTimeIsTheMonotonicClock)
{
    // Readings of the engine and of the profiler's clock must be comparable:
    // same rate, same origin, never going back.
    const HighResClock& monotonic = HighResClock::monotonic();
    EXPECT_EQ(engine->getHighResTimerResolution(), monotonic.getTicksPerSecond());
    const unsigned long long before = monotonic.getTicks();
    const unsigned long long reading = engine->getHighResTime();
    const unsigned long long after = monotonic.getTicks();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST_F(EngineTest, RegistriesKeepTheFirstOfADuplicateName)
{
    auto original = std::make_unique<TestComponent>(*engine, "Probe");
    EXPECT_EQ(engine->getComponentByName("Probe"), original.get());
    {
        TestComponent duplicate(*engine, "Probe");
        EXPECT_EQ(engine->getComponentByName("Probe"), original.get());
    }
    // The refused duplicate is gone; the original must still be registered.
    EXPECT_EQ(engine->getComponentByName("Probe"), original.get());
    EXPECT_EQ(engine->getComponentByName("probe"), nullptr);
    EXPECT_EQ(engine->registerComponent("Probe", nullptr), 1);
    original.reset();
    EXPECT_EQ(engine->getComponentByName("Probe"), nullptr);
    EXPECT_EQ(engine->unregisterComponent("Probe"), 1);

    RecordingState& menu = addState("Menu");
    {
        RecordingState duplicate(*engine, "Menu", record);
        EXPECT_EQ(engine->getGameStateByName("Menu"), &menu);
    }
    EXPECT_EQ(engine->getGameStateByName("Menu"), &menu);
    EXPECT_EQ(engine->registerGameState("Menu", nullptr), 1);
    states.clear();
    EXPECT_EQ(engine->getGameStateByName("Menu"), nullptr);
    EXPECT_EQ(engine->unregisterGameState("Menu"), 1);
}

TEST_F(EngineTest, StackOperationsCountQueuedChanges)
{
    addState("A");
    addState("B");
    const ParameterMap none;
    EXPECT_EQ(engine->pushGameState("Nope", none), 1);
    EXPECT_EQ(engine->popGameState(true, true), 1);
    EXPECT_EQ(engine->replaceGameStates("Nope", none), 1);

    EXPECT_EQ(engine->pushGameState("A", none), 0);
    EXPECT_EQ(engine->popGameState(true, true), 0);
    EXPECT_EQ(engine->popGameState(true, true), 1);

    EXPECT_EQ(engine->pushGameState("A", none), 0);
    EXPECT_EQ(engine->pushGameState("A", none), 0); // a state may be on the stack twice
    EXPECT_EQ(engine->replaceGameStates("Nope", none), 1);
    EXPECT_EQ(engine->replaceGameStates("B", none), 0);
    EXPECT_EQ(engine->popGameState(false, false), 0);
    EXPECT_EQ(engine->popGameState(false, false), 1);

    // Nothing is performed before the loop runs.
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_TRUE(record.empty());
}

TEST_F(EngineTest, PushPopAndReplaceCallTheHooksInOrder)
{
    for (const char* name : {"A", "B", "C", "D"})
        addState(name);
    ParameterMap level;
    level.set("Level", "x.level");
    engine->pushGameState("A", ParameterMap());
    engine->pushGameState("B", ParameterMap());
    engine->pushGameState("C", level);
    level.set("Level", "changed after the push");

    engine->setMode(EngineMode::FAST);
    scriptTicks({
        [&] { engine->popGameState(false, false); },
        [&] { engine->pushGameState("C", ParameterMap()); },
        [&] { engine->popGameState(true, true); },
        [&] { engine->pushGameState("C", ParameterMap()); },
        [&] { engine->replaceGameStates("D", ParameterMap()); },
        [&] { engine->popGameState(true, true); },
    });
    EXPECT_EQ(engine->run(), 0);

    const Record expected = {"A.onEnter", "A.onActivate", "A.onDeactivate", "B.onEnter", "B.onActivate",
                             "B.onDeactivate", "C.onEnter(x.level)", "C.onActivate", "tick",
                             // pop without deactivating or activating the next
                             "C.update", "C.onLeave", "tick",
                             // push covers B
                             "B.update", "B.onDeactivate", "C.onEnter", "C.onActivate", "tick",
                             // pop with both
                             "C.update", "C.onDeactivate", "C.onLeave", "B.onActivate", "tick", "B.update",
                             "B.onDeactivate", "C.onEnter", "C.onActivate", "tick",
                             // replace on a stack of three: the stack is empty by the push
                             "C.update", "C.onDeactivate", "C.onLeave", "B.onLeave", "A.onLeave", "D.onEnter",
                             "D.onActivate", "tick",
                             // popping the last state ends the loop before a tick signal
                             "D.update", "D.onDeactivate", "D.onLeave"};
    EXPECT_EQ(record, expected);
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_EQ(engine->getTime(), 6 * 20u);
}

TEST_F(EngineTest, AStateReplacedInItsUpdateIsGoneBeforeTheTick)
{
    RecordingState& a = addState("A");
    addState("B");
    addState("C");
    // Only its first update replaces A; when it comes back later it stays.
    bool replaced = false;
    a.onUpdate = [&] {
        if (replaced) return;
        replaced = true;
        engine->popGameState(true, false);
        engine->pushGameState("B", ParameterMap());
    };
    // A transition queued by a hook runs in the same call, after the others.
    states["B"]->onEnterHook = [&] { engine->pushGameState("C", ParameterMap()); };
    engine->pushGameState("A", ParameterMap());
    engine->setMode(EngineMode::FAST);
    scriptTicks({{}, {}, [&] { engine->replaceGameStates("A", ParameterMap()); }, [&] { engine->quit(); }});

    EXPECT_EQ(engine->run(), 1);
    const Record expected = {
        "A.onEnter", "A.onActivate", "tick", "A.update", "A.onDeactivate", "A.onLeave", "B.onEnter",
        "B.onActivate", "B.onDeactivate", "C.onEnter", "C.onActivate", "tick", "C.update", "tick", "C.update",
        "C.onDeactivate", "C.onLeave", "B.onLeave", "A.onEnter", "A.onActivate", "tick",
        // the quit event ends the loop after this pass's tick; what is left leaves from the top down
        "A.update", "tick", "A.onDeactivate", "A.onLeave"};
    EXPECT_EQ(record, expected);
}

TEST_F(EngineTest, AQuitEventEndsTheLoopWithOneAfterThePassTicks)
{
    addState("A");
    addState("B");
    engine->pushGameState("A", ParameterMap());
    engine->pushGameState("B", ParameterMap());
    engine->setMode(EngineMode::FAST);
    scriptTicks({{}, [&] {
                     SDL_Event quit{};
                     quit.type = SDL_QUIT;
                     pushSDLEvent(quit);
                 }});
    engine->sdlEvent.connect([&](const SDL_Event& event) {
        if (event.type == SDL_QUIT) record.push_back("quit event");
    });

    EXPECT_EQ(engine->run(), 1);
    const Record expected = {"A.onEnter", "A.onActivate", "A.onDeactivate", "B.onEnter", "B.onActivate",
                             "tick", "B.update", "tick", "quit event", "B.update", "tick",
                             // only the first of the final pops deactivates, none activates the next
                             "B.onDeactivate", "B.onLeave", "A.onLeave"};
    EXPECT_EQ(record, expected);
    EXPECT_EQ(engine->getCurrentGameState(), nullptr);
    EXPECT_EQ(engine->getTime(), 3 * 20u);
}

namespace {

// Describes each loop pass of NORMAL mode by what happened in it:
// D a drawn frame, T a tick, E frameEnd, L and G focus lost and gained,
// a an activity event delivered, s a 1 ms sleep and S a 100 ms sleep (a pass
// in NORMAL mode ends with its sleep).
class TimingTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        passes.clear();
        current.clear();
        addState("A");
        engine->pushGameState("A", ParameterMap());
        engine->frameBegin.connect([this] { current += "D"; });
        engine->tick.connect([this] { current += "T"; });
        engine->frameEnd.connect([this] {
            current += "E";
            if (onFrameEnd) onFrameEnd();
        });
        engine->appLostFocus.connect([this] { current += "L"; });
        engine->appGotFocus.connect([this] { current += "G"; });
        engine->sdlEvent.connect([this](const SDL_Event& event) {
            if (event.type == SDL_ACTIVEEVENT) current += "a";
        });
        clock.onDelay = [this](unsigned int milliseconds) {
            current += milliseconds == 1 ? "s" : milliseconds == 100 ? "S" : "?";
            passes.push_back(current);
            current.clear();
            if (afterPass) afterPass(passes.size());
        };
    }

    // Ends the loop with a quit event in the pass after the given one; that
    // last pass only sleeps.
    void quitAfterPass(std::size_t last)
    {
        afterPass = [this, last](std::size_t pass) {
            if (pass == last) engine->quit();
            EXPECT_LE(pass, last + 1) << "the quit event was not seen";
        };
    }

    static Record repeat(const std::string& pass, std::size_t count) { return Record(count, pass); }

    static Record join(std::initializer_list<Record> parts)
    {
        Record all;
        for (const Record& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    Record passes;
    std::string current;
    std::function<void()> onFrameEnd;
    std::function<void(std::size_t)> afterPass;
};

} // namespace

TEST_F(TimingTest, DrawsOnTheFirstPassAndAfterPassesThatTicked)
{
    quitAfterPass(42);
    EXPECT_EQ(engine->run(), 1);
    // Each pass takes only its 1 ms sleep, so due time grows by 1 ms a pass.
    const Record expected =
        join({{"Ds"}, repeat("s", 19), {"TEs"}, {"Ds"}, repeat("s", 18), {"TEs"}, {"Ds"}, {"s"}});
    EXPECT_EQ(passes, expected);
    EXPECT_EQ(current, "");
    EXPECT_EQ(engine->getTime(), 2 * 20u);
}

TEST_F(TimingTest, DueTimeIsCappedAtTenTicksAndTheRemainderKept)
{
    struct Case
    {
        unsigned int stall;            // extra time taken by the first pass that ticks
        std::vector<int> ticksPerPass; // ticks of the following passes, one per pass
    };
    const std::vector<Case> cases = {
        {38, {1, 1}},   // 39 ms due: one tick, 19 left, the next 1 ms makes another
        {58, {2, 1}},   // 59 ms due: two ticks, 19 left
        {198, {9, 1}},  // 199 ms due: nine ticks, 19 left
        {199, {10, 0}}, // exactly ten ticks
        {500, {10, 0}}, // a long stall still runs ten ticks
        {100000, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stall);
        TearDown();
        SetUp();
        bool stalled = false;
        onFrameEnd = [&] {
            if (!stalled) clock.now += c.stall;
            stalled = true;
        };
        quitAfterPass(20 + c.ticksPerPass.size());
        engine->run();

        ASSERT_GE(passes.size(), 21u);
        EXPECT_EQ(passes[20], "TEs");
        for (std::size_t i = 0; i < c.ticksPerPass.size(); ++i) {
            const std::string& pass = passes[21 + i];
            EXPECT_EQ(std::count(pass.begin(), pass.end(), 'T'), c.ticksPerPass[i]) << pass;
        }
        // The pass after a stall is drawn, and a ticking pass ends with frameEnd.
        EXPECT_EQ(passes[21], "D" + std::string(c.ticksPerPass[0], 'T') + "Es");
    }
}

TEST_F(TimingTest, AnInactiveWindowSleepsAndOwesNoTime)
{
    engine->getLogger().setLogLevel(LogLevel::FINEST);

    afterPass = [this](std::size_t pass) {
        if (pass == 1) {
            pushSDLEvent(activeEvent(0, SDL_APPMOUSEFOCUS)); // mouse focus alone changes nothing
            pushSDLEvent(activeEvent(0, SDL_APPINPUTFOCUS));
        }
        if (pass == 4) pushSDLEvent(activeEvent(1, SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS));
        if (pass == 25) engine->quit();
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine->run(), 1);
    const std::string output = testing::internal::GetCapturedStdout();

    // 300 ms pass in the background; due time goes on from the 1 ms of the
    // first pass as if they had not been.
    const Record expected = join({{"Ds", "aLaS", "S", "S", "Gas"}, repeat("s", 18), {"TEs", "Ds", "s"}});
    EXPECT_EQ(passes, expected);
    EXPECT_NE(output.find("FINEST: ActiveEvent: (Gain=0, State=2) (Engine.cpp:"), std::string::npos);
    EXPECT_NE(output.find("FINEST: ActiveEvent: (Gain=1, State=3) (Engine.cpp:"), std::string::npos);
    EXPECT_EQ(output.find("State=1)"), std::string::npos);
    EXPECT_NE(output.find("FINEST: Schlafe f\u00FCr 100 ms (Engine.cpp:"), std::string::npos);
}

TEST_F(TimingTest, AModeSwitchInATickTakesEffectAtTheNextPass)
{
    struct Case
    {
        const char* name;
        EngineMode start;
        EngineMode next;
        std::size_t quitAfter; // 0: the fourth tick pops the state instead
        Record passes;         // each ends with a sleep
        std::string leftover;  // what came after the last sleep
    };
    const std::vector<Case> cases = {
        // The pass of the switch still ends as a normal one: frameEnd and
        // its sleep; after it three fast ticks and the pass that ends.
        {"NormalToFast", EngineMode::NORMAL, EngineMode::FAST, 0, join({{"Ds"}, repeat("s", 19), {"TEs"}}),
         "TTT"},
        // The fast pass of the switch neither ends its frame nor sleeps; the
        // first normal pass draws, has nothing due and sleeps.
        {"FastToNormal", EngineMode::FAST, EngineMode::NORMAL, 2, {"TDs", "s", "s"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        engine->setMode(c.start);
        int tickCount = 0;
        engine->tick.connect([&] {
            ++tickCount;
            if (tickCount == 1) engine->setMode(c.next);
            if (tickCount == 4) engine->popGameState(true, false);
        });
        if (c.quitAfter) quitAfterPass(c.quitAfter);
        engine->run();
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(current, c.leftover);
    }
}

TEST_F(EngineTest, FastModeRunsOneTickPerPassAndNeverWaits)
{
    addState("A");
    engine->pushGameState("A", ParameterMap());
    engine->setMode(EngineMode::FAST);
    int drawn = 0, frameEnds = 0, sleeps = 0;
    engine->frameBegin.connect([&] { ++drawn; });
    engine->frameEnd.connect([&] { ++frameEnds; });
    clock.onDelay = [&](unsigned int) { ++sleeps; };
    scriptTicks({
        [&] { pushSDLEvent(activeEvent(0, SDL_APPINPUTFOCUS | SDL_APPACTIVE)); },
        [&] { clock.now += 1000; }, // real time plays no part
        {},
        {},
        [&] { engine->popGameState(true, false); },
    });

    EXPECT_EQ(engine->run(), 0);
    EXPECT_EQ(ticks, 5u);
    EXPECT_EQ(clock.reads, 6); // one read per pass: five that ticked, one that emptied the stack
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(frameEnds, 0);
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(engine->getTime(), 5 * 20u);
}
