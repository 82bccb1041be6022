#pragma once

// An engine with its window and the game's GUI on the committed look, and
// the means to drive it as a player would: SDL events handed to the engine's
// event signal, as its main loop hands them on.

// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "GUI.h"
#include "LogHandler.h"
#include "RenderTest.h"
#include "TestSupport.h"

#include <CEGUI/CEGUI.h>
#include <SDL.h>
#include <gtest/gtest.h>

namespace test {

// Keeps every line logged while it lives.
class LogRecorder : public LogHandler
{
public:
    struct Line
    {
        LogLevel level;
        std::string message;
        std::string file;
    };

    explicit LogRecorder(Logger& logger) : LogHandler(logger) {}

    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string& file, unsigned int) override
    {
        lines.push_back({level, message, file});
    }

    // How many ERROR lines begin with the prefix.
    int errors(const std::string& prefix) const
    {
        int count = 0;
        for (const Line& line : lines)
            if (line.level == LogLevel::ERROR && line.message.rfind(prefix, 0) == 0) ++count;
        return count;
    }

    std::vector<Line> lines;
};

// A working directory of its own for one test, inside the program's: the
// settings files, "data" and "CEGUI.log" of one test never meet another's.
class FreshDirectory
{
public:
    FreshDirectory() : previous(std::filesystem::current_path())
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        std::filesystem::create_directory(name);
        std::filesystem::current_path(name);
    }
    ~FreshDirectory() { std::filesystem::current_path(previous); }

    FreshDirectory(const FreshDirectory&) = delete;
    FreshDirectory& operator=(const FreshDirectory&) = delete;

private:
    std::filesystem::path previous;
};

class GuiTest : public RenderTest
{
protected:
    void SetUp() override
    {
        linkDataDirectory();
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log = std::make_unique<LogRecorder>(engine->getLogger());
        gui = std::make_unique<GUI>(*engine);
        ASSERT_EQ(gui->getError(), 0);
    }

    void TearDown() override
    {
        gui.reset();
        log.reset();
        RenderTest::TearDown();
    }

    ParameterMap options() const override { return renderOptions(640, 480); }

    void send(const SDL_Event& event) { engine->sdlEvent.emit(event); }

    void moveMouse(int x, int y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = static_cast<Uint16>(x);
        event.motion.y = static_cast<Uint16>(y);
        send(event);
    }

    void mouseButton(Uint8 button, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        send(event);
    }

    void key(SDLKey symbol, Uint8 scanCode, Uint16 unicode, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = symbol;
        event.key.keysym.scancode = scanCode;
        event.key.keysym.unicode = unicode;
        send(event);
    }

    // Where a player clicks on the window.
    static CEGUI::Vector2f centreOf(const CEGUI::Window& window)
    {
        const CEGUI::Rectf area = window.getUnclippedOuterRect().get();
        return CEGUI::Vector2f((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
    }

    // A left click in the middle of the named window: motion, press, release.
    void click(const std::string& name)
    {
        CEGUI::Window* window = GUI::getWindow(name);
        ASSERT_NE(window, nullptr) << name;
        const CEGUI::Vector2f at = centreOf(*window);
        moveMouse(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
        mouseButton(SDL_BUTTON_LEFT, true);
        mouseButton(SDL_BUTTON_LEFT, false);
    }

    FreshDirectory directory; // first in, last out
    std::unique_ptr<LogRecorder> log;
    std::unique_ptr<GUI> gui;
};

} // namespace test
