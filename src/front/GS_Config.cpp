// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Config.h"

#include <string>
#include <utility>
#include <vector>

#include "ConfigDialog.h"
#include "Engine.h"
#include "GUI.h"
#include "Logger.h"
#include "LogoBackdrop.h"
#include "Serializer.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"
#include "XMLSerializationStream.h"

#include <CEGUI/CEGUI.h>

namespace {

const char* const settingsFile = "engine.cfg";

struct Resolution
{
    unsigned int width;
    unsigned int height;
};

// In the order in which readWidgets tests the buttons.
constexpr Resolution resolutions[] = {{800, 600}, {1024, 768}, {1280, 1024}};

// The check boxes and the bool setting that each one shows.
const std::pair<const char*, const char*> checkboxes[] = {
    {"Config/Windowed", "Video.Windowed"},           {"Config/VSync", "Video.VSync"},
    {"Config/UseMIPMapping", "Video.UseMIPMapping"}, {"Config/NoSound", "Audio.NoSound"},
    {"Config/HardwareSound", "Audio.UseHardware"},
};

const char* const qualitySlider = "Config/Software3DSoundQuality";
const char* const qualityLabel = "Config/Software3DSoundQualityValue";
// The line that says the settings could not be kept.
const char* const saveErrorLabel = "Config/SaveError";

std::string radioName(unsigned int width, unsigned int height)
{
    return "Config/R" + std::to_string(width) + "x" + std::to_string(height);
}

CEGUI::ToggleButton* toggle(const std::string& name)
{
    return dynamic_cast<CEGUI::ToggleButton*>(GUI::getWindow(name));
}

CEGUI::Slider* slider()
{
    return dynamic_cast<CEGUI::Slider*>(GUI::getWindow(qualitySlider));
}

bool isChecked(const std::string& name)
{
    const CEGUI::ToggleButton* button = toggle(name);
    return button && button->isSelected();
}

void setEnabled(const std::string& name, bool enabled)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->setEnabled(enabled);
}

unsigned int truncated(float value)
{
    return value > 0 ? static_cast<unsigned int>(value) : 0u;
}

} // namespace

// The dialog's event connections, cut when the state goes, so that CEGUI
// never calls into a deleted object.
struct GS_Config::Subscriptions
{
    std::vector<CEGUI::Event::Connection> connections;
};

template <class Action> void GS_Config::guarded(Action&& action)
{
    try {
        action();
    } catch (const CEGUI::Exception& exception) {
        logger.error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(), __FILE_NAME__,
                     __LINE__);
    }
}

GS_Config::GS_Config(GUI& gui, Engine& engine, ParameterMap& settings, const ParameterMap& defaults)
    : GameState(engine, "Config"), gui(&gui), settings(&settings), defaults(defaults),
      subscriptions(std::make_unique<Subscriptions>())
{
    gui.loadLayout("Root", "Config.layout");
    guarded([this] { subscribe(); });
    logo = engine.getTextureManager().get("data\\logo.png", false, ParameterMap());
}

GS_Config::~GS_Config()
{
    for (CEGUI::Event::Connection& connection : subscriptions->connections)
        connection->disconnect();
}

void GS_Config::subscribe()
{
    const std::pair<const char*, const CEGUI::String*> events[] = {
        {"Config/NoSound", &CEGUI::ToggleButton::EventSelectStateChanged},
        {"Config/HardwareSound", &CEGUI::ToggleButton::EventSelectStateChanged},
        {qualitySlider, &CEGUI::Slider::EventValueChanged},
        {"Config/OK", &CEGUI::PushButton::EventClicked},
        {"Config/Quit", &CEGUI::PushButton::EventClicked},
        {"Config/Default", &CEGUI::PushButton::EventClicked},
    };
    for (const auto& [name, event] : events) {
        if (CEGUI::Window* window = GUI::getWindow(name))
            subscriptions->connections.push_back(
                window->subscribeEvent(*event, CEGUI::Event::Subscriber(&GS_Config::onGUIEvent, this)));
    }
}

void GS_Config::onEnter(const ParameterMap&)
{
    elapsed = 0;
    // The outcome of an earlier run (the dialog comes back when the chosen
    // mode cannot be opened) is no setting: OK would save it with the rest.
    settings->remove("Config.Result");
}

void GS_Config::onLeave()
{
}

void GS_Config::onActivate()
{
    GUI::showWindow("Config");
    updateWidgets();
}

void GS_Config::onDeactivate()
{
}

