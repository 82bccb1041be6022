#pragma once

#include <string>

#include "Component.h"

#include <SDL_keysym.h>

class Engine;
union SDL_Event;
namespace CEGUI {
class OpenGLRenderer;
class System;
class Window;
class WindowManager;
} // namespace CEGUI

// The engine component "GUI": CEGUI on the engine's OpenGL window, with the
// game's look from "data\gui\", fed with the engine's SDL events and time and
// drawn after the current game state.
//
// Every dialog loads its layout under a named root below the sheet "Root"
// ("Root" itself, "MainMenuRoot", "GameRoot") and finds its windows by their
// name path below that root, such as "Options/Window/OK". CEGUI exceptions
// never leave this class: they are logged as "CEGUI-Exception: ..." on the
// engine's logger.
//
// CEGUI keeps one system per process, so only one GUI may live at a time.
class GUI : public Component
{
public:
    // Error 1 when CEGUI could not be set up (the look's files are missing or
    // broken); the object must then only be deleted.
    explicit GUI(Engine& engine);
    ~GUI() override;

    // Loads the layout file from "data\gui\layouts\" hidden below the root of
    // that name, which is created (hidden, below the sheet) when it does not
    // exist yet. A layout that cannot be loaded is logged and left out.
    void loadLayout(const std::string& rootName, const std::string& layoutFile);

    // The window of that name path below the sheet or below a named root
    // ("Root" is the sheet itself); null when there is none.
    static CEGUI::Window* getWindow(const std::string& name);
    // The name by which getWindow finds the window.
    static std::string getWindowName(const CEGUI::Window& window);
    // Shows and activates the window, when it exists.
    static void showWindow(const std::string& name);
    static CEGUI::WindowManager& getWindowManager();

    // Whether a dialog is open: a visible window below `from` (the sheet when
    // null) that is not a mere grouping "DefaultWindow". Hidden ancestors hide.
    static bool isAnyWindowVisible(CEGUI::Window* from = nullptr);

    // CEGUI's scan code (the PC set-1 code) for an SDL key symbol; symbols
    // that have none in the table pass the hardware scan code through.
    static unsigned int translateKey(SDLKey symbol, unsigned int scanCode);

private:
    void onRender();
    void onEvent(const SDL_Event& event);
    void onTick();

    CEGUI::System* system = nullptr;
    CEGUI::OpenGLRenderer* renderer = nullptr;
    CEGUI::Window* sheet = nullptr;
};
