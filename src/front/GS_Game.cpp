// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Game.h"
#include "GS_GameSubscriptions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio.h"
#include "Console.h"
#include "Controllable.h"
#include "Damagable.h"
#include "Engine.h"
#include "GUI.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Input.h"
#include "Level.h"
#include "Listener.h"
#include "Logger.h"
#include "Obj_Checkpoint.h"
#include "Obj_LevelTarget.h"
#include "Obj_Player.h"
#include "Options.h"
#include "ParameterMap.h"
#include "Profiler.h"
#include "RandomGenerator.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <CEGUI/CEGUI.h>

namespace {

// Limits a value to the range 0 to 1; a damage drop of 25 gives 25 × 0.1 = 2.5, which is held at
// 1.
float clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// new = old x (1 - k) + value x k, the value itself once k reaches 1.
float approach(float old, float value, float k)
{
    // With k = 10 × dt and dt = 0.02, k is 0.2, so old 100 and value 50 give 100 × 0.8 + 50 × 0.2
    // = 90; any tick of 0.1 s or longer jumps straight to the value.
    return k >= 1 ? value : old * (1 - k) + value * k;
}

// Loads a sound the level keeps for its life, in the group "SFX".
BasicResourceHandle<Sound> keepSound(Engine& engine, Level& level, const std::string& file,
                                     const ParameterMap& options)
{
    BasicResourceHandle<Sound> sound = engine.getSoundManager().get(file, false, options);
    // The handle is returned even when the load failed; only a loaded sound gets the group and is
    // handed to the level.
    if (sound) {
        sound->setDefaultSoundGroupName("SFX");
        level.addSound(sound);
    }
    return sound;
}

} // namespace

GS_Game::GS_Game(GameContext& context)
    : GameState(*context.engine, "Game"), context(&context), subscriptions(std::make_unique<Subscriptions>())
{
    // Without a GUI no layouts are loaded, but the windows are still subscribed.
    if (context.gui) {
        context.gui->loadLayout("GameRoot", "InGameMenu.layout");
        context.gui->loadLayout("GameRoot", "LevelCompleted.layout");
    }
    subscribeWindows();

    Level::declareProfilerSections();
}

GS_Game::~GS_Game()
{
    // Each connection is cut so that no window event reaches this state once it is destroyed.
    for (CEGUI::Event::Connection& connection : subscriptions->connections)
        connection->disconnect();
    // The level's sounds and script state go before the engine does.
    level.reset();
}

void GS_Game::onEnter(const ParameterMap& parameters)
{
    context->logger->fine("GS_Game::onEnter", __FILE_NAME__, __LINE__);
    // Cleared so that an unplayable level loaded on this entry can queue its own return to the
    // state below.
    leaving = false;

    hudTexture = engine.getTextureManager().get("data\\hud.png", false, ParameterMap());
    iconsTexture = engine.getTextureManager().get("data\\icons.png", false, ParameterMap());
    ParameterMap soundOptions;
    soundOptions.set<std::string>("Mode", "2D");
    countdownSound = engine.getSoundManager().get("data\\countdown.ogg", false, soundOptions);

    levelFile = parameters.get<std::string>("Level");
    campaignFile = parameters.get<std::string>("Campaign");
    // When the level cannot be played, this call already queues the pop of this state.
    loadLevel(levelFile);
}

void GS_Game::onLeave()
{
    context->logger->fine("GS_Game::onLeave", __FILE_NAME__, __LINE__);
    // The empty name removes the level, stops the countdown sound and resets the start count,
    // because the name differs from the old level's.
    loadLevel("");
    audio.stopMusic(1);
    leaving = false;
}

void GS_Game::onActivate()
{
    context->logger->fine("GS_Game::onActivate", __FILE_NAME__, __LINE__);
    if (CEGUI::Window* root = GUI::getWindow("GameRoot")) root->show();
    // The play and debug toggles start off on every activation, not only on entering.
    paused = false;
    visibilityGrid = false;
    debugOverlay = false;
    slowUpdate = false;
    freeCamera = false;
}

