#include "Engine.h"

#include <algorithm>
#include <cassert>

#include <SDL.h>

#include "Audio.h"
#include "BasicResourceManager.h"
#include "Component.h"
#include "ConsoleLogHandler.h"
#include "Font.h"
#include "GameState.h"
#include "HighResClock.h"
#include "Input.h"
#include "Profiler.h"
#include "SoundManager.h"
#include "TextureManager.h"
#include "Video.h"
#include "platform/SDLClock.h"

namespace {

constexpr unsigned int defaultTickDuration = 20;
// Due time beyond this many ticks is dropped, so that a long stall (loading,
// a dragged window) never makes the simulation race to catch up.
constexpr unsigned int maxTicksPerPass = 10;
constexpr unsigned int inactiveSleep = 100;
constexpr Uint8 focusStates = SDL_APPINPUTFOCUS | SDL_APPACTIVE;

} // namespace

Engine::Engine(const ParameterMap& options) : options(options), clock(&SDLClock::inst())
{
    initLogger();

    tickDuration = options.get<unsigned int>("Engine.TickDuration", defaultTickDuration);
    if (tickDuration == 0) {
        // A zero tick would never use up any due time and lock the loop.
        logger.warning("Ung\xFC"
                       "ltige Tick-Dauer 0, verwende 20 ms",
                       __FILE_NAME__, __LINE__);
        tickDuration = defaultTickDuration;
    }

    // No parachute: a crash is reported by the program, not by SDL's handler.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) != 0) {
        setError(1);
        logger.error("SDL-Initialisierung fehlgeschlagen", __FILE_NAME__, __LINE__);
        return;
    }

    // The built-in components are created here, in this order, each one
    // connecting its signal handlers as it is built, so that their slots run
    // in this order too:
    //   Video (error 2: "Initialisierung der Video-Komponente fehlgeschlagen"),
    //   Audio (error 3: "Initialisierung der Audio-Komponente fehlgeschlagen"),
    //   Input, TextureManager "TextureManager", the font manager "FontManager",
    //   SoundManager "SoundManager".
    // Video opens SDL's video subsystem, which also carries the event queue.
    video = new Video(*this);
    if (video->getError() != 0) {
        setError(2);
        logger.error("Initialisierung der Video-Komponente fehlgeschlagen", __FILE_NAME__, __LINE__);
        return;
    }

    audio = new Audio(*this);
    if (audio->getError() != 0) {
        setError(3);
        logger.error("Initialisierung der Audio-Komponente fehlgeschlagen", __FILE_NAME__, __LINE__);
        return;
    }

    input = new Input(*this);
    textureManager = new TextureManager(*this, "TextureManager");
    fontManager = new BasicResourceManager<Font>(*this, "FontManager");
    soundManager = new SoundManager(*this, "SoundManager");
    // What a data file may cost once decoded.
    textureManager->setMaxImagePixels(
        options.get<unsigned int>("Video.MaxImagePixels", TextureManager::defaultMaxImagePixels));
    textureManager->setMaxLevelPixels(
        options.get<unsigned int>("Video.MaxLevelPixels", TextureManager::defaultMaxLevelPixels));
    soundManager->setMaxSampleBytes(
        options.get<unsigned int>("Audio.MaxSampleBytes", SoundManager::defaultMaxSampleBytes));

    SDL_EnableKeyRepeat(160, 80);
    SDL_EnableUNICODE(1);

    logger.fine("Engine initalisiert", __FILE_NAME__, __LINE__);
}

Engine::~Engine()
{
    engineShutDown.emit();

    // The built-in components are deleted here, each one that exists, in
    // this order: the font manager, the texture manager, the sound manager,
    // Video, Audio, Input.
    delete fontManager;
    fontManager = nullptr;
    delete textureManager;
    textureManager = nullptr;
    delete soundManager;
    soundManager = nullptr;
    delete video;
    video = nullptr;
    delete audio;
    audio = nullptr;
    delete input;
    input = nullptr;

    SDL_Quit();
    logger.fine("Engine heruntergefahren", __FILE_NAME__, __LINE__);
    cleanUpLogger();
}

