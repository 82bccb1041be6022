#pragma once

#include "GameState.h"

struct GameContext;

// The game state "Intro": counts the time since it became active and draws
// nothing. Nothing in the program pushes it.
class GS_Intro : public GameState
{
public:
    explicit GS_Intro(GameContext& context);
    ~GS_Intro() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    // Milliseconds counted since the last onActivate.
    unsigned int getCounter() const { return counter; }

private:
    GameContext* context;
    unsigned int counter = 0;
};