void GS_Game::onDeactivate()
{
    context->logger->fine("GS_Game::onDeactivate", __FILE_NAME__, __LINE__);
    if (CEGUI::Window* root = GUI::getWindow("GameRoot")) root->hide();
    stopCountdownSound();
}

void GS_Game::loadLevel(const std::string& newLevelFile)
{
    // A reload of the running level is a restart; a time-attack restart is
    // counted when its race starts instead.
    if (!level || level->getFilename() != newLevelFile)
        startCount = 0;
    else if (!countdown)
        ++startCount;

    // The old level is freed before the new one is built, so two levels never exist at once.
    level.reset();
    stopCountdownSound();

    if (!newLevelFile.empty()) {
        level = std::make_unique<Level>(context, newLevelFile, false);
        // On failure the level is reset to null; the resets below still run and the time-attack
        // check skips the null level.
        if (keepPlayableLevel()) {
            level->startMusic();

            ParameterMap sample2D;
            sample2D.set<std::string>("Type", "Sample");
            sample2D.set<std::string>("Mode", "2D");
            // Only the explosions that loaded get their default distances.
            for (const char* file : {"data\\explosion1.ogg", "data\\explosion2.ogg", "data\\explosion3.ogg"})
                if (BasicResourceHandle<Sound> sound = keepSound(engine, *level, file, ParameterMap()))
                    sound->setDefaultDistances(25, 10000);
            keepSound(engine, *level, "data\\vaporize.ogg", ParameterMap());
            for (const char* file : {"data\\sms.ogg", "data\\beep.ogg", "data\\notify.ogg",
                                     "data\\succeeded.ogg", "data\\failed.ogg"})
                keepSound(engine, *level, file, sample2D);

            GameObject* player = level->getObject("player");
            // A missing player casts to null, so the camera and key mode are left alone.
            if (auto* controllable = dynamic_cast<Controllable*>(player)) {
                controllable->setKeyMode();
                level->setCameraTarget(player);
                level->centerCamera(player);
            }
        }
    }

    replayGhost = ObjectRef<GameObject>();
    recordGhost = ObjectRef<GameObject>();
    displayedHealth = 100;
    displayedFuel = 0;
    previousHealth = 100;
    shakeOffset = Vec2f(0.0f, 0.0f);
    flash = 0;
    levelEnded = false;
    countdown = false;
    raceStarted = false;
    playClock = 0;
    // The first start counts down from 5 s; a restart (start count above 0) waits only 1.5 s,
    // which the restore in runCountdown relies on.
    countdownTime = startCount != 0 ? 1.5f : 5.0f;
    respawnTimer = 0;
    respawnCheckpoint = ObjectRef<Obj_Checkpoint>();
    countdownInstance = nullptr;
    countdownSoundStarted = false;

    if (level && level->getType() == "TimeAttack") {
        // A race whose name gets no ghost file still counts down, without
        // a ghost to race against.
        const std::string ghostFile = ghostFileFor(newLevelFile);
        // Without a ghost file no ghosts are spawned, and their references stay empty from the
        // resets above.
        if (!ghostFile.empty()) createGhosts(ghostFile);
        countdown = true;
    }
}

bool GS_Game::keepPlayableLevel()
{
    if (level->isPlayable()) return true;
    // A half-built level has no world to tick or nothing to draw it with.
    context->logger->error("Level " + level->getFilename() + " kann nicht gespielt werden (Fehler " +
                               std::to_string(level->getError()) + ")",
                           __FILE_NAME__, __LINE__);
    level.reset();
    // The flag makes the pop happen once, however many unplayable loads follow before the state is
    // left.
    if (!leaving) {
        leaving = true;
        engine.popGameState(true, true);
    }
    return false;
}

bool GS_Game::countdownSoundValid() const
{
    // The instance belongs to the sound and may already be gone, so the sound is asked before the
    // pointer is used.
    return countdownInstance && countdownSound && countdownSound->isInstanceValid(countdownInstance);
}

