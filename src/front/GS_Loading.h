#pragma once

#include "BasicResourceHandle.h"
#include "GameState.h"
#include "ParameterMap.h"

class Texture;
struct GameContext;

// The game state "Loading": the logo and a waiting text, shown for a moment
// before the state named by "Redirect.GameState" is pushed with the same
// parameters. Its frame is on the screen while that state's onEnter does the
// slow work (loading a level).
//
// Parameters: "Redirect.GameState" (string), the state to go on to;
// "Redirect.Wait" (unsigned, milliseconds, 100 when absent). Every entry,
// these two included, is handed on unchanged.
class GS_Loading : public GameState
{
public:
    explicit GS_Loading(GameContext& context);
    ~GS_Loading() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    // Milliseconds counted since the last onEnter.
    unsigned int getCounter() const { return counter; }
    const ParameterMap& getParameters() const { return parameters; }

private:
    GameContext* context;
    ParameterMap parameters;
    unsigned int counter = 0;
    BasicResourceHandle<Texture> logo;
    // How many times this state lies on top of itself: a start clicked twice
    // pushes the loading screen twice before the first one has redirected.
    // The redirect takes all of them off together, so that the next state is
    // entered once and no stale loading screen comes back to redirect again
    // when that state is left.
    int copiesOnTop = 0;
};
