/*
 * Copies the pointers it is given and reads the tick length from the engine, which therefore must
 * not be null. It then loads the six fonts through the engine's font manager, and the destructor
 * lets them go.
 */
#include "GameContext.h"

#include "Engine.h"

GameContext::GameContext(Engine* engine, Logger* logger, BasicResourceManager<NeuralNet>* netManager, GUI* gui,
                         Options* options, const GameSettings* settings)
    : engine(engine), logger(logger), netManager(netManager), gui(gui), options(options), settings(settings),
      tickDuration(engine->getTickDurationInSeconds())
{
    // A font that fails to load leaves its handle empty; whoever draws with
    // it tests the handle.
    BasicResourceManager<Font>& fonts = engine->getFontManager();
    textFont = fonts.get("data\\tovan.fnt");
    scoreFont = fonts.get("data\\score.fnt");
    bigFont = fonts.get("data\\big.fnt");
    lcdFont = fonts.get("data\\lcd.fnt");
    fixedFont = fonts.get("data\\fixed.fnt");
    mobileFont = fonts.get("data\\mobile.fnt");
}

GameContext::~GameContext()
{
    // Released in the reverse order of loading.
    mobileFont = BasicResourceHandle<Font>();
    fixedFont = BasicResourceHandle<Font>();
    lcdFont = BasicResourceHandle<Font>();
    bigFont = BasicResourceHandle<Font>();
    scoreFont = BasicResourceHandle<Font>();
    textFont = BasicResourceHandle<Font>();
}