void GS_Game::stopCountdownSound()
{
    if (countdownSoundValid()) countdownInstance->stop();
    // The pointer is dropped even when the instance was already gone, so no later call touches it.
    countdownInstance = nullptr;
}

bool GS_Game::isFrozen() const
{
    // Any visible window, or a console component that is shown, freezes the game; a missing
    // console does not.
    if (GUI::isAnyWindowVisible()) return true;
    const auto* console = dynamic_cast<const Console*>(engine.getComponentByName("Console"));
    return console && console->isVisible();
}

void GS_Game::update()
{
    // A pointer the sound no longer knows is dropped before the freeze branch would use it.
    if (countdownInstance && !countdownSoundValid()) countdownInstance = nullptr;

    if (isFrozen()) {
        // The countdown sound only pauses here; runCountdown resumes it once the game runs again.
        if (countdownInstance) countdownInstance->setPaused(true);
        return;
    }

    handleKeys();
    // Keys are read before this check so that the pause key can end a pause.
    if (paused || !level) return;

    handleDebugKeys();

    if (slowUpdate) {
        // Process-wide, as the mode is a debugging aid for the whole game.
        static unsigned int slowCounter = 0;
        // The counter goes up on each call, so only calls 0, 10, 20 and so on go through: one tick
        // in ten.
        if (slowCounter++ % 10 != 0) return;
    }

    level->update();

    // The player is looked up after the level update, which may have removed or replaced it.
    GameObject* player = level->getObject("player");
    runCountdown(player);
    followHealth(player);
    handleLevelEnd();
    handleRespawn();

    if (Listener* listener = audio.getListener()) {
        listener->setPosition(level->getCameraPosition());
        listener->setZ(-10);
    }

    // The clock advances only on ticks that updated the level, so frozen, paused and skipped slow
    // ticks do not count.
    playClock += engine.getTickDuration();
}

void GS_Game::handleKeys()
{
    if (input.wasKeyPressed(Key::Pause)) paused = !paused;
    // Reloading the same file is a restart, and only time-attack levels allow it.
    if (input.wasKeyPressed(Key::Return) && level && level->getType() == "TimeAttack") loadLevel(levelFile);
    if (input.wasKeyPressed(Key::R)) Profiler::inst().reset();
    if (input.wasKeyPressed(Key::F1)) visibilityGrid = !visibilityGrid;
    if (input.wasKeyPressed(Key::F2)) debugOverlay = !debugOverlay;
    if (input.wasKeyPressed(Key::F3)) slowUpdate = !slowUpdate;
    if (input.wasKeyPressed(Key::F4)) {
        freeCamera = !freeCamera;
        if (freeCamera && level) {
            freeCameraPosition = level->getCameraPosition();
            freeCameraZoom = level->getCameraZoom();
        }
    }
    // Toggles the two lowest debug flag bits together.
    if (input.wasKeyPressed(Key::F5) && level) level->setDebugFlags(level->getDebugFlags() ^ 3u);

    if (freeCamera) {
        const Vec2i motion = input.getMouseMotion();
        freeCameraPosition += Vec2f(static_cast<float>(motion.x()), static_cast<float>(motion.y())) * 0.1f;
        // Holding a button for 1 s scales the zoom by 0.25 (left) or 4 (right); at dt = 0.02 one
        // tick scales by about 0.973, and the clamp keeps the zoom between 0.25 and 4.
        const float factor = std::pow(0.25f, context->tickDuration);
        if (input.isMouseButtonDown(MouseButton::Left)) freeCameraZoom *= factor;
        if (input.isMouseButtonDown(MouseButton::Right)) freeCameraZoom /= factor;
        freeCameraZoom = std::min(4.0f, std::max(0.25f, freeCameraZoom));
    }

    // The open menu freezes the game from the next update on.
    if (input.wasKeyPressed(Key::Escape)) GUI::showWindow("InGameMenu");
}

