#pragma once

#include <deque>
#include <map>
#include <string>

#include <sigc++/signal.h>

#include "Base.h"
#include "EngineMode.h"
#include "GameStateTransition.h"
#include "Logger.h"
#include "ParameterMap.h"

class Audio;
class Clock;
class Component;
class ConsoleLogHandler;
class Font;
class GameState;
class Input;
class SoundManager;
class TextureManager;
class Video;
template <class T> class BasicResourceManager;
union SDL_Event;

// The engine object: built from a map of options, it owns the logger and the
// built-in components, keeps the registries of components and game states,
// the queued game-state stack and the simulated clock, and runs the main loop.
class Engine : public Base
{
public:
    // Slots of one signal run in the order in which they were connected.
    sigc::signal<void()> engineShutDown; // first thing the destructor does
    sigc::signal<void()> appGotFocus;    // the window got the input focus back or was restored
    sigc::signal<void()> appLostFocus;   // the window lost the input focus or was iconified
    sigc::signal<void(const SDL_Event&)> sdlEvent;
    sigc::signal<void()> frameBegin;
    sigc::signal<void()> preRender;     // before the current game state draws
    sigc::signal<void()> postRender;    // after the current game state has drawn
    sigc::signal<void()> overlayRender; // last drawing step
    sigc::signal<void()> frameEnd;      // end of a loop pass that ran ticks
    sigc::signal<void()> tick;          // once per simulation tick

    explicit Engine(const ParameterMap& options = ParameterMap());
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() override;

    // The main loop. Returns 1 when the window was closed (a quit event),
    // 0 when the game-state stack ran empty.
    int run();

    // Changes of the game-state stack are queued and performed in the next
    // tick, after the current state's update. Each returns 0 when queued,
    // 1 for an unregistered name or when nothing is left to pop.
    int pushGameState(const std::string& name, const ParameterMap& parameters);
    int popGameState(bool deactivate, bool activateNext);
    int replaceGameStates(const std::string& name, const ParameterMap& parameters);

    // The top of the stack as performed, not as queued; null when empty.
    GameState* getCurrentGameState() const;
    GameState* getGameStateByName(const std::string& name) const;
    Component* getComponentByName(const std::string& name) const;

    int registerComponent(const std::string& name, Component* component);
    int unregisterComponent(const std::string& name);
    int registerGameState(const std::string& name, GameState* state);
    int unregisterGameState(const std::string& name);

    Video& getVideo() const;
    Audio& getAudio() const;
    Input& getInput() const;
    TextureManager& getTextureManager() const;
    BasicResourceManager<Font>& getFontManager() const;
    SoundManager& getSoundManager() const;
    Logger& getLogger() { return logger; }
    const ParameterMap& getOptions() const { return options; }

    // The simulated clock, advanced by one tick duration per tick.
    unsigned int getTime() const { return time; }
    float getTimeInSeconds() const { return time * 0.001f; }
    unsigned int getTickDuration() const { return tickDuration; }
    float getTickDurationInSeconds() const { return tickDuration * 0.001f; }

    // A monotonic counter for measuring short spans, and its ticks per second.
    unsigned long long getHighResTime() const;
    unsigned long long getHighResTimerResolution() const;

    EngineMode getMode() const { return mode; }
    // Takes effect at the next loop pass.
    void setMode(EngineMode newMode) { mode = newMode; }

    // Ends the main loop as a closed window does, through SDL's event queue.
    void quit();

    // The clock that the main loop reads and waits on; null selects SDL's.
    void setClock(Clock* newClock);

private:
    void initLogger();
    void cleanUpLogger();
    void performStateTransitions();
    void drawFrame(GameState* current);

    EngineMode mode = EngineMode::NORMAL;
    Logger logger;
    ConsoleLogHandler* consoleLogHandler = nullptr;
    std::map<std::string, Component*> components;
    Video* video = nullptr;
    Audio* audio = nullptr;
    Input* input = nullptr;
    TextureManager* textureManager = nullptr;
    BasicResourceManager<Font>* fontManager = nullptr;
    SoundManager* soundManager = nullptr;
    std::deque<GameState*> gameStateStack; // the top is the last element
    std::map<std::string, GameState*> gameStates;
    std::deque<GameStateTransition> transitions; // first in, first out
    // The number of states on the stack once every queued transition is
    // performed: stack size + queued pushes - queued pops.
    int queuedDepth = 0;
    ParameterMap options;
    unsigned int tickDuration = 0;
    unsigned int time = 0;
    Clock* clock;
};
