// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Game.h"
#include "GS_GameSubscriptions.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "Audio.h"
#include "Campaign.h"
#include "Damagable.h"
#include "Engine.h"
#include "GUI.h"
#include "GameContext.h"
#include "GuiText.h"
#include "Highscores.h"
#include "Level.h"
#include "Logger.h"
#include "Obj_Player.h"
#include "Options.h"

#include <CEGUI/CEGUI.h>

namespace {

const std::string menuWindow = "InGameMenu/Window/";
const std::string completedWindow = "LevelCompleted/Window/";

void hide(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->hide();
}

void enable(const std::string& name, bool enabled)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->setEnabled(enabled);
}

void activate(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->activate();
}

std::string firedBy(const CEGUI::EventArgs& args)
{
    const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
    return windowArgs && windowArgs->window ? GUI::getWindowName(*windowArgs->window) : std::string();
}

} // namespace

// The handlers of the in-game menu ("InGameMenu.layout") and of the level
// completion ("LevelCompleted.layout"), loaded by the constructor, are
// subscribed here, each connection kept in subscriptions.
void GS_Game::subscribeWindows()
{
    const auto subscribe = [this](const std::string& name, const CEGUI::String& event, bool menu) {
        CEGUI::Window* window = GUI::getWindow(name);
        if (!window) return;
        subscriptions->connections.push_back(window->subscribeEvent(
            event, menu ? CEGUI::Event::Subscriber(&GS_Game::onInGameMenuEvent, this)
                        : CEGUI::Event::Subscriber(&GS_Game::onLevelCompletedEvent, this)));
    };
    try {
        subscribe("InGameMenu", CEGUI::Window::EventShown, true);
        subscribe("InGameMenu/Window", CEGUI::FrameWindow::EventCloseClicked, true);
        for (const char* button : {"Continue", "Restart", "RestartFromCheckpoint", "Options", "Quit"})
            subscribe(menuWindow + button, CEGUI::PushButton::EventClicked, true);

        subscribe("LevelCompleted", CEGUI::Window::EventShown, false);
        subscribe(completedWindow + "EnterName", CEGUI::Editbox::EventTextAccepted, false);
        for (const char* button : {"EnterNameSubmit", "PlayAgain", "PlayNextLevel", "Quit"})
            subscribe(completedWindow + button, CEGUI::PushButton::EventClicked, false);
        // A typed name is shown as typed.
        if (CEGUI::Window* entry = GUI::getWindow(completedWindow + "EnterName"))
            entry->setTextParsingEnabled(false);
    } catch (const CEGUI::Exception& exception) {
        context->logger->error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(),
                               __FILE_NAME__, __LINE__);
    }
}

std::string GS_Game::getNextLevel(const std::string& campaignFile, const std::string& levelFile)
{
    // A level played on its own has no campaign to go on in.
    if (campaignFile.empty()) return std::string();
    const Campaign campaign(campaignFile);
    if (campaign.getError() != 0) return std::string();
    const std::vector<std::string>& levels = campaign.getLevels();
    const auto entry = std::find(levels.begin(), levels.end(), levelFile);
    if (entry == levels.end() || entry + 1 == levels.end()) return std::string();
    // An entry that leaves the level folder is no level to load.
    return Campaign::isReadable(*(entry + 1)) ? *(entry + 1) : std::string();
}

void GS_Game::showHighscores()
{
    const auto [players, scores] = Highscores::inst().getTableText(levelFile);
    setPlainText(GUI::getWindow(completedWindow + "HighscoresPlayers"), guiTextFromUtf8(players));
    setPlainText(GUI::getWindow(completedWindow + "HighscoresScores"), guiTextFromWindows1252(scores));
}

void GS_Game::leave()
{
    if (leaving) return;
    leaving = true;
    engine.popGameState(true, true);
}

bool GS_Game::onInGameMenuEvent(const CEGUI::EventArgs& args)
{
    const std::string name = firedBy(args);
    if (name == "InGameMenu") {
        activate("InGameMenu/Window");
        GameObject* player = level ? level->getObject("player") : nullptr;
        const bool checkpoint = level && level->getLastCheckpoint();
        enable(menuWindow + "Continue", player || checkpoint);
        enable(menuWindow + "RestartFromCheckpoint", player && checkpoint);
    } else if (name == "InGameMenu/Window" || name == menuWindow + "Continue") {
        hide("InGameMenu");
    } else if (name == menuWindow + "Restart") {
        hide("InGameMenu");
        loadLevel(levelFile);
    } else if (name == menuWindow + "RestartFromCheckpoint") {
        // The ship dies, and the respawn at the checkpoint follows.
        if (GameObject* player = level ? level->getObject("player") : nullptr) {
            if (auto* ship = dynamic_cast<Obj_Player*>(player)) ship->setShield(0);
            if (auto* damagable = dynamic_cast<Damagable*>(player)) damagable->setHealth(0);
        }
        hide("InGameMenu");
    } else if (name == menuWindow + "Options") {
        if (context->options) context->options->show();
    } else if (name == menuWindow + "Quit") {
        hide("InGameMenu");
        leave();
    } else {
        return false;
    }
    return true;
}