void GS_Game::handleDebugKeys()
{
    GameObject* player = level->getObject("player");
    if (input.wasKeyPressed(Key::G) && player) {
        if (input.isKeyDown(Key::LShift))
            player->setCollisionBits(2, -1);
        else
            player->setCollisionBits(0, 0);
    }
    // Straight to the blow-up: taking the health away would not touch an
    // invincible target.
    if (input.wasKeyPressed(Key::F8))
        if (auto* target = dynamic_cast<Obj_LevelTarget*>(level->getObject("target"))) target->blowUp();
    if (input.wasKeyPressed(Key::Backspace) && player) {
        // A ship can be both, so its shield and its health are both set to zero.
        if (auto* ship = dynamic_cast<Obj_Player*>(player)) ship->setShield(0);
        if (auto* damagable = dynamic_cast<Damagable*>(player)) damagable->setHealth(0);
    }
}

void GS_Game::runCountdown(GameObject* player)
{
    // The countdown part runs until the time falls to 0 or below, which is up to 1 s past the race
    // start.
    if (!countdown || countdownTime <= 0) return;
    auto* controllable = dynamic_cast<Controllable*>(player);
    auto* damagable = dynamic_cast<Damagable*>(player);

    if (countdownTime > 1) {
        level->resetRaceTime();
        // Without a net its channels stay at their defaults: the keys do
        // nothing until the race starts.
        if (controllable) controllable->setGatherAndThinkMode();
        // On a first start the state is copied on every tick above 1.5 s, so the snapshot is from
        // the last such tick.
        if (player && countdownTime > 1.5f) {
            savedPosition = player->getPosition();
            savedVelocity = player->getVelocity();
            savedAngle = player->getAngle();
            savedAngularVelocity = player->getAngularVelocity();
            if (damagable) savedHealth = damagable->getHealth();
        } else if (player && countdownTime == 1.5f && startCount > 0) {
            // The first tick of a restart: the ship starts as it did before.
            player->setPosition(savedPosition);
            player->setVelocity(savedVelocity);
            player->setAngle(savedAngle);
            player->setAngularVelocity(savedAngularVelocity);
            if (damagable) damagable->setHealth(savedHealth);
        }
    }

    // A 5 s countdown hands control to the keys after 4 s; a 1.5 s restart countdown does so after
    // 0.5 s.
    if (countdownTime <= 1 && !raceStarted) {
        raceStarted = true;
        if (controllable) controllable->setKeyMode();
        for (const ObjectRef<GameObject>* ghost : {&replayGhost, &recordGhost})
            if (GameObject* object = ghost->get()) object->setFrozen(false);
        ++startCount;
    }

    if (countdownTime <= 4) {
        if (countdownSoundValid()) {
            if (countdownInstance->isPaused()) countdownInstance->setPaused(false);
        } else if (!countdownSoundStarted && countdownSound) {
            countdownInstance = countdownSound->createInstance(false);
            if (countdownInstance) {
                countdownSoundStarted = true;
                countdownInstance->play();
                // A restart waits 1.5 s: the sound's last part ends with it.
                if (startCount > 0) countdownInstance->setPlayCursor(2.5f);
            }
        }
    }

    countdownTime -= context->tickDuration;
}

