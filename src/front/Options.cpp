// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "Options.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Audio.h"
#include "Engine.h"
#include "GUI.h"
#include "Logger.h"
#include "Serializer.h"
#include "SoundGroup.h"
#include "XMLSerializationStream.h"

#include <CEGUI/CEGUI.h>

namespace {

const char* const settingsFile = "game.cfg";

// The sliders in the order in which the dialog shows them; each is named
// after the setting it edits.
const char* const sliderKeys[] = {"MasterVolume", "SFXVolume", "MusicVolume", "ShadowQuality",
                                  "ParticleRate"};
const char* const checkboxKey = "MotionBlurring";

std::string widgetName(const std::string& key)
{
    return "Options/Window/" + key;
}

CEGUI::Slider* slider(const std::string& key)
{
    return dynamic_cast<CEGUI::Slider*>(GUI::getWindow(widgetName(key)));
}

CEGUI::ToggleButton* checkbox(const std::string& key)
{
    return dynamic_cast<CEGUI::ToggleButton*>(GUI::getWindow(widgetName(key)));
}

void setText(const std::string& name, const std::string& text)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->setText(text);
}

void hide(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->hide();
}

// The line in the dialog that says the settings could not be kept.
const char* const saveErrorLabel = "Options/Window/SaveError";

bool isShown(const std::string& name)
{
    const CEGUI::Window* window = GUI::getWindow(name);
    return window && window->isVisible();
}

bool isSettingWidget(const std::string& name)
{
    for (const char* key : sliderKeys)
        if (name == widgetName(key)) return true;
    return name == widgetName(checkboxKey);
}

// Whether the map holds a T under the name: a value of another type, or
// none, yields whichever default is asked for.
template <class T> bool holds(const ParameterMap& map, const std::string& name, const T& a, const T& b)
{
    return map.get<T>(name, a) == map.get<T>(name, b);
}

} // namespace

// The dialog's event connections, cut when the options go, so that CEGUI
// never calls into a deleted object.
struct Options::Subscriptions
{
    std::vector<CEGUI::Event::Connection> connections;
};

template <class Action> void Options::guarded(Action&& action)
{
    try {
        action();
    } catch (const CEGUI::Exception& exception) {
        engine->getLogger().error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(),
                                  __FILE_NAME__, __LINE__);
    }
}

Options::Options(GUI& gui, Engine& engine)
    : engine(&engine), gui(&gui), subscriptions(std::make_unique<Subscriptions>())
{
    gui.loadLayout("Root", "Options.layout");
    guarded([this] { subscribe(); });

    defaults.set<float>("MasterVolume", 0.75f);
    defaults.set<float>("SFXVolume", 1.0f);
    defaults.set<float>("MusicVolume", 1.0f);
    defaults.set<unsigned int>("ShadowQuality", 3);
    defaults.set<float>("ParticleRate", 1.0f);
    defaults.set<bool>("MotionBlurring", true);
    current = defaults;

    XMLSerializationStream in(settingsFile);
    ParameterMap read;
    if (in.getError() == 0 && Serializer::inst().deserialize<ParameterMap>(in, read) == 0) current += read;
    // Everyone reads these with one type; a hand-edited value of another
    // type would read as 0 (silence, no shadows, no particles).
    for (const char* key : {"MasterVolume", "SFXVolume", "MusicVolume", "ParticleRate"})
        if (!holds<float>(current, key, 0.0f, 1.0f)) current.set<float>(key, defaults.get<float>(key));
    if (!holds<unsigned int>(current, "ShadowQuality", 0, 1))
        current.set<unsigned int>("ShadowQuality", defaults.get<unsigned int>("ShadowQuality"));
    if (!holds<bool>(current, checkboxKey, false, true))
        current.set<bool>(checkboxKey, defaults.get<bool>(checkboxKey));

    // Cancelling a dialog that was never shown keeps what there is.
    backup = current;
    applyVolumes();
}

Options::~Options()
{
    for (CEGUI::Event::Connection& connection : subscriptions->connections)
        connection->disconnect();
}

void Options::subscribe()
{
    const std::pair<std::string, const CEGUI::String*> events[] = {
        {"Options", &CEGUI::Window::EventShown},
        {"Options/Window", &CEGUI::FrameWindow::EventCloseClicked},
        {widgetName("MasterVolume"), &CEGUI::Slider::EventValueChanged},
        {widgetName("SFXVolume"), &CEGUI::Slider::EventValueChanged},
        {widgetName("MusicVolume"), &CEGUI::Slider::EventValueChanged},
        {widgetName("ShadowQuality"), &CEGUI::Slider::EventValueChanged},
        {widgetName("ParticleRate"), &CEGUI::Slider::EventValueChanged},
        {widgetName(checkboxKey), &CEGUI::ToggleButton::EventSelectStateChanged},
        {widgetName("OK"), &CEGUI::PushButton::EventClicked},
        {widgetName("Cancel"), &CEGUI::PushButton::EventClicked},
        {widgetName("Default"), &CEGUI::PushButton::EventClicked},
    };
    for (const auto& [name, event] : events) {
        if (CEGUI::Window* window = GUI::getWindow(name))
            subscriptions->connections.push_back(
                window->subscribeEvent(*event, CEGUI::Event::Subscriber(&Options::onGUIEvent, this)));
    }
}

