#pragma once

#include <memory>
#include <string>

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "GameState.h"
#include "Vec.h"

class Level;
class Obj_Checkpoint;
class Obj_PlayerGhost;
class Sound;
class SoundInstance;
class Texture;
struct GameContext;
namespace CEGUI {
class EventArgs;
}

// The game state "Game": plays one level. It owns the level, loads and
// reloads it, updates it once per tick unless a window or the console is
// open (the game is frozen) or the player paused, handles the play and debug
// keys, runs the start countdown of time-attack levels, follows the damage
// the ship takes with a shake and a flash, and reacts to the level's end:
// completed, game over, or a respawn at the last checkpoint.
//
// Parameters of onEnter: "Level" (string, the file relative to
// "data\levels\") and "Campaign" (string, may be empty).
//
// A level that cannot be played (its file is missing or broken, a resource
// of its presentation is missing) is never ticked: the state logs why and
// goes back to the state below.
class GS_Game : public GameState
{
public:
    explicit GS_Game(GameContext& context);
    ~GS_Game() override;

    void onEnter(const ParameterMap& parameters) override;
    void onLeave() override;
    void onActivate() override;
    void onDeactivate() override;
    void update() override;
    void render() override;

    // Replaces the current level by a new one from the file (relative to
    // "data\levels\"); an empty name only removes the current one. Loading
    // the level that is running again counts as a restart.
    void loadLevel(const std::string& levelFile);

    // What the HUD, the in-game windows and the tests read.
    Level* getLevel() const { return level.get(); }
    const std::string& getLevelFile() const { return levelFile; }
    const std::string& getCampaignFile() const { return campaignFile; }
    unsigned int getPlayClock() const { return playClock; }
    bool isPaused() const { return paused; }
    bool hasCountdown() const { return countdown; }
    float getCountdownTime() const { return countdownTime; }
    int getStartCount() const { return startCount; }
    bool isLevelEndHandled() const { return levelEnded; }
    float getDisplayedHealth() const { return displayedHealth; }
    float getDisplayedFuel() const { return displayedFuel; }
    const Vec2f& getShakeOffset() const { return shakeOffset; }
    float getFlash() const { return flash; }
    float getRespawnTimer() const { return respawnTimer; }
    bool isFreeCamera() const { return freeCamera; }
    const Vec2f& getFreeCameraPosition() const { return freeCameraPosition; }
    float getFreeCameraZoom() const { return freeCameraZoom; }
    bool isVisibilityGridShown() const { return visibilityGrid; }
    bool isDebugOverlayShown() const { return debugOverlay; }
    bool isSlowUpdate() const { return slowUpdate; }
    SoundInstance* getCountdownSoundInstance() const { return countdownInstance; }
    // The time-attack ghosts of the current level; null on other levels.
    Obj_PlayerGhost* getReplayGhost() const;
    Obj_PlayerGhost* getRecordGhost() const;

    // The ghost file of a level: "data\levels\" + the level without its
    // extension + ".ghost". None (empty) where two level files would share
    // one ghost, so that a finished run or a cleared table of one replaced
    // or deleted the other's: when another file of the level's folder with
    // the same name before its extension reads as a level ("x.level" beside
    // "x.xml", or a level "x.ghost"), when the level is named like its ghost,
    // and when only a folder's name has a dot ("x.y\race" would map onto
    // "x.ghost", beside the folder). None either for a name that leaves the
    // level folder.
    static std::string ghostFileFor(const std::string& levelFile);

    // For the level completion: the finished run's ghost replaces the stored
    // one when the run beats the replayed ghost or takes the first place
    // (place 0) of the level's records. True when a ghost file was written.
    bool saveRunGhost(unsigned int place);

    // The in-game menu ("InGameMenu.layout") and the level-completion window
    // with the name entry for a new record ("LevelCompleted.layout").
    bool onInGameMenuEvent(const CEGUI::EventArgs& args);
    bool onLevelCompletedEvent(const CEGUI::EventArgs& args);
    // The entry after the first entry of levelFile in the campaign, locked
    // or not; empty when there is none or it leaves the level folder.
    static std::string getNextLevel(const std::string& campaignFile, const std::string& levelFile);
    // Fills the level-completion window's record table.
    void showHighscores();
    const std::string& getNameEntryText() const { return nameEntryText; }

private:
    struct Subscriptions;

    bool isFrozen() const;
    void handleKeys();
    void handleDebugKeys();
    void runCountdown(GameObject* player);
    void followHealth(GameObject* player);
    void handleLevelEnd();
    void handleRespawn();
    void stopCountdownSound();
    bool countdownSoundValid() const;
    // Hands the level back when it cannot be played; true when it could.
    bool keepPlayableLevel();

    // Where the pieces of the in-game screen that live apart join.
    void subscribeWindows();
    void showLevelCompleted();
    void enterName();
    // Back to the state below, once however often it is asked for.
    void leave();
    void createGhosts(const std::string& ghostFile);
    void renderVisibilityGrid();
    void renderDebugInfo();
    void renderHUD();

    GameContext* context;
    unsigned int playClock = 0; // milliseconds of level updates since the load
    std::string levelFile;
    std::string campaignFile;
    std::unique_ptr<Level> level;
    // Time-attack levels only; the level owns them.
    ObjectRef<GameObject> replayGhost;
    ObjectRef<GameObject> recordGhost;
    BasicResourceHandle<Texture> hudTexture;
    BasicResourceHandle<Texture> iconsTexture;
    BasicResourceHandle<Sound> countdownSound;
    SoundInstance* countdownInstance = nullptr; // owned by its sound: ask before use
    // The countdown sound plays once per countdown: an instance that ended
    // early or was stopped while the state was covered is not started anew.
    bool countdownSoundStarted = false;
    float displayedHealth = 100;
    float displayedFuel = 0;
    float previousHealth = 100;
    Vec2f shakeOffset{0.0f, 0.0f};
    float flash = 0;
    bool levelEnded = false;
    bool countdown = false;
    float countdownTime = 0; // seconds
    // Starts of the current level: 0 for a new level, counted on by every
    // restart countdown and by each start of the race.
    int startCount = 0;
    // The race began: control went to the keys and the ghosts run.
    bool raceStarted = false;
    Vec2f savedPosition{0.0f, 0.0f};
    Vec2f savedVelocity{0.0f, 0.0f};
    float savedAngle = 0;
    float savedAngularVelocity = 0;
    float savedHealth = 100;
    // The prompt the box offers until a name is entered; never a name.
    static constexpr const char* namePrompt = "Gib deinen Namen ein!";
    std::string nameEntryText = namePrompt;
    float respawnTimer = 0; // seconds
    // Held like the ghosts: a script may kill the checkpoint while we wait.
    ObjectRef<Obj_Checkpoint> respawnCheckpoint;
    bool paused = false;
    bool visibilityGrid = false;
    bool debugOverlay = false;
    bool slowUpdate = false;
    bool freeCamera = false;
    Vec2f freeCameraPosition{0.0f, 0.0f};
    float freeCameraZoom = 1;
    // A return to the state below is queued; one is enough.
    bool leaving = false;
    std::unique_ptr<Subscriptions> subscriptions;
};
