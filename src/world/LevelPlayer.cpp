// The level's dealings with the player's ship and the checkpoints.

#include "EmitterKinds.h"
#include "GameObject.h"
#include "LevelInternals.h"
#include "Obj_Checkpoint.h"
#include "Obj_Player.h"
#include "ObjectFactory.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "Engine.h"
#include "GameContext.h"
#include "ParticleSystem.h"
#include "SimpleEmitter.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"

// The ship is the object with id "player". asPlayer's result is null when there is none.
Obj_Player* Level::getPlayerShip() const
{
    return ObjectFactory::asPlayer(getObject("player"));
}

void Level::updateResult()
{
    if (timeAttack) {
        // The complement turns a shorter time into a larger result: 1000 ms gives -1001, 2000 ms
        // gives -2001.
        result = static_cast<int>(~raceTime);
        return;
    }
    // A ship that died left its score already; it is no longer "player".
    if (const Obj_Player* ship = getPlayerShip()) result = ship->getScore();
}

void Level::addPlayerScore(int points, const Vec2f& position, bool showEach)
{
    if (Obj_Player* ship = getPlayerShip()) ship->addScore(points);
    showScoreText(points, position, showEach);
}

Obj_Checkpoint* Level::getLastCheckpoint() const
{
    // Picks the highest activated number. Among equal numbers the later activation wins; dead
    // checkpoints are skipped.
    Obj_Checkpoint* best = nullptr;
    for (GameObject* object : objects) {
        if (object->isDead() || std::string(object->getType()) != "Checkpoint") continue;
        auto* checkpoint = static_cast<Obj_Checkpoint*>(object);
        if (!checkpoint->isActivated()) continue;
        if (!best || checkpoint->getNumber() > best->getNumber() ||
            (checkpoint->getNumber() == best->getNumber() &&
             checkpoint->getActivationTime() > best->getActivationTime()))
            best = checkpoint;
    }
    return best;
}

void Level::respawnPlayer(Obj_Checkpoint* checkpoint)
{
    // Nothing happens without a checkpoint or a dead ship among the zombies.
    if (!checkpoint) return;
    Obj_Player* ship = nullptr;
    for (GameObject* zombie : zombies)
        if (std::string(zombie->getType()) == "Player") {
            ship = ObjectFactory::asPlayer(zombie);
            break;
        }
    if (!ship) return;

    ship->reanimate();
    ship->setPosition(checkpoint->getAbsPosition());
    ship->setAngle(checkpoint->getAngle());
    ship->setVelocity(Vec2f(0.0f, 0.0f));
    ship->setAngularVelocity(0);
    ship->setHealth(checkpoint->getHealthAmount());
    const float fuelAmount = checkpoint->getFuelAmount();
    // A positive amount sets the fuel, capped at 100. Zero or less adds its magnitude: -20 gives
    // the current fuel plus 20.
    ship->setFuel(fuelAmount > 0 ? std::min(fuelAmount, 100.0f) : ship->getFuel() - fuelAmount);
    ship->setShield(checkpoint->getShieldDuration());
    // Half, rounded up; score + 1 would overflow at the largest score.
    const int score = ship->getScore();
    // Score 7 loses 7 / 2 + 1 = 4 and keeps 3. showEach makes the loss appear as its own text.
    addPlayerScore(-(score / 2 + score % 2), checkpoint->getAbsPosition(), true);

    if (particleSystem) {
        SimpleEmitter* emitter = particleSystem->createSimpleEmitter();
        ship->attachChild(emitter, false);
        emitter->setRate(2500);
        emitter->setTimeToLive(0.1f);
        emitter->setSettings(EmitterKinds::burst(Vec4f(0.25f, 1, 0.5f, 0.75f)));
    }
    if (!headless) {
        BasicResourceHandle<Sound> rebirth = context->engine->getSoundManager().get("data\\rebirth.ogg");
        if (rebirth) {
            rebirth->setDefaultSoundGroupName("SFX");
            if (SoundInstance* instance = rebirth->createInstance(false)) {
                instance->attachTo(ship, false);
                instance->play();
            }
        }
    }

    // Resetting the clocks ends the fade and "player gone" effects that render draws.
    fadeClock = 0;
    playerGoneClock = -FLT_MAX;
    over = false;
}
