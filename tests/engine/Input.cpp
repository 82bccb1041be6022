/*
 * Tests the engine's Input component by feeding it made-up SDL events through the engine's
 * sdlEvent signal, advancing it with the tick signal, and then reading what the game would see.
 * That includes whether a key or button is down, whether it was pressed or released, and the mouse
 * motion and position. Each InputTest opens a real engine with a window and sound off, because
 * only then does the engine build its Input, and every test is skipped without a display. One
 * table of press and release scenarios is run twice, for the space key and for the right mouse
 * button. The remaining tests cover unknown codes, the log lines at start and stop, and a key that
 * reaches Input through SDL's own queue inside the main loop.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "KeyEvents.h"
#include "RenderTest.h"
#include "TestSupport.h"

#include "Clock.h"
#include "Engine.h"
#include "GameState.h"
#include "Input.h"
#include "ParameterMap.h"

namespace {

ParameterMap engineOptions()
{
    ParameterMap options;
    // The engine is started without sound.
    options.set<bool>("Audio.NoSound", true);
    return options;
}

using test::keyEvent;

SDL_Event buttonEvent(int button, bool pressed)
{
    // The braces zero every field; only type, state and button are set.
    SDL_Event event{};
    event.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.button.button = static_cast<Uint8>(button);
    return event;
}

SDL_Event motionEvent(int x, int y, int xrel, int yrel)
{
    // The values are cast to SDL's 16-bit fields; the test below passes the limits -32768 and
    // 32767.
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    event.motion.xrel = static_cast<Sint16>(xrel);
    event.motion.yrel = static_cast<Sint16>(yrel);
    return event;
}

// The input component is built only by an engine that opened its window.
std::unique_ptr<Engine> openWithWindow(const ParameterMap& options)
{
    // Opened through the render helper, which waits out a busy display.
    std::unique_ptr<Engine> opened = test::openEngine(options);
    // A null engine means the helper found no display to connect to; SetUp's ASSERT then stops the
    // test.
    if (!opened) {
        ADD_FAILURE() << "the X server refused every connection";
        return nullptr;
    }
    if (opened->getError() != 0) {
        ADD_FAILURE() << "the engine did not start: error " << opened->getError();
        return nullptr;
    }
    return opened;
}

class InputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        opened = openWithWindow(engineOptions());
        ASSERT_TRUE(opened);
        engine = opened.get();
        input = &engine->getInput();
    }

    // These emit the engine's signals directly, as its loop would, bypassing SDL's queue.
    void deliver(const SDL_Event& event) { engine->sdlEvent.emit(event); }
    void tick() { engine->tick.emit(); }

    std::unique_ptr<Engine> opened;
    Engine* engine = nullptr;
    Input* input = nullptr;
};

// What the game sees of one key or button: down, pressed, released.
struct Bits
{
    // The three flags read for one key or button before a tick.
    bool down, pressed, released;
    bool operator==(const Bits& other) const
    {
        return down == other.down && pressed == other.pressed && released == other.released;
    }
};

std::ostream& operator<<(std::ostream& out, const Bits& bits)
{
    // Prints the flags as three letters, for example "DP-" for down and pressed.
    return out << (bits.down ? "D" : "-") << (bits.pressed ? "P" : "-") << (bits.released ? "R" : "-");
}

// Events that arrive between two ticks, and what the following update sees.
struct Step
{
    // The events are delivered in order before the step's check, and seen is what must be read
    // before the following tick.
    std::vector<bool> events; // true: press, false: release
    Bits seen;
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};

constexpr bool press = true;
constexpr bool release = false;

// Each inner list is one step. Example, "tapped between ticks": a press and a release before the
// same check give up, pressed and released ("-PR"), and the next tick clears both. A repeated
// press while already down reads as pressed again on every tick. A release followed by a press
// reads down, pressed and released together.
const Scenario scenarios[] = {
    {"held", {{{press}, {true, true, false}}, {{}, {true, false, false}}, {{}, {true, false, false}}}},
    {"released",
     {{{press}, {true, true, false}}, {{release}, {false, false, true}}, {{}, {false, false, false}}}},
    {"tapped between ticks", {{{press, release}, {false, true, true}}, {{}, {false, false, false}}}},
    {"repeated by the keyboard",
     {{{press}, {true, true, false}}, {{press}, {true, true, false}}, {{press, press}, {true, true, false}}}},
    {"let go and pressed again between ticks",
     {{{press}, {true, true, false}}, {{release, press}, {true, true, true}}, {{}, {true, false, false}}}},
    {"released without a press", {{{release}, {false, false, true}}, {{}, {false, false, false}}}},
};

} // namespace

TEST_F(InputTest, IsTheEnginesComponentInput)
{
    EXPECT_EQ(engine->getComponentByName("Input"), input);
    EXPECT_EQ(input->getName(), "Input");
}

TEST_F(InputTest, KeysReportTheirStateForOneTick)
{
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("before tick " + std::to_string(i + 1));
            const Step& step = scenario.steps[i];
            for (bool pressed : step.events)
                deliver(keyEvent(SDLK_SPACE, pressed));
            const Bits seen{input->isKeyDown(Key::Space), input->wasKeyPressed(Key::Space),
                            input->wasKeyReleased(Key::Space)};
            EXPECT_EQ(seen, step.seen);
            tick();
        }
        // The closing release and tick return the key to up, so the next scenario starts from a
        // clean state.
        deliver(keyEvent(SDLK_SPACE, release));
        tick();
    }
}

TEST_F(InputTest, MouseButtonsReportTheirStateForOneTick)
{
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("before tick " + std::to_string(i + 1));
            const Step& step = scenario.steps[i];
            for (bool pressed : step.events)
                deliver(buttonEvent(SDL_BUTTON_RIGHT, pressed));
            const Bits seen{input->isMouseButtonDown(MouseButton::Right),
                            input->wasMouseButtonPressed(MouseButton::Right),
                            input->wasMouseButtonReleased(MouseButton::Right)};
            EXPECT_EQ(seen, step.seen);
            tick();
        }
        deliver(buttonEvent(SDL_BUTTON_RIGHT, release));
        tick();
    }
}

TEST_F(InputTest, KeysAndButtonsKeepApart)
{
    // The key A and the left button are pressed together; each must show only in its own table.
    deliver(keyEvent(SDLK_a, press));
    deliver(buttonEvent(SDL_BUTTON_LEFT, press));
    EXPECT_TRUE(input->isKeyDown(Key::A));
    EXPECT_FALSE(input->isKeyDown(Key::B));
    EXPECT_FALSE(input->isKeyDown(Key::Unknown));
    EXPECT_TRUE(input->isMouseButtonDown(MouseButton::Left));
    EXPECT_FALSE(input->isMouseButtonDown(MouseButton::Middle));
    EXPECT_FALSE(input->isKeyDown(Key::Undo)); // the last key, next to the buttons
}

TEST_F(InputTest, UnknownKeysAndButtonsAreIgnored)
{
    // Just past the keys lie the buttons' bytes, past them nothing of ours.
    // (511 is the largest value that SDL's key type can hold.)
    for (int symbol : {323, 324, 329, 511})
        deliver(keyEvent(symbol, press));
    for (int button : {6, 7, 255})
        deliver(buttonEvent(button, press));
    // None of the known buttons 0 to 5 may appear pressed after the unknown events.
    for (int button = 0; button <= 5; ++button)
        EXPECT_FALSE(input->wasMouseButtonPressed(static_cast<MouseButton>(button))) << button;

    // Negative and far-out codes must simply read as up.
    for (int symbol : {323, 324, 329, 1000, -1, -400})
        EXPECT_FALSE(input->isKeyDown(static_cast<Key>(symbol))) << symbol;
    for (int button : {6, 7, 255, -1, -324})
        EXPECT_FALSE(input->isMouseButtonDown(static_cast<MouseButton>(button))) << button;

    // An ignored event leaves the known ones as they were.
    deliver(keyEvent(SDLK_UNDO, press));
    deliver(buttonEvent(SDL_BUTTON_WHEELDOWN, press));
    deliver(keyEvent(323, release));
    deliver(buttonEvent(6, release));
    EXPECT_TRUE(input->isKeyDown(Key::Undo));
    EXPECT_TRUE(input->isMouseButtonDown(MouseButton::WheelDown));
    // The release of button 6 must not count as a release of the wheel.
    EXPECT_FALSE(input->wasMouseButtonReleased(MouseButton::WheelDown));
}

TEST_F(InputTest, MouseMotionIsTheLastEventsAndLastsOneTick)
{
    deliver(motionEvent(100, 200, 5, -3));
    deliver(motionEvent(640, 480, -7, 2));
    // Motion is the last event's relative motion, not a sum: after 5 and then -7 across, it is -7,
    // not -2.
    EXPECT_EQ(input->getMouseMotion(), (Vec<2, int>(-7, 2)));
    EXPECT_EQ(input->getMousePosition(), (Vec<2, int>(640, 480)));

    tick();
    // The tick clears motion to zero even without new events.
    EXPECT_EQ(input->getMouseMotion(), (Vec<2, int>(0, 0)));
    // After the tick the position is the pointer's as SDL knows it.
    int x = -1;
    int y = -1;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(input->getMousePosition(), (Vec<2, int>(x, y)));

    // Motion needs no key or button event to be cleared.
    deliver(motionEvent(10, 10, -32768, 32767));
    EXPECT_EQ(input->getMouseMotion(), (Vec<2, int>(-32768, 32767)));
    tick();
    EXPECT_EQ(input->getMouseMotion(), (Vec<2, int>(0, 0)));
}

TEST(InputLifecycle, LogsItsStartAndStop)
{
    if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
    ParameterMap options = engineOptions();
    // Log level 3 is set so that the FINE lines searched below are printed.
    options.set<int>("Engine.LogLevel", 3);
    testing::internal::CaptureStdout();
    // The engine is opened and destroyed at once, so both its start and stop messages land in the
    // captured output.
    openWithWindow(options).reset();
    const std::string output = testing::internal::GetCapturedStdout();

    // The three searched lines must appear in order: Input started, Input stopped, then its
    // removal from the engine.
    const auto started = output.find("FINE: Input-Komponente initialisiert (Input.cpp:");
    const auto stopped = output.find("FINE: Input-Komponente heruntergefahren (Input.cpp:");
    const auto unregistered = output.find("FINE: Komponente Input wurde entfernt");
    ASSERT_NE(started, std::string::npos) << output;
    ASSERT_NE(stopped, std::string::npos) << output;
    EXPECT_LT(started, stopped);
    EXPECT_LT(stopped, unregistered);
}

namespace {

// A clock that never waits, so that the loop ticks on every pass.
class FastClock : public Clock
{
public:
    // Time only moves when the loop asks to wait: delay advances now instead of sleeping.
    unsigned int getTicks() override { return now; }
    void delay(unsigned int milliseconds) override { now += milliseconds; }

    unsigned int now = 0;
};

// Records, at each update, what its input reference reports for return.
class KeyWatcher : public GameState
{
public:
    explicit KeyWatcher(Engine& engine) : GameState(engine, "Watcher") {}

    void update() override
    {
        // Every update appends the three flags for Return, in the "DP-" form.
        seen.push_back(std::string(input.isKeyDown(Key::Return) ? "D" : "-") +
                       (input.wasKeyPressed(Key::Return) ? "P" : "-") +
                       (input.wasKeyReleased(Key::Return) ? "R" : "-"));
        if (seen.size() == 1) {
            // Arrives in the event queue between this tick and the next.
            SDL_Event event = keyEvent(SDLK_RETURN, press);
            SDL_PushEvent(&event);
        }
        // After the third record the state pops itself; the test expects run to return then.
        if (seen.size() == 3) engine.popGameState(true, false);
    }

    std::vector<std::string> seen;
};

} // namespace

TEST(InputInTheMainLoop, AKeyPolledBeforeATickIsPressedForThatTicksUpdateOnly)
{
    if (!test::haveDisplay()) GTEST_SKIP() << "no display";
    // The engine's window brings SDL's event queue.
    std::unique_ptr<Engine> opened = openWithWindow(test::renderOptions(64, 48));
    ASSERT_TRUE(opened);
    Engine& engine = *opened;
    FastClock clock;
    engine.setClock(&clock);
    engine.setMode(EngineMode::FAST);

    KeyWatcher watcher(engine);
    // pushGameState finds the state by the name its constructor gave it.
    ASSERT_EQ(engine.pushGameState("Watcher", ParameterMap()), 0);

    EXPECT_EQ(engine.run(), 0);
    // The first update sees nothing. The pushed event is polled before the second update, which
    // sees it down and pressed. The third sees it still down, with the press gone.
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"---", "DP-", "D--"}));
}
