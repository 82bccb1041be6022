// The program entry of Brimwick: the engine settings and the configuration
// dialog, the engine and every game-side component in a fixed order, the main
// loop, and the shut-down in a fixed order.
//
// Command line: "-config" (in any position) opens the configuration dialog
// before the game even when "engine.cfg" is readable. "-testarena", followed
// by the arena's Key=Value parameters, starts the test arena in place of the
// game (see GS_TestArena.h).
// Exit codes: 0 after quitting from the menu or from the configuration
// dialog (its Quit button or its window closed); 1 when the engine of the
// game or of the dialog fails, the game window is closed, or after a crash;
// 2 when the GUI of the game or of the dialog fails. Settings that the
// dialog could not save still start the game.

// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Audio.h"
#include "BasicResourceManager.h"
#include "ConfigDialog.h"
#include "Console.h"
#include "ConsoleLogHandler.h"
#include "CrashReport.h"
#include "Engine.h"
#include "FileSave.h"
#include "GS_Game.h"
#include "GS_Intro.h"
#include "GS_Loading.h"
#include "GS_TestArena.h"
#include "GS_Menu.h"
#include "GUI.h"
#include "GameConsoleLogHandler.h"
#include "GameContext.h"
#include "Highscores.h"
#include "GameState.h"
#include "Logger.h"
#include "NeuralNet.h"
#include "Options.h"
#include "Physics.h"
#include "ParameterMap.h"
#include "ScriptManager.h"
#include "Serializer.h"
#include "SoundGroup.h"
#include "Vec.h"
#include "Video.h"
#include "XMLSerializationStream.h"


int runGame(int argc, char** argv);

