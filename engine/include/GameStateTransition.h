#pragma once

#include "ParameterMap.h"

class GameState;

// One queued change of the game-state stack: a push of a state with its
// parameters, or a pop.
struct GameStateTransition
{
    GameState* state = nullptr; // the state to push; null for a pop
    bool push = false;
    bool deactivate = false;   // pop: call onDeactivate of the leaving state first
    bool activateNext = false; // pop: call onActivate of the state that comes back on top
    ParameterMap parameters;   // push: the copy handed to onEnter
};
