#pragma once

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Font.h"
#include "LevelLimits.h"

class Engine;
class GameSettings;
class GUI;
class Logger;
class NeuralNet;
class Options;

// What the game world, the states and the console share: built once at
// start-up, after the options, and handed around by pointer. It owns only its
// fonts.
struct GameContext
{
    GameContext(Engine* engine, Logger* logger, BasicResourceManager<NeuralNet>* netManager, GUI* gui,
                Options* options, const GameSettings* settings = nullptr);
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;
    ~GameContext();

    Engine* engine;
    Logger* logger;
    BasicResourceManager<NeuralNet>* netManager;
    GUI* gui;
    Options* options;
    // What the level reads of the options; none: the defaults.
    const GameSettings* settings;
    // The engine's tick length, read once when the context is built.
    float tickDuration;
    // What one level may hold; every level reads it while it runs.
    LevelLimits limits;

    BasicResourceHandle<Font> textFont;   // "data\tovan.fnt", the default
    BasicResourceHandle<Font> scoreFont;  // "data\score.fnt", floating score texts
    BasicResourceHandle<Font> bigFont;    // "data\big.fnt"
    BasicResourceHandle<Font> lcdFont;    // "data\lcd.fnt"
    BasicResourceHandle<Font> fixedFont;  // "data\fixed.fnt"
    BasicResourceHandle<Font> mobileFont; // "data\mobile.fnt", phone messages
};
