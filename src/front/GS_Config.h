#pragma once

#include <memory>

#include "BasicResourceHandle.h"
#include "GameState.h"
#include "ParameterMap.h"

class Engine;
class GUI;
class Texture;
namespace CEGUI {
class EventArgs;
}

// The game state "Config" of the configuration dialog ("Config.layout" below
// "Root"), which edits the engine settings kept in "engine.cfg":
//   "Video.Width", "Video.Height" (unsigned): 800 x 600, 1024 x 768 or
//       1280 x 1024, one radio button each;
//   "Video.Windowed", "Video.VSync", "Video.UseMIPMapping",
//   "Audio.NoSound", "Audio.UseHardware" (bool): check boxes;
//   "Audio.Software3DQuality" (unsigned): a slider, 0 to 2.
// It edits the caller's settings in place. OK saves every key of them as
// "engine.cfg", Quit saves nothing; either pops the state, which ends the
// dialog's main loop, and leaves the outcome in the settings as
// "Config.Result" (int: configAccepted or configQuit), which is never saved.
// A save that fails is logged as an ERROR and is still configAccepted.
class GS_Config : public GameState
{
public:
    GS_Config(GUI& gui, Engine& engine, ParameterMap& settings, const ParameterMap& defaults);
    ~GS_Config() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    // Settings -> widgets.
    void updateWidgets();
    // Widgets -> settings.
    void readWidgets();
    // The hardware-sound box and the quality slider are idle without sound;
    // the slider is idle with hardware sound too.
    void updateSoundControls();

    bool onGUIEvent(const CEGUI::EventArgs& args);

private:
    struct Subscriptions;

    // Runs a step that calls CEGUI; an exception is logged, not passed on.
    template <class Action> void guarded(Action&& action);
    void subscribe();
    void showQuality();
    void accept();

    GUI* gui;
    ParameterMap* settings;
    ParameterMap defaults;
    BasicResourceHandle<Texture> logo;
    unsigned int elapsed = 0; // milliseconds since onEnter
    std::unique_ptr<Subscriptions> subscriptions;
};
