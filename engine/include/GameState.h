#pragma once

#include <string>

class Engine;
class Logger;
class ParameterMap;
class Video;

// Base of the game's screens. A state registers itself with its engine by
// name and is pushed, popped and replaced through the engine's queue; the
// game creates and deletes its states, the engine never deletes one.
class GameState
{
public:
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;
    virtual ~GameState() = 0;

    virtual void onEnter(const ParameterMap& parameters);
    virtual void onLeave();
    virtual void onActivate();
    virtual void onDeactivate();
    // Once per tick while the state is on top.
    virtual void update();
    // Once per drawn frame while the state is on top.
    virtual void render();

    Engine& getEngine() const { return engine; }
    const std::string& getName() const { return name; }

protected:
    GameState(Engine& engine, const std::string& name);

    Engine& engine;
    Logger& logger;
    Video& video;
    // The engine's Video, Audio and Input join these references once those
    // components are created by the engine.

private:
    const std::string name;
};
