// The level's dealings with the player's ship and the checkpoints.

#include "GameObject.h"
#include "LevelInternals.h"
#include "Obj_Player.h"
#include "ObjectFactory.h"

Obj_Player* Level::getPlayerShip() const
{
    return ObjectFactory::asPlayer(getObject("player"));
}

void Level::updateResult()
{
    if (timeAttack) {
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
    return nullptr;
}

void Level::respawnPlayer(Obj_Checkpoint* checkpoint)
{
}
