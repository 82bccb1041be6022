#pragma once

// Game states driven through the engine's own loop: an engine with its window
// and 10 ms ticks on a clock of the test's own, the game's data entry by entry
// with a levels folder of the test's own, the GUI on the committed look, a
// game context, and every log line kept. The loop runs one tick per pass, and
// the test acts after each tick, as a player acts between two ticks.

// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "Engine.h"
#include "GUI.h"
#include "GameContext.h"
#include "GameState.h"
#include "Input.h"
#include "LevelTesting.h"
#include "ParameterMap.h"
#include "RenderTest.h"
#include "TestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sigc++/sigc++.h>

namespace test {

// Moves only when the loop sleeps.
class StepClock : public Clock
{
public:
    unsigned int getTicks() override { return now; }
    void delay(unsigned int milliseconds) override { now += milliseconds; }

    unsigned int now = 1000;
};

// Writes down every hook as "Name.hook".
class RecordingState : public GameState
{
public:
    RecordingState(Engine& engine, const std::string& name, std::vector<std::string>& record)
        : GameState(engine, name), record(record)
    {
    }

    void onEnter(const ParameterMap& parameters) override
    {
        entered = parameters;
        note("onEnter");
    }
    void onLeave() override { note("onLeave"); }
    void onActivate() override { note("onActivate"); }
    void onDeactivate() override { note("onDeactivate"); }
    void update() override { note("update"); }

    ParameterMap entered; // the parameters of the last onEnter

private:
    void note(const std::string& hook) { record.push_back(getName() + "." + hook); }

    std::vector<std::string>& record;
};

class StateTest : public RenderTest
{
protected:
    // With the sound system (OpenAL Soft's null output in the test command)
    // where a test listens for instances.
    virtual bool withSound() const { return false; }

    ParameterMap options() const override
    {
        ParameterMap result = renderOptions();
        result.set<unsigned int>("Engine.TickDuration", 10u);
        result.set<bool>("Audio.NoSound", !withSound());
        // The states report their transitions as FINE lines.
        result.set<int>("Engine.LogLevel", 3);
        return result;
    }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        previous = fs::current_path();
        fs::create_directories(name);
        fs::current_path(name);
        makeDataWithOwnLevels();

        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        engine->setClock(&clock);
        log = std::make_unique<LevelLog>(engine->getLogger());
        gui = std::make_unique<GUI>(*engine);
        ASSERT_EQ(gui->getError(), 0);
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, gui.get(), nullptr);
    }

    void TearDown() override
    {
        states.clear();
        context.reset();
        gui.reset();
        log.reset();
        if (engine) engine->setClock(nullptr);
        RenderTest::TearDown();
        if (!previous.empty()) std::filesystem::current_path(previous);
    }

    template <class T, class... Arguments> T& addState(Arguments&&... arguments)
    {
        states.push_back(std::make_unique<T>(std::forward<Arguments>(arguments)...));
        return static_cast<T&>(*states.back());
    }

    RecordingState& addRecorder(const std::string& name)
    {
        return addState<RecordingState>(*engine, name, record);
    }

    // Runs the loop, one tick per pass; after each tick step(n) is called
    // with the number of ticks so far and ends the loop by returning false
    // (the quit event's pass still ticks once more). The loop's result.
    int run(const std::function<bool(int)>& step, int limit = 20000)
    {
        engine->setMode(EngineMode::FAST);
        int ticks = 0;
        bool quitting = false;
        sigc::connection connection = engine->tick.connect([&] {
            ++ticks;
            if (quitting) return;
            if (!step(ticks) || ticks >= limit) {
                quitting = true;
                engine->quit();
            }
        });
        const int result = engine->run();
        connection.disconnect();
        return result;
    }

    // A key pressed and let go between two ticks: the next tick sees it
    // pressed.
    void press(Key key)
    {
        keyEvent(key, true);
        keyEvent(key, false);
    }

    void keyEvent(Key key, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = static_cast<SDLKey>(key);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        engine->sdlEvent.emit(event);
    }

    void mouseButton(MouseButton button, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = static_cast<Uint8>(button);
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        engine->sdlEvent.emit(event);
    }

    void mouseMotion(int x, int y, int dx, int dy)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = static_cast<Uint16>(x);
        event.motion.y = static_cast<Uint16>(y);
        event.motion.xrel = static_cast<Sint16>(dx);
        event.motion.yrel = static_cast<Sint16>(dy);
        engine->sdlEvent.emit(event);
    }

    // How many lines of the level contain the text.
    int count(LogLevel level, const std::string& text) const
    {
        int n = 0;
        for (const LevelLog::Line& line : log->lines)
            if (line.level == level && line.message.find(text) != std::string::npos) ++n;
        return n;
    }

    StepClock clock;
    std::filesystem::path previous;
    std::unique_ptr<LevelLog> log;
    std::unique_ptr<GUI> gui;
    std::unique_ptr<GameContext> context;
    std::vector<std::unique_ptr<GameState>> states;
    std::vector<std::string> record;
};

// The game's own levels and campaigns on a screen of 1024 by 768 pixels.
class ShippedGameTest : public StateTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap result = StateTest::options();
        result.set<unsigned int>("Video.Width", 1024u);
        result.set<unsigned int>("Video.Height", 768u);
        return result;
    }

    void SetUp() override
    {
        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        copyShippedLevels();
    }
};

} // namespace test
