// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Menu.h"

#include <cmath>
#include <cstdio>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Audio.h"
#include "Campaign.h"
#include "Engine.h"
#include "GS_Game.h"
#include "GUI.h"
#include "GameContext.h"
#include "GuiText.h"
#include "Highscores.h"
#include "Level.h"
#include "Logger.h"
#include "Options.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <CEGUI/CEGUI.h>

namespace {

const std::string levelDirectory = "data\\levels\\";

const char* const lockedDescription = "Dieser Level ist noch nicht freigeschaltet. Du musst zun\xE4"
                                      "chst die anderen schaffen!";

const std::string selection = "LevelSelection/Window/";
// The question before a level's records and ghost go.
const std::string confirmReset = "LevelSelection/ConfirmReset";

CEGUI::Combobox* campaignList()
{
    return dynamic_cast<CEGUI::Combobox*>(GUI::getWindow(selection + "CampaignList"));
}

CEGUI::Listbox* levelList()
{
    return dynamic_cast<CEGUI::Listbox*>(GUI::getWindow(selection + "LevelList"));
}

const MyItem* selectedCampaign()
{
    CEGUI::Combobox* list = campaignList();
    return list ? dynamic_cast<const MyItem*>(list->getSelectedItem()) : nullptr;
}

const MyItem* selectedLevel()
{
    CEGUI::Listbox* list = levelList();
    return list ? dynamic_cast<const MyItem*>(list->getFirstSelectedItem()) : nullptr;
}

void setDetail(const std::string& name, const CEGUI::String& text)
{
    setPlainText(GUI::getWindow(selection + name), text);
}

void hide(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->hide();
}

// What the selection shows of a level's texts. A name runs to a line of the
// list and a description to a few screens at most; texts of megabytes (a
// stranger's file) are cut there, rather than laid out whole by the GUI and
// kept by every row that names the level.
constexpr std::size_t maxNameBytes = 256;
constexpr std::size_t maxDescriptionBytes = 16384;

// The list lays out all its rows again for each row added: a campaign of
// tens of thousands of rows (one level named in as many ways) would take
// hours to show. Campaigns list some dozens of levels.
constexpr std::size_t maxLevelRows = 500;

// The row of a level: its name, " (TA)" after a race's.
std::string levelRowText(const Level::Info& info)
{
    if (info.name.empty()) return "";
    const std::string name = info.name.substr(0, maxNameBytes);
    return info.type == "TimeAttack" ? name + " (TA)" : name;
}

bool isVisible(const std::string& name)
{
    CEGUI::Window* window = GUI::getWindow(name);
    return window && window->isVisible();
}

void activate(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->activate();
}

} // namespace

MyItem::MyItem(bool locked, const std::string& text, const std::string& data, bool completed)
    : CEGUI::ListboxTextItem(guiTextFromWindows1252(text), 0, nullptr, false, true), data(data),
      locked(locked), completed(completed)
{
    // A level or campaign name is a name, not markup.
    setTextParsingEnabled(false);
    setSelectionColours(CEGUI::Colour(1, 1, 1, 1));
    setSelectionBrushImage("BWLook/ListboxSelection");
    setDisabled(locked);
    if (locked)
        setTextColours(CEGUI::Colour(0.75f, 0.5f, 0.5f, 1));
    else if (completed)
        setTextColours(CEGUI::Colour(0.25f, 0.65f, 0.25f, 1));
    else
        setTextColours(CEGUI::Colour(0, 0, 0, 1));
}

MyItem::~MyItem() = default;

// The layouts' event connections, cut when the menu goes, so that CEGUI
// never calls into a deleted object.
struct GS_Menu::Subscriptions
{
    std::vector<CEGUI::Event::Connection> connections;
};

template <class Action> void GS_Menu::guarded(Action&& action)
{
    try {
        action();
    } catch (const CEGUI::Exception& exception) {
        context->logger->error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(),
                               __FILE_NAME__, __LINE__);
    }
}