bool GS_Game::onLevelCompletedEvent(const CEGUI::EventArgs& args)
{
    const std::string name = firedBy(args);
    if (name == "LevelCompleted") {
        showLevelCompleted();
    } else if (name == completedWindow + "EnterName" || name == completedWindow + "EnterNameSubmit") {
        enterName();
    } else if (name == completedWindow + "PlayAgain") {
        hide("LevelCompleted");
        loadLevel(levelFile);
    } else if (name == completedWindow + "PlayNextLevel") {
        hide("LevelCompleted");
        const std::string next = getNextLevel(campaignFile, levelFile);
        // The button is disabled without a next level; should a click come
        // through anyway, the empty name would only remove the level and
        // leave a black screen, so it goes back to the menu instead.
        if (next.empty()) {
            leave();
        } else {
            levelFile = next;
            loadLevel(levelFile);
        }
    } else if (name == completedWindow + "Quit") {
        hide("LevelCompleted");
        leave();
    } else {
        return false;
    }
    return true;
}

void GS_Game::showLevelCompleted()
{
    activate("LevelCompleted/Window");

    const bool timeAttack = level && level->getType() == "TimeAttack";
    const auto result = static_cast<std::uint32_t>(level ? level->getResult() : 0);
    const std::uint32_t time = ~result;
    const std::string score =
        timeAttack ? formatTime(time) : std::to_string(static_cast<std::int32_t>(result));
    setPlainText(GUI::getWindow(completedWindow + "Score"), score);
    showHighscores();

    Highscores& store = Highscores::inst();
    store.setLevelCompleted(levelFile);
    // After the completion is stored: it may be what opens the next level.
    enable(completedWindow + "PlayNextLevel", !getNextLevel(campaignFile, levelFile).empty());
    const unsigned place = store.getRank(levelFile, result);

    CEGUI::Editbox* entry = dynamic_cast<CEGUI::Editbox*>(GUI::getWindow(completedWindow + "EnterName"));
    const bool entersTable = place < Highscores::maxEntries;
    enable(completedWindow + "EnterName", entersTable);
    enable(completedWindow + "EnterNameSubmit", entersTable);
    if (entersTable) {
        audio.playSound(place == 0 ? "data\\highscore_best.ogg" : "data\\highscore.ogg", "SFX", "Sample",
                        "2D", 1, 1);
        if (entry) {
            const CEGUI::String text = guiTextFromUtf8(nameEntryText);
            entry->setText(text);
            entry->setSelection(0, text.length());
            entry->setCaretIndex(text.length());
            entry->activate();
        }
    } else if (entry) {
        entry->setText("Das ist nicht genug!");
    }
    // A race's run replaces the stored ghost when it beats it or is the best.
    saveRunGhost(place);
}

void GS_Game::enterName()
{
    auto* entry = dynamic_cast<CEGUI::Editbox*>(GUI::getWindow(completedWindow + "EnterName"));
    // One finished run gives one entry: after it the entry is disabled, and
    // Return in a disabled box must not add a second.
    if (!entry || entry->isDisabled() || !level) return;
    // A box left empty or untouched holds no name: the player has not given
    // one yet, and the box stays open for it.
    const std::string name = utf8FromGuiText(entry->getText());
    if (name.empty() || name == namePrompt) return;

    nameEntryText = name;
    const bool saved = Highscores::inst().addEntry(
        levelFile, HighscoreEntry{name, static_cast<std::uint32_t>(level->getResult())});
    showHighscores();
    if (!saved) {
        // A full or read-only disk must not cost the record unseen.
        const std::string unsaved = "Rekord konnte nicht gespeichert werden!";
        context->logger->error(unsaved + " (" + levelFile + ")", __FILE_NAME__, __LINE__);
        if (CEGUI::Window* players = GUI::getWindow(completedWindow + "HighscoresPlayers"))
            setPlainText(players, players->getText() + guiTextFromUtf8("\n" + unsaved));
    }
    entry->setText("");
    entry->deactivate();
    entry->setEnabled(false);
    enable(completedWindow + "EnterNameSubmit", false);
}