namespace {

const char* const engineSettingsFile = "engine.cfg";

// The keys of "engine.cfg" with their values for a first start.
ParameterMap engineDefaults()
{
    ParameterMap defaults;
    defaults.set<unsigned int>("Video.Width", 1024);
    defaults.set<unsigned int>("Video.Height", 768);
    defaults.set<bool>("Video.Windowed", false);
    defaults.set<bool>("Video.VSync", false);
    defaults.set<bool>("Video.UseMIPMapping", true);
    defaults.set<bool>("Audio.NoSound", false);
    defaults.set<bool>("Audio.UseHardware", false);
    defaults.set<unsigned int>("Audio.Software3DQuality", 1);
    return defaults;
}

bool asksForConfig(int argc, char** argv)
{
    // The program's own path counts too, as every other argument does.
    for (int i = 0; i < argc; ++i)
        if (std::string(argv[i]) == "-config") return true;
    return false;
}

// Runs the configuration dialog on the settings: nothing when its OK lets
// the game start, else the program's exit code. Quitting the dialog is a
// normal end; its failures end the program as the game's own would.
std::optional<int> configureOrEnd(ParameterMap& settings, const ParameterMap& defaults)
{
    switch (runConfigDialog(settings, defaults)) {
    case configAccepted:
        return std::nullopt;
    case configQuit:
        return 0;
    case configGuiFailed:
        return 2;
    default: // configEngineFailed
        return 1;
    }
}

// The game's engine options: the settings, and what the game decides
// whatever the file holds.
ParameterMap gameEngineOptions(const ParameterMap& settings)
{
    ParameterMap options = settings;
    options.set<int>("Engine.LogLevel", 2);
    options.set<unsigned int>("Engine.TickDuration", 10);
    options.set<std::string>("Video.WindowTitle", "Brimwick");
    // A machine without a sound device still plays, silent.
    options.set<bool>("Audio.NoSoundFallback", true);
    return options;
}

// The first push of the game: the loading screen, which goes on to the menu.
ParameterMap firstPushParameters()
{
    ParameterMap parameters;
    parameters.set<std::string>("Redirect.GameState", "Menu");
    return parameters;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything from here on, start-up and shut-down included, is covered:
    // a crash writes "crash.txt" and ends the program with 1.
    installCrashReport();
    // Under a file-size limit a save fails and keeps the old file, instead
    // of the signal ending the game half-way through writing it.
    letOversizedWritesFail();
    return runGame(argc, argv);
}

int runGame(int argc, char** argv)
{
    const ParameterMap defaults = engineDefaults();

    // A missing or unreadable "engine.cfg" is no error: the dialog comes
    // first. Keys that the defaults lack stay in the settings, so that the
    // dialog writes them back.
    bool configure = true;
    ParameterMap settings = defaults;
    XMLSerializationStream settingsStream(engineSettingsFile);
    ParameterMap read;
    if (settingsStream.getError() == 0 &&
        Serializer::inst().deserialize<ParameterMap>(settingsStream, read) == 0) {
        settings += read;
        configure = false;
    }
    if (asksForConfig(argc, argv)) configure = true;

    if (configure) {
        if (const std::optional<int> ended = configureOrEnd(settings, defaults)) return *ended;
    }

    auto builtEngine = std::make_unique<Engine>(gameEngineOptions(settings));
    if (videoModeFailed(*builtEngine)) {
        // A resolution that cannot be opened would fail every start: the
        // settings are treated as a damaged file, and the dialog (which then
        // opens in a window) offers one that works.
        builtEngine.reset();
        if (const std::optional<int> ended = configureOrEnd(settings, defaults)) return *ended;
        builtEngine = std::make_unique<Engine>(gameEngineOptions(settings));
    }
    if (builtEngine->getError() != 0) {
        std::cout << "Fehler beim Initialisieren der Engine" << std::endl;
        return 1;
    }
    Engine& engine = *builtEngine;
    GameConsoleLogHandler engineConsoleHandler(engine.getLogger(), Vec<4, float>(0.75f, 0.75f, 1.0f, 1.0f));

    // ODE is set up once for every level and closed at the end.
    Physics::init();

    engine.getVideo().setupMotionBlurring(true, 0.0f);

    Audio& audio = engine.getAudio();
    audio.createSoundGroup("SFX", nullptr);
    audio.setMusicSoundGroup(audio.createSoundGroup("Music", nullptr));
    audio.getMasterSoundGroup()->setVolume(0.75f);

    Logger gameLogger;
    gameLogger.setLogLevel(LogLevel::INFO);
    auto gameConsoleLogHandler = std::make_unique<ConsoleLogHandler>(gameLogger);
    GameConsoleLogHandler gameConsoleHandler(gameLogger, Vec<4, float>(0.75f, 1.0f, 0.75f, 1.0f));

    auto netManager = std::make_unique<BasicResourceManager<NeuralNet>>(engine, "NeuralNetManager");

    auto gui = std::make_unique<GUI>(engine);
    if (gui->getError() != 0) {
        gameLogger.error("Fehler bei der Initialisierung der GUI-Komponente", "Main", __LINE__);
        gui.reset();
        netManager.reset();
        gameConsoleHandler.disconnect();
        gameConsoleLogHandler.reset();
        Physics::shutDown();
        return 2;
    }

    auto options = std::make_unique<Options>(*gui, engine);

    GameContext context(&engine, &gameLogger, netManager.get(), gui.get(), options.get(), options.get());
    auto console = std::make_unique<Console>(context);
    engineConsoleHandler.setConsole(console.get());
    gameConsoleHandler.setConsole(console.get());
    ScriptManager::inst().setConsole(console.get());
    ScriptManager::inst().setGameContext(&context);

    // The game states, each registering itself by its name; GS_TestArena
    // joins after GS_Game.
    GS_Intro intro(context);
    GS_Menu menu(context);
    GS_Game game(context);
    GS_TestArena testArena(context);
    GS_Loading loading(context);
    const ParameterMap firstPush = firstPushParameters();
    ParameterMap arenaParameters;
    if (readTestArenaArguments(argc, argv, gameLogger, arenaParameters))
        engine.pushGameState("TestArena", arenaParameters);
    else
        engine.pushGameState("Loading", firstPush);

    Highscores::setLogger(&gameLogger);
    const int result = engine.run();
    Highscores::setLogger(nullptr);

    ScriptManager::inst().closeMainState();
    ScriptManager::inst().setConsole(nullptr);
    ScriptManager::inst().setGameContext(nullptr);
    engineConsoleHandler.disconnect();
    gameConsoleHandler.disconnect();
    options.reset();
    console.reset();
    gui.reset();
    netManager.reset();
    gameConsoleLogHandler.reset();
    Physics::shutDown();
    // The rest ends in reverse order of creation as runGame returns: the
    // states, the game context (its fonts), the game logger's handler and
    // logger, the engine's handler, the engine, the settings.
    return result;
}