GS_Menu::GS_Menu(GameContext& context)
    : GameState(*context.engine, "Menu"), context(&context), subscriptions(std::make_unique<Subscriptions>())
{
    if (!context.gui) return;
    guarded([this] {
        this->context->gui->loadLayout("MainMenuRoot", "MainMenu.layout");
        subscribe("MainMenu/StartGame", CEGUI::PushButton::EventClicked, true);
        subscribe("MainMenu/Options", CEGUI::PushButton::EventClicked, true);
        subscribe("MainMenu/Quit", CEGUI::PushButton::EventClicked, true);

        this->context->gui->loadLayout("MainMenuRoot", "LevelSelection.layout");
        subscribe("LevelSelection", CEGUI::Window::EventShown, false);
        subscribe("LevelSelection/Window", CEGUI::FrameWindow::EventCloseClicked, false);
        subscribe(selection + "CampaignList", CEGUI::Combobox::EventListSelectionChanged, false);
        subscribe(selection + "LevelList", CEGUI::Listbox::EventSelectionChanged, false);
        for (const char* button : {"ResetLevelHighscores", "Play", "Quit"})
            subscribe(selection + button, CEGUI::PushButton::EventClicked, false);
        subscribe(confirmReset, CEGUI::FrameWindow::EventCloseClicked, false);
        for (const char* button : {"/Yes", "/No"})
            subscribe(confirmReset + button, CEGUI::PushButton::EventClicked, false);
        // The campaign shown in the closed list is a name, not markup.
        if (CEGUI::Window* list = GUI::getWindow(selection + "CampaignList"))
            list->setTextParsingEnabled(false);
    });
}

GS_Menu::~GS_Menu()
{
    for (CEGUI::Event::Connection& connection : subscriptions->connections)
        connection->disconnect();
}

void GS_Menu::subscribe(const std::string& name, const CEGUI::String& event, bool mainMenu)
{
    CEGUI::Window* window = GUI::getWindow(name);
    if (!window) return;
    subscriptions->connections.push_back(window->subscribeEvent(
        event, mainMenu ? CEGUI::Event::Subscriber(&GS_Menu::onMainMenuEvent, this)
                        : CEGUI::Event::Subscriber(&GS_Menu::onLevelSelectionEvent, this)));
}

void GS_Menu::onEnter(const ParameterMap&)
{
    context->logger->fine("GS_Menu::onEnter", __FILE_NAME__, __LINE__);
    ParameterMap noMipMaps;
    noMipMaps.set<bool>("UseMIPMapping", false);
    backgrounds.clear();
    for (int n = 1; n <= 3; ++n)
        backgrounds.push_back(
            engine.getTextureManager().get("data\\mainmenu" + std::to_string(n) + ".jpg", false, noMipMaps));
    logo = engine.getTextureManager().get("data\\logo.png", false, ParameterMap());
    paper = engine.getTextureManager().get("data\\paper1.png", false, ParameterMap());
}

void GS_Menu::onLeave()
{
    context->logger->fine("GS_Menu::onLeave", __FILE_NAME__, __LINE__);
}

void GS_Menu::onActivate()
{
    context->logger->fine("GS_Menu::onActivate", __FILE_NAME__, __LINE__);
    playQueued = false;
    guarded([this] {
        GUI::showWindow("MainMenuRoot");
        GUI::showWindow("MainMenu");
        // Marks and unlocks earned while playing show at once, on the row
        // that was chosen.
        if (isVisible("LevelSelection")) activate("LevelSelection/Window");
        fillLevelList(true);
    });
    slideOffset = -4;
    audio.playMusic("data\\mainmenu.ogg", false, 1, 1);
}

void GS_Menu::onDeactivate()
{
    context->logger->fine("GS_Menu::onDeactivate", __FILE_NAME__, __LINE__);
    guarded([] { hide("MainMenuRoot"); });
}

void GS_Menu::update()
{
    const float k = 8 * engine.getTickDurationInSeconds();
    slideOffset = k >= 1 ? 0 : slideOffset * (1 - k);
}

