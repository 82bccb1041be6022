#pragma once

#include <memory>

#include "GameSettings.h"
#include "ParameterMap.h"

class Engine;
class GUI;
namespace CEGUI {
class EventArgs;
}

// The player's game settings, kept in "game.cfg", and the options dialog
// ("Options.layout" below "Root") that edits them:
//   "MasterVolume", "SFXVolume", "MusicVolume" (float): the volumes of the
//       sound groups "Master", "SFX" and "Music";
//   "ShadowQuality" (unsigned): shadow passes of the level;
//   "ParticleRate" (float): the share of particles that are spawned;
//   "MotionBlurring" (bool).
// Every change in the dialog takes effect at once; OK saves, Cancel (or
// closing the window) restores the settings from when the dialog opened,
// Default brings back the built-in values.
//
// The sound groups "SFX" and "Music" must exist before the options do.
class Options : public GameSettings
{
public:
    Options(GUI& gui, Engine& engine);
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() override;

    const ParameterMap& getParameters() const { return current; }
    float getParticleRate() const override { return current.get<float>("ParticleRate", 1.0f); }
    unsigned getShadowQuality() const override { return current.get<unsigned int>("ShadowQuality", 0); }

    // Opens the dialog.
    void show();
    // Closes the dialog and puts back the settings from when it opened.
    void cancel();

    // Shows the current settings in the widgets.
    void updateWidgets();
    // Takes the current settings from the widgets.
    void readWidgets();
    void applyVolumes();

    bool onGUIEvent(const CEGUI::EventArgs& args);

private:
    struct Subscriptions;

    // Runs a step that calls CEGUI; an exception is logged, not passed on.
    template <class Action> void guarded(Action&& action);
    void subscribe();
    // False when game.cfg could not be written.
    bool save();
    void showValueLabels();

    Engine* engine;
    GUI* gui;
    ParameterMap current;
    ParameterMap defaults;
    ParameterMap backup;
    std::unique_ptr<Subscriptions> subscriptions;
};