void GS_Game::followHealth(GameObject* player)
{
    const float dt = context->tickDuration;
    // A player that takes no damage shows health 0.
    float health = 0;
    if (player) {
        const float k = 10 * dt;
        if (const auto* damagable = dynamic_cast<const Damagable*>(player)) health = damagable->getHealth();
        displayedHealth = approach(displayedHealth, health, k);
        if (const auto* ship = dynamic_cast<const Obj_Player*>(player))
            displayedFuel = approach(displayedFuel, ship->getFuel(), k);
    } else {
        // Without a player the bar drops at once, and the drop from the previous health below
        // still shakes the screen.
        displayedHealth = 0;
    }

    smoothApproach(Vec2f(0.0f, 0.0f), shakeOffset, 8, dt);
    flash = approach(flash, 0.0f, 10 * dt);
    // A tiny leftover flash is set to exactly zero so it stops blurring.
    if (flash < 1e-16f) flash = 0;

    // From 100 to 80 the drop of 20 gives a full shake (clamp01(2) = 1) and adds a flash of 1; a
    // drop of 3 shakes by 0.3 and adds no flash, since flashes start above 5.
    if (health < previousHealth) {
        const float drop = previousHealth - health;
        shakeOffset += randVec2fDir() * clamp01(drop * 0.1f);
        if (drop > 5) flash += clamp01(drop * 0.06666667f);
    }
    previousHealth = health;
}

void GS_Game::handleLevelEnd()
{
    // Once the end was handled, the tick no longer looks at it; a respawn leaves the flag unset.
    if (levelEnded || !level->isOver()) return;
    // A missing target means the level was completed; this check comes before the checkpoint one.
    if (!level->getObject("target")) {
        GUI::showWindow("LevelCompleted");
        levelEnded = true;
        return;
    }
    Obj_Checkpoint* checkpoint = level->getLastCheckpoint();
    if (!checkpoint) {
        // Game over.
        GUI::showWindow("InGameMenu");
        levelEnded = true;
        return;
    }
    // Until the respawn the level stays over; a respawn under way is not
    // started again.
    if (respawnTimer == 0) {
        respawnTimer = 2;
        respawnCheckpoint = ObjectRef<Obj_Checkpoint>(checkpoint);
        // The camera shows the checkpoint during the 2 s wait.
        level->setCameraTarget(checkpoint);
    }
}

void GS_Game::handleRespawn()
{
    if (respawnTimer <= 0) return;
    // With a timer of 2, the respawn happens on the first tick after 2 s of ticks have passed.
    respawnTimer -= context->tickDuration;
    if (respawnTimer > 0) return;
    // Cleared first: whatever the respawn sets off finds no respawn pending.
    Obj_Checkpoint* checkpoint = respawnCheckpoint.get();
    respawnTimer = 0;
    respawnCheckpoint = ObjectRef<Obj_Checkpoint>();
    // A checkpoint killed meanwhile (deleted, or kept as a zombie) respawns
    // nothing; the level stays over and the next tick decides again, as if
    // there had been none.
    if (checkpoint && checkpoint->isDead()) checkpoint = nullptr;
    // A null checkpoint is passed on as it is.
    level->respawnPlayer(checkpoint);
    level->setCameraTarget(level->getObject("player"));
}

void GS_Game::render()
{
    // The world is drawn in a 48 × 36 view centred on the origin.
    video.setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
    if (!level) {
        video.clear(Vec3f(0.0f, 0.0f, 0.0f));
        return;
    }

    const bool blurring =
        context->options && context->options->getParameters().get<bool>("MotionBlurring", false);
    // The blur amount is 1 % of the flash, held at 0.002; any flash of 0.2 or more reaches the
    // limit.
    video.setupMotionBlurring(blurring, std::min(0.002f, std::max(0.0f, flash * 0.01f)));

    if (freeCamera) {
        // The free camera overrides the level's camera on every frame before the level is drawn.
        level->setCameraPosition(freeCameraPosition);
        level->setCameraZoom(freeCameraZoom);
        level->setCameraAngle(0);
    }

    level->render();
    video.doMotionBlurring();
    // Blurring is switched off again so that the overlays below are drawn sharp.
    video.setupMotionBlurring(false, 0.05f);

    if (visibilityGrid) renderVisibilityGrid();
    // The overlays use a view from 0,0 to 48,36; the visibility grid above is still drawn in world
    // coordinates.
    video.setupProjection(Vec2f(0.0f, 0.0f), Vec2f(48.0f, 36.0f));
    if (debugOverlay) renderDebugInfo();
    renderHUD();
    level->renderOverlay();
}