void Options::show()
{
    // Showing the open dialog again keeps the first backup, so Cancel still
    // returns to the settings from before the dialog was opened.
    CEGUI::Window* dialog = GUI::getWindow("Options");
    if (!(dialog && dialog->isVisible())) backup = current;
    guarded([this] {
        hide(saveErrorLabel);
        GUI::showWindow("Options");
        updateWidgets();
    });
}

void Options::cancel()
{
    guarded([] { hide("Options"); });
    current = backup;
    applyVolumes();
}

void Options::updateWidgets()
{
    // Each widget that changes reads all widgets back into the current
    // settings, half of them not yet set; so the values come from a copy.
    const ParameterMap shown = current;
    guarded([&shown] {
        for (const char* key : sliderKeys) {
            if (CEGUI::Slider* widget = slider(key))
                widget->setCurrentValue(key == std::string("ShadowQuality")
                                            ? static_cast<float>(shown.get<unsigned int>(key))
                                            : shown.get<float>(key));
        }
        if (CEGUI::ToggleButton* widget = checkbox(checkboxKey))
            widget->setSelected(shown.get<bool>(checkboxKey));
    });
    // Widgets that kept their value fired nothing: their labels may still
    // show the layout's text, and a slider may have clamped a value from the
    // file without telling.
    readWidgets();
    applyVolumes();
    showValueLabels();
}

void Options::readWidgets()
{
    guarded([this] {
        for (const char* key : sliderKeys) {
            const CEGUI::Slider* widget = slider(key);
            if (!widget) continue;
            const float value = widget->getCurrentValue();
            if (key == std::string("ShadowQuality"))
                current.set<unsigned int>(key, value > 0 ? static_cast<unsigned int>(value) : 0u);
            else
                current.set<float>(key, value);
        }
        if (const CEGUI::ToggleButton* widget = checkbox(checkboxKey))
            current.set<bool>(checkboxKey, widget->isSelected());
    });
}

void Options::applyVolumes()
{
    Audio& audio = engine->getAudio();
    const std::pair<SoundGroup*, const char*> volumes[] = {
        {audio.getMasterSoundGroup(), "MasterVolume"},
        {audio.getSoundGroupByName("SFX"), "SFXVolume"},
        {audio.getSoundGroupByName("Music"), "MusicVolume"},
    };
    for (const auto& [group, key] : volumes)
        if (group) group->setVolume(current.get<float>(key));
}

void Options::showValueLabels()
{
    guarded([this] {
        setText(widgetName("ShadowQualityValue"), std::to_string(current.get<unsigned int>("ShadowQuality")));
        char rate[32];
        std::snprintf(rate, sizeof rate, "%3.1f", current.get<float>("ParticleRate"));
        setText(widgetName("ParticleRateValue"), rate);
    });
}

bool Options::save()
{
    XMLSerializationStream out;
    Serializer::inst().serialize<ParameterMap>(current, out);
    if (out.save(settingsFile) == 0) return true;
    engine->getLogger().warning(std::string("Optionen konnten nicht in \"") + settingsFile +
                                    "\" gespeichert werden",
                                __FILE_NAME__, __LINE__);
    return false;
}

bool Options::onGUIEvent(const CEGUI::EventArgs& args)
{
    const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
    if (!windowArgs || !windowArgs->window) return false;
    const std::string name = GUI::getWindowName(*windowArgs->window);

    bool handled = true;
    guarded([&] {
        if (name == "Options") {
            if (CEGUI::Window* frame = GUI::getWindow("Options/Window")) frame->activate();
        } else if (name == "Options/Window" || name == widgetName("Cancel")) {
            cancel();
        } else if (name == widgetName("OK")) {
            // The settings stay in force either way. A save that fails is
            // said in the dialog, which stays open; OK once more tries again
            // and closes it whatever the result.
            if (save() || isShown(saveErrorLabel)) {
                hide(saveErrorLabel);
                hide("Options");
            } else {
                if (CEGUI::Window* label = GUI::getWindow(saveErrorLabel)) label->show();
            }
        } else if (name == widgetName("Default")) {
            current = defaults;
            updateWidgets(); // applies the volumes too
        } else if (isSettingWidget(name)) {
            readWidgets();
            applyVolumes();
            showValueLabels();
        } else {
            handled = false;
        }
    });
    return handled;
}
