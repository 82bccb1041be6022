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

// The video component got its subsystem but no window in the asked-for mode
// (a resolution the screen lacks, a full screen that cannot be had); without
// a display at all no mode would help.
bool videoModeFailed(const Engine& engine)
{
    return engine.getError() == 2 && engine.getVideo().getError() == 2;
}

bool isWindowedDefault(const ParameterMap& settings, const ParameterMap& defaults)
{
    return settings.get<bool>("Video.Windowed") &&
           settings.get<unsigned int>("Video.Width") == defaults.get<unsigned int>("Video.Width") &&
           settings.get<unsigned int>("Video.Height") == defaults.get<unsigned int>("Video.Height");
}

} // namespace

int runConfigDialog(ParameterMap& settings, const ParameterMap& defaults)
{
    // Declared in the order of creation, so that every way out of here ends
    // them in reverse: the state (its textures and GUI subscriptions), the
    // GUI, the engine.
    auto engine = std::make_unique<Engine>(dialogOptions(settings));
    if (videoModeFailed(*engine) && !isWindowedDefault(settings, defaults)) {
        // A configured mode that cannot be opened must not lock the player
        // out of the one dialog that changes it: the dialog opens in a
        // window at the default resolution and offers that, so OK stores a
        // mode that works.
        const std::string failed = std::to_string(settings.get<unsigned int>("Video.Width")) + "x" +
                                   std::to_string(settings.get<unsigned int>("Video.Height"));
        engine.reset();
        settings.set<unsigned int>("Video.Width", defaults.get<unsigned int>("Video.Width"));
        settings.set<unsigned int>("Video.Height", defaults.get<unsigned int>("Video.Height"));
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