void Engine::initLogger()
{
    logger.setLogLevel(static_cast<LogLevel>(options.get<int>("Engine.LogLevel", 2)));
    consoleLogHandler = new ConsoleLogHandler(logger);
}

void Engine::cleanUpLogger()
{
    delete consoleLogHandler;
    consoleLogHandler = nullptr;
}

int Engine::run()
{
    Profiler::inst();

    unsigned int dueTime = 0;
    unsigned int tickedTime = 1; // non-zero, so that the first pass draws
    int result = 0;
    bool done = false;
    bool active = true; // whatever the window's real state

    while (!done) {
        const unsigned int passStart = clock->getTicks();
        GameState* current = getCurrentGameState();
        // A switch made during the pass, by a state or a tick receiver, acts
        // from the next pass on: one pass never mixes the two modes.
        const EngineMode passMode = mode;

        // The buffer swap of this frame happens at the frameEnd of the next
        // pass that ticks, so a frame is only drawn when the world moved on.
        if (active && tickedTime != 0 && passMode == EngineMode::NORMAL) drawFrame(current);

        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_ACTIVEEVENT && (event.active.state & focusStates)) {
                logger.finest("ActiveEvent: (Gain=" + std::to_string(event.active.gain) +
                                  ", State=" + std::to_string(event.active.state) + ")",
                              __FILE_NAME__, __LINE__);
                if (event.active.gain && !active) {
                    active = true;
                    appGotFocus.emit();
                } else if (!event.active.gain && active) {
                    active = false;
                    appLostFocus.emit();
                }
            } else if (event.type == SDL_QUIT) {
                done = true;
                result = 1;
            }
            sdlEvent.emit(event);
        }

        if (!active && passMode == EngineMode::NORMAL) {
            // Time spent in the background is not owed to the simulation.
            logger.finest("Schlafe f\xFC"
                          "r 100 ms",
                          __FILE_NAME__, __LINE__);
            clock->delay(inactiveSleep);
            continue;
        }

        if (passMode == EngineMode::FAST) dueTime = tickDuration;
        tickedTime = 0;
        while (dueTime >= tickDuration) {
            if (current) current->update();
            performStateTransitions();
            if (gameStateStack.empty()) {
                done = true;
                break;
            }
            current = gameStateStack.back();
            tick.emit();
            tickedTime += tickDuration;
            time += tickDuration;
            dueTime -= tickDuration;
        }

        if (passMode == EngineMode::NORMAL) {
            if (tickedTime != 0) frameEnd.emit();
            unsigned int elapsed = clock->getTicks() - passStart;
            if (dueTime < tickDuration) {
                // Yield the processor; the sleep is part of the pass's time.
                clock->delay(1);
                elapsed = clock->getTicks() - passStart;
            }
            dueTime = std::min(dueTime + elapsed, maxTicksPerPass * tickDuration);
        }

        // Rebuilds the statistics once per update cycle; whoever shows them
        // asks for the text again.
        Profiler::inst().getStatistics();
    }

    // Every state still on the stack leaves, from the top down; only the top
    // one is deactivated first, and none is activated on the way.
    const int remaining = queuedDepth;
    for (int i = 0; i < remaining; ++i)
        popGameState(i == 0, false);
    performStateTransitions();
    return result;
}

void Engine::drawFrame(GameState* current)
{
    frameBegin.emit();
    preRender.emit();
    if (current) current->render();
    postRender.emit();
    overlayRender.emit();
}

int Engine::pushGameState(const std::string& name, const ParameterMap& parameters)
{
    GameState* state = getGameStateByName(name);
    if (!state) return 1;
    transitions.push_back({state, true, false, false, parameters});
    ++queuedDepth;
    return 0;
}

int Engine::popGameState(bool deactivate, bool activateNext)
{
    if (queuedDepth == 0) return 1;
    transitions.push_back({nullptr, false, deactivate, activateNext, ParameterMap()});
    --queuedDepth;
    return 0;
}