void GS_Menu::render()
{
    video.clear(Vec3f(0.0f, 0.0f, 0.0f));
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);

    // The three pictures cross-fade slowly, with a faint drift of colour.
    const float x = engine.getTimeInSeconds() * 0.25f;
    const Vec4f tint(1 + 0.1f * std::sin(x), 1 + 0.1f * std::sin(1.3f * x), 1 + 0.1f * std::sin(1.7f * x), 0);
    for (std::size_t i = 0; i < backgrounds.size(); ++i) {
        video.setTexture(backgrounds[i]);
        Vec4f colour = tint;
        colour[3] = (std::cos(x + static_cast<float>(i)) + 1) / 2;
        video.drawFullScreenQuad(colour, Vec2i(0, 0), Vec2i(1024, 768));
    }

    video.resetCamera();
    video.setupProjection(Vec2f(-1.0f, -1.0f), Vec2f(1.0f, 1.0f));

    // The paper over the right half, fading out toward the centre.
    video.setTexture(paper);
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glRotatef(15.0f, 0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glTexCoord2f(384.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(384.0f, 640.0f);
    glVertex2f(1.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 640.0f);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, -1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    // The band slides in from the right, the logo from the left.
    video.setTexture(BasicResourceHandle<Texture>());
    glColor4f(0.0f, 0.0f, 0.0f, 0.25f);
    glBegin(GL_QUADS);
    glVertex2f(-1.0f - slideOffset, -0.5f);
    glVertex2f(1.0f - slideOffset, -0.5f);
    glVertex2f(1.0f - slideOffset, 0.5f);
    glVertex2f(-1.0f - slideOffset, 0.5f);
    glEnd();

    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
    video.setTexture(logo);
    glColor4f(1.0f, 1.0f, 1.0f, 0.75f);
    glPushMatrix();
    glTranslatef(slideOffset, 0.0f, 0.0f);
    video.drawSprite(Vec2i(0, 0), Vec2i(1024, 512), Vec2f(2.0f, 1.0f));
    glPopMatrix();
}

bool GS_Menu::onMainMenuEvent(const CEGUI::EventArgs& args)
{
    const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
    if (!windowArgs || !windowArgs->window) return false;
    const std::string name = GUI::getWindowName(*windowArgs->window);
    if (name == "MainMenu/StartGame") {
        GUI::showWindow("LevelSelection");
    } else if (name == "MainMenu/Options") {
        if (context->options) context->options->show();
    } else if (name == "MainMenu/Quit") {
        engine.popGameState(true, true);
    } else {
        return false;
    }
    return true;
}

bool GS_Menu::onLevelSelectionEvent(const CEGUI::EventArgs& args)
{
    const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
    if (!windowArgs || !windowArgs->window) return false;
    const std::string name = GUI::getWindowName(*windowArgs->window);
    if (name == "LevelSelection") {
        closeResetQuestion();
        activate("LevelSelection/Window");
        fillCampaignList();
    } else if (name == selection + "CampaignList") {
        fillLevelList(false);
    } else if (name == selection + "LevelList") {
        showLevelDetails();
    } else if (name == selection + "ResetLevelHighscores") {
        askResetLevelHighscores();
    } else if (name == confirmReset + "/Yes") {
        closeResetQuestion();
        resetLevelHighscores();
        showLevelDetails();
    } else if (name == confirmReset + "/No" || name == confirmReset) {
        closeResetQuestion();
    } else if (name == "LevelSelection/Window" || name == selection + "Quit") {
        closeResetQuestion();
        hide("LevelSelection");
    } else if (name == selection + "Play") {
        play();
    } else {
        return false;
    }
    return true;
}

void GS_Menu::play()
{
    const MyItem* level = selectedLevel();
    const MyItem* campaign = selectedCampaign();
    if (!level || !campaign || level->isLocked() || playQueued) return;
    ParameterMap parameters;
    parameters.set<std::string>("Level", level->getData());
    parameters.set<std::string>("Campaign", campaign->getData());
    parameters.set<std::string>("Redirect.GameState", "Game");
    playQueued = engine.pushGameState("Loading", parameters) == 0;
}

void GS_Menu::fillCampaignList()
{
    CEGUI::Combobox* list = campaignList();
    if (!list) return;
    list->resetList();
    for (const std::string& file : listFiles(levelDirectory + "*.campaign")) {
        const Campaign campaign(file, context->logger);
        // Without a name the row would have no height, and the mouse could
        // never choose it again.
        const std::string& name = campaign.getName().empty() ? file : campaign.getName();
        if (campaign.getError() == 0) list->addItem(new MyItem(false, name, file, false));
    }
    if (list->getItemCount() > 0) {
        // The selection's event fills the level list.
        list->setItemSelectState(static_cast<std::size_t>(0), true);
        list->setText(list->getListboxItemFromIndex(0)->getText());
    } else {
        fillLevelList(false);
    }
}

void GS_Menu::fillLevelList(bool keepSelection)
{
    CEGUI::Listbox* list = levelList();
    if (!list) return;
    bool remembered = false;
    std::size_t index = 0;
    if (const CEGUI::ListboxItem* item = list->getFirstSelectedItem()) {
        remembered = true;
        index = list->getItemIndex(item);
    }
    list->resetList();

    const MyItem* row = selectedCampaign();
    if (!row) {
        if (CEGUI::Combobox* campaigns = campaignList()) campaigns->setText("");
    } else {
        // Its faults were reported when the list of campaigns was built.
        const Campaign campaign(row->getData());
        if (campaign.getError() == 0) addLevelRows(*list, campaign);
    }

    if (list->getItemCount() > 0) {
        const std::size_t chosen = keepSelection && remembered && index < list->getItemCount() ? index : 0;
        // Silently: the details are shown once below, not a second time by
        // the selection's event (each time reading the level file again).
        const bool muted = list->isMuted();
        list->setMutedState(true);
        list->setItemSelectState(chosen, true);
        list->setMutedState(muted);
        list->ensureItemIsVisible(chosen);
    }
    showLevelDetails();
}

// One pass over the campaign's entries, however long the list: each level
// file is read once for its mark and once for its name, however often and
// however differently the campaign names it (".\\a.level", "./a.level", a
// link to it) and however many levels are locked. A row keeps its text and
// nothing else of the file: the description is read for the chosen row only.
void GS_Menu::addLevelRows(CEGUI::Listbox& list, const Campaign& campaign)
{
    struct LevelFile
    {
        std::string text; // empty: no row
        bool completed = false;
    };
    const std::vector<std::string>& files = campaign.getLevels();
    std::unordered_map<std::string, const LevelFile*> bySpelling;
    std::unordered_map<std::string, LevelFile> byFile;
    const LevelFile unreadable;
    std::vector<const LevelFile*> entries;
    entries.reserve(files.size());
    const DataFolder data;
    unsigned numCompleted = 0;
    for (const std::string& file : files) {
        auto [spelled, isNew] = bySpelling.try_emplace(file, &unreadable);
        if (isNew && Campaign::isReadable(file, data)) {
            auto [known, isNewFile] = byFile.try_emplace(fileIdentity(levelDirectory + file));
            if (isNewFile) {
                const Level::Info info = Level::readLevelInfo(file);
                known->second.text = levelRowText(info);
                known->second.completed = Highscores::inst().isLevelCompleted(file);
            }
            spelled->second = &known->second;
        }
        if (isNew && spelled->second->text.empty())
            context->logger->error("Level " + file + " ist nicht lesbar oder ohne Namen und wird ausgelassen",
                                   __FILE_NAME__, __LINE__);
        numCompleted += spelled->second->completed ? 1 : 0;
        entries.push_back(spelled->second);
    }

    const std::vector<bool> unlocked = campaign.getUnlockedEntries(numCompleted);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (entries[i]->text.empty()) continue;
        if (shown++ == maxLevelRows) {
            context->logger->error(campaign.getFilename() + " nennt mehr als " +
                                       std::to_string(maxLevelRows) +
                                       " Level; nur die ersten werden gelistet",
                                   __FILE_NAME__, __LINE__);
            break;
        }
        list.addItem(new MyItem(!unlocked[i], entries[i]->text, files[i], entries[i]->completed));
    }
}

