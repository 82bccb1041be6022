#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "GameState.h"

#include <CEGUI/widgets/ListboxTextItem.h>

class Campaign;
class Texture;
struct GameContext;
namespace CEGUI {
class EventArgs;
class Listbox;
} // namespace CEGUI

// A row of the campaign and level lists: its text for the player and the
// file it stands for. A locked row is disabled and reddish, a completed one
// green. The text is shown as it is, never read as markup.
class MyItem : public CEGUI::ListboxTextItem
{
public:
    // text is Windows-1252, as the data files are.
    MyItem(bool locked, const std::string& text, const std::string& data, bool completed);
    ~MyItem() override;

    const std::string& getData() const { return data; }
    bool isLocked() const { return locked; }
    bool isCompleted() const { return completed; }

private:
    std::string data;
    bool locked;
    bool completed;
};

// The game state "Menu": the animated background with the logo, the main
// menu ("MainMenu.layout": start, options, quit) and the level selection
// ("LevelSelection.layout": the campaigns of "data\levels\", the levels of
// the chosen one with their locked and completed marks, the chosen level's
// name, description and records). Play pushes the loading screen on to the
// game with "Level" and "Campaign".
class GS_Menu : public GameState
{
public:
    explicit GS_Menu(GameContext& context);
    ~GS_Menu() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    bool onMainMenuEvent(const CEGUI::EventArgs& args);
    bool onLevelSelectionEvent(const CEGUI::EventArgs& args);

    void fillCampaignList();
    void fillLevelList(bool keepSelection);
    // The rows of the campaign's readable levels, in its order.
    void addLevelRows(CEGUI::Listbox& list, const Campaign& campaign);
    void showLevelDetails();
    // "Rekorde l\xF6schen" asks first ("LevelSelection/ConfirmReset"): its
    // "Yes" deletes the chosen level's records and ghost, "No" and its close
    // button keep them.
    void askResetLevelHighscores();
    void closeResetQuestion();
    void resetLevelHighscores();

    float getSlideOffset() const { return slideOffset; }

private:
    struct Subscriptions;

    void subscribe(const std::string& name, const CEGUI::String& event, bool mainMenu);
    void play();
    // Runs a step that calls CEGUI; an exception is logged, not passed on.
    template <class Action> void guarded(Action&& action);

    GameContext* context;
    std::vector<BasicResourceHandle<Texture>> backgrounds;
    BasicResourceHandle<Texture> logo;
    BasicResourceHandle<Texture> paper;
    float slideOffset = 0;
    // Play was clicked and the loading screen is queued: a second click
    // before the menu is covered (a double click) starts nothing more.
    bool playQueued = false;
    std::unique_ptr<Subscriptions> subscriptions;
};