int Engine::replaceGameStates(const std::string& name, const ParameterMap& parameters)
{
    if (!getGameStateByName(name)) return 1;
    const int remaining = queuedDepth;
    for (int i = 0; i < remaining; ++i)
        popGameState(i == 0, false);
    return pushGameState(name, parameters);
}

void Engine::performStateTransitions()
{
    // Hooks may queue further transitions; they are performed in this same
    // call, after the ones queued before them.
    while (!transitions.empty()) {
        const GameStateTransition transition = std::move(transitions.front());
        transitions.pop_front();

        if (transition.push) {
            if (!gameStateStack.empty()) gameStateStack.back()->onDeactivate();
            transition.state->onEnter(transition.parameters);
            transition.state->onActivate();
            gameStateStack.push_back(transition.state);
        } else if (!gameStateStack.empty()) {
            GameState* leaving = gameStateStack.back();
            if (transition.deactivate) leaving->onDeactivate();
            leaving->onLeave();
            gameStateStack.pop_back();
            if (transition.activateNext && !gameStateStack.empty()) gameStateStack.back()->onActivate();
        }
    }
}

GameState* Engine::getCurrentGameState() const
{
    return gameStateStack.empty() ? nullptr : gameStateStack.back();
}

GameState* Engine::getGameStateByName(const std::string& name) const
{
    const auto found = gameStates.find(name);
    return found == gameStates.end() ? nullptr : found->second;
}

Component* Engine::getComponentByName(const std::string& name) const
{
    const auto found = components.find(name);
    return found == components.end() ? nullptr : found->second;
}

int Engine::registerComponent(const std::string& name, Component* component)
{
    if (getComponentByName(name)) {
        logger.error("Komponente " + name + " ist bereits registriert", __FILE_NAME__, __LINE__);
        return 1;
    }
    components[name] = component;
    logger.fine("Komponente " + name + " wurde registriert", __FILE_NAME__, __LINE__);
    return 0;
}

int Engine::unregisterComponent(const std::string& name)
{
    if (components.erase(name) == 0) return 1;
    logger.fine("Komponente " + name + " wurde entfernt", __FILE_NAME__, __LINE__);
    return 0;
}

int Engine::registerGameState(const std::string& name, GameState* state)
{
    if (getGameStateByName(name)) {
        logger.error("Spielzustand " + name + " ist bereits registriert", __FILE_NAME__, __LINE__);
        return 1;
    }
    gameStates[name] = state;
    logger.fine("Spielzustand " + name + " wurde registriert", __FILE_NAME__, __LINE__);
    return 0;
}

int Engine::unregisterGameState(const std::string& name)
{
    if (gameStates.erase(name) == 0) return 1;
    logger.fine("Spielzustand " + name + " wurde entfernt", __FILE_NAME__, __LINE__);
    return 0;
}

// The built-in components exist once the engine has built them; asking for
// one before is a programming error.
Video& Engine::getVideo() const
{
    assert(video);
    return *video;
}

Audio& Engine::getAudio() const
{
    assert(audio);
    return *audio;
}

Input& Engine::getInput() const
{
    assert(input);
    return *input;
}

TextureManager& Engine::getTextureManager() const
{
    assert(textureManager);
    return *textureManager;
}

BasicResourceManager<Font>& Engine::getFontManager() const
{
    assert(fontManager);
    return *fontManager;
}

SoundManager& Engine::getSoundManager() const
{
    assert(soundManager);
    return *soundManager;
}

// The same monotonic clock that the profiler times with, so that readings of
// both can be compared.
unsigned long long Engine::getHighResTime() const
{
    return HighResClock::monotonic().getTicks();
}

unsigned long long Engine::getHighResTimerResolution() const
{
    return HighResClock::monotonic().getTicksPerSecond();
}

void Engine::quit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void Engine::setClock(Clock* newClock)
{
    clock = newClock ? newClock : &SDLClock::inst();
}
