#include "GameState.h"

#include "Engine.h"

GameState::GameState(Engine& engine, const std::string& name)
    : engine(engine), logger(engine.getLogger()), video(engine.getVideo()), name(name)
{
    engine.registerGameState(name, this);
}

GameState::~GameState()
{
    // A state refused for a duplicate name must leave the original registered.
    if (engine.getGameStateByName(name) == this) engine.unregisterGameState(name);
}

void GameState::onEnter(const ParameterMap&)
{
}

void GameState::onLeave()
{
}

void GameState::onActivate()
{
}

void GameState::onDeactivate()
{
}

void GameState::update()
{
}

void GameState::render()
{
}
