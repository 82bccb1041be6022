// The level's dealings with the player's ship and the checkpoints.

#include "GameObject.h"
#include "LevelInternals.h"
#include "ObjectFactory.h"

Obj_Player* Level::getPlayerShip() const
{
    return ObjectFactory::asPlayer(getObject("player"));
}

void Level::updateResult()
{
    if (timeAttack) result = static_cast<int>(~raceTime);
}

void Level::addPlayerScore(int points, const Vec2f& position, bool showEach)
{
    showScoreText(points, position, showEach);
}

Obj_Checkpoint* Level::getLastCheckpoint() const
{
    return nullptr;
}

void Level::respawnPlayer(Obj_Checkpoint* checkpoint)
{
}