void GS_Config::update()
{
    elapsed += engine.getTickDuration();
}

void GS_Config::render()
{
    drawLogoBackdrop(video, logo, Vec3f(0.75f, 0.75f, 0.75f));
}

void GS_Config::updateWidgets()
{
    // A setting of another type (a hand-edited file) shows as its default.
    const ParameterMap shown = *settings;
    const auto width = shown.get<unsigned int>("Video.Width", defaults.get<unsigned int>("Video.Width"));
    const auto height = shown.get<unsigned int>("Video.Height", defaults.get<unsigned int>("Video.Height"));
    guarded([&] {
        // A resolution without a button of its own selects none.
        for (const Resolution& resolution : resolutions)
            if (CEGUI::ToggleButton* button = toggle(radioName(resolution.width, resolution.height)))
                button->setSelected(false);
        if (CEGUI::ToggleButton* button = toggle(radioName(width, height))) button->setSelected(true);

        for (const auto& [name, key] : checkboxes)
            if (CEGUI::ToggleButton* button = toggle(name))
                button->setSelected(shown.get<bool>(key, defaults.get<bool>(key)));

        if (CEGUI::Slider* quality = slider())
            quality->setCurrentValue(static_cast<float>(shown.get<unsigned int>(
                "Audio.Software3DQuality", defaults.get<unsigned int>("Audio.Software3DQuality"))));
    });
    // Widgets that kept their state fired nothing.
    updateSoundControls();
    showQuality();
}

void GS_Config::readWidgets()
{
    guarded([this] {
        // With none of the buttons selected (the settings held a resolution
        // of their own) the resolution stays as it was.
        for (const Resolution& resolution : resolutions) {
            if (isChecked(radioName(resolution.width, resolution.height))) {
                settings->set<unsigned int>("Video.Width", resolution.width);
                settings->set<unsigned int>("Video.Height", resolution.height);
            }
        }
        for (const auto& [name, key] : checkboxes)
            if (toggle(name)) settings->set<bool>(key, isChecked(name));
        if (const CEGUI::Slider* quality = slider())
            settings->set<unsigned int>("Audio.Software3DQuality", truncated(quality->getCurrentValue()));
    });
}

void GS_Config::updateSoundControls()
{
    guarded([] {
        const bool noSound = isChecked("Config/NoSound");
        const bool qualityEnabled = !isChecked("Config/HardwareSound") && !noSound;
        setEnabled(qualitySlider, qualityEnabled);
        setEnabled(qualityLabel, qualityEnabled);
        setEnabled("Config/HardwareSound", !noSound);
    });
}

void GS_Config::showQuality()
{
    guarded([] {
        const CEGUI::Slider* quality = slider();
        CEGUI::Window* label = GUI::getWindow(qualityLabel);
        if (quality && label) label->setText(std::to_string(truncated(quality->getCurrentValue())));
    });
}

void GS_Config::accept()
{
    readWidgets();
    XMLSerializationStream out;
    Serializer::inst().serialize<ParameterMap>(*settings, out);
    // Settings that cannot be kept (a folder that cannot be written) still
    // start the game, and the dialog comes back at the next start. The
    // player hears of it first: the dialog stays with the reason, and OK
    // once more tries again and starts the game whatever the result.
    if (out.save(settingsFile) != 0) {
        logger.error(std::string("Die Einstellungen konnten nicht in \"") + settingsFile +
                         "\" gespeichert werden",
                     __FILE_NAME__, __LINE__);
        CEGUI::Window* label = GUI::getWindow(saveErrorLabel);
        if (label && !label->isVisible()) {
            guarded([label] { label->show(); });
            return;
        }
    }
    settings->set<int>("Config.Result", configAccepted);
    engine.popGameState(true, true);
}

bool GS_Config::onGUIEvent(const CEGUI::EventArgs& args)
{
    const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
    if (!windowArgs || !windowArgs->window) return false;
    const std::string name = GUI::getWindowName(*windowArgs->window);

    if (name == "Config/NoSound" || name == "Config/HardwareSound") {
        updateSoundControls();
    } else if (name == qualitySlider) {
        showQuality();
    } else if (name == "Config/OK") {
        accept();
    } else if (name == "Config/Quit") {
        settings->set<int>("Config.Result", configQuit);
        engine.popGameState(true, true);
    } else if (name == "Config/Default") {
        *settings = defaults;
        updateWidgets();
    } else {
        return false;
    }
    return true;
}
