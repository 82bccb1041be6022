#include "ConfigDialog.h"

#include <iostream>
#include <memory>
#include <string>

#include "Engine.h"
#include "GS_Config.h"
#include "GUI.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Video.h"

#include <SDL.h>

namespace {

// The dialog needs no sound, and keeps the game's tick and title.
ParameterMap dialogOptions(const ParameterMap& settings)
{
    ParameterMap options = settings;
    options.set<bool>("Audio.NoSound", true);
    options.set<unsigned int>("Engine.TickDuration", 10);
    options.set<std::string>("Video.WindowTitle", "Brimwick");
    return options;
}

struct WindowSize
{
    unsigned int width, height;
};

// The window the dialog falls back to: the default resolution, or the
// dialog's smallest one, 800 x 600, on a desktop too small for the default
// (a window larger than the screen would hide the dialog's buttons).
WindowSize fallbackWindow(const ParameterMap& defaults)
{
    WindowSize size{defaults.get<unsigned int>("Video.Width"), defaults.get<unsigned int>("Video.Height")};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return size;
    // Before any video mode is set, this is the desktop's.
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    if (desktop && desktop->current_w > 0 && desktop->current_h > 0 &&
        (static_cast<unsigned int>(desktop->current_w) < size.width ||
         static_cast<unsigned int>(desktop->current_h) < size.height))
        size = WindowSize{800, 600};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

bool isWindowed(const ParameterMap& settings, WindowSize size)
{
    return settings.get<bool>("Video.Windowed") && settings.get<unsigned int>("Video.Width") == size.width &&
           settings.get<unsigned int>("Video.Height") == size.height;
}

} // namespace

bool videoModeFailed(const Engine& engine)
{
    return engine.getError() == 2 && engine.getVideo().getError() == 2;
}

int runConfigDialog(ParameterMap& settings, const ParameterMap& defaults)
{
    // Declared in the order of creation, so that every way out of here ends
    // them in reverse: the state (its textures and GUI subscriptions), the
    // GUI, the engine.
    auto engine = std::make_unique<Engine>(dialogOptions(settings));
    if (videoModeFailed(*engine)) {
        // A configured mode that cannot be opened must not lock the player
        // out of the one dialog that changes it: the dialog opens in a
        // window at the default resolution (or one that the desktop holds)
        // and offers that, so OK stores a mode that works.
        const std::string failed = std::to_string(settings.get<unsigned int>("Video.Width")) + "x" +
                                   std::to_string(settings.get<unsigned int>("Video.Height"));
        engine.reset();
        const WindowSize window = fallbackWindow(defaults);
        if (isWindowed(settings, window)) {
            std::cout << "Fehler beim Initialisieren der Engine" << std::endl;
            return configEngineFailed;
        }
        settings.set<unsigned int>("Video.Width", window.width);
        settings.set<unsigned int>("Video.Height", window.height);
        settings.set<bool>("Video.Windowed", true);
        engine = std::make_unique<Engine>(dialogOptions(settings));
        if (engine->getError() == 0)
            engine->getLogger().warning("Video-Modus " + failed +
                                            " nicht verf\xFC"
                                            "gbar, die Einstellungen laufen im Fenster",
                                        __FILE_NAME__, __LINE__);
    }
    if (engine->getError() != 0) {
        std::cout << "Fehler beim Initialisieren der Engine" << std::endl;
        return configEngineFailed;
    }

    auto gui = std::make_unique<GUI>(*engine);
    if (gui->getError() != 0) {
        std::cout << "Fehler bei der Initialisierung der GUI-Komponente" << std::endl;
        return configGuiFailed;
    }

    auto state = std::make_unique<GS_Config>(*gui, *engine, settings, defaults);
    engine->pushGameState("Config", ParameterMap());
    // Anything but 0 means the window was closed: the state never popped.
    if (engine->run() != 0) return configQuit;
    return settings.get<int>("Config.Result", configQuit);
}