void GS_Menu::showLevelDetails()
{
    for (const char* name :
         {"LevelName", "LevelDescription", "LevelHighscoresPlayers", "LevelHighscoresScores"})
        setDetail(name, "");

    const MyItem* row = selectedLevel();
    if (row) {
        const auto [players, scores] = Highscores::inst().getTableText(row->getData());
        setDetail("LevelHighscoresPlayers", guiTextFromUtf8(players));
        setDetail("LevelHighscoresScores", guiTextFromWindows1252(scores));
        if (row->isLocked()) {
            setDetail("LevelName", "???");
            setDetail("LevelDescription", guiTextFromWindows1252(lockedDescription));
        } else {
            const Level::Info info = Level::readLevelInfo(row->getData());
            setDetail("LevelName", guiTextFromWindows1252(info.name.substr(0, maxNameBytes)));
            setDetail("LevelDescription",
                      guiTextFromWindows1252(info.description.substr(0, maxDescriptionBytes)));
        }
    }
    if (CEGUI::Window* button = GUI::getWindow(selection + "Play"))
        button->setEnabled(row && !row->isLocked());
}

void GS_Menu::askResetLevelHighscores()
{
    const MyItem* row = selectedLevel();
    CEGUI::Window* question = GUI::getWindow(confirmReset);
    if (!row || !question) return;
    guarded([&] {
        setPlainText(GUI::getWindow(confirmReset + "/Question"),
                     guiTextFromWindows1252("Die Rekorde und den Geist von \"") + row->getText() +
                         guiTextFromWindows1252("\" l\xF6"
                                                "schen?"));
        question->show();
        question->activate();
        // Nothing else of the selection takes a click until it is answered.
        question->setModalState(true);
    });
}

void GS_Menu::closeResetQuestion()
{
    CEGUI::Window* question = GUI::getWindow(confirmReset);
    if (!question || !question->isVisible()) return;
    guarded([&] {
        question->setModalState(false);
        question->hide();
    });
}

void GS_Menu::resetLevelHighscores()
{
    const MyItem* row = selectedLevel();
    if (!row) return;
    Highscores::inst().clearTable(row->getData());
    // A missing ghost is no error; a level without a ghost name has none.
    const std::string ghost = GS_Game::ghostFileFor(row->getData());
    if (!ghost.empty()) std::remove(toNativePath(ghost).c_str());
}
