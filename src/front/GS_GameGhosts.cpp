#include "GS_Game.h"

#include <cstdint>

#include "Level.h"
#include "Obj_PlayerGhost.h"
#include "Paths.h"

std::string GS_Game::ghostFileFor(const std::string& levelFile)
{
    static const std::string extension = ".level";
    // Its ghost would lie outside the level folder too.
    if (!staysInFolder(levelFile)) return "";
    const std::string name = getPathFilename(levelFile);
    if (name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return "";
    return "data\\levels\\" + levelFile.substr(0, levelFile.size() - extension.size()) + ".ghost";
}

// The replay ghost and the recording ghost of a time-attack level, both
// frozen until the race starts.
void GS_Game::createGhosts(const std::string& ghostFile)
{
    for (bool record : {false, true}) {
        auto* ghost = new Obj_PlayerGhost(ghostFile, level.get(), record);
        ghost->setFrozen(true);
        (record ? recordGhost : replayGhost) = ObjectRef<GameObject>(level->spawn(ghost));
    }
}

// Only this file makes the ghosts, so the references hold nothing else.
Obj_PlayerGhost* GS_Game::getReplayGhost() const
{
    return static_cast<Obj_PlayerGhost*>(replayGhost.get());
}

Obj_PlayerGhost* GS_Game::getRecordGhost() const
{
    return static_cast<Obj_PlayerGhost*>(recordGhost.get());
}

bool GS_Game::saveRunGhost(unsigned int place)
{
    Obj_PlayerGhost* replay = getReplayGhost();
    Obj_PlayerGhost* recorder = getRecordGhost();
    if (!level || !recorder) return false;
    // The level's result of a race is the complement of its time. A replay
    // ghost without a run has the largest time, so any finished run beats it.
    const std::uint32_t time = ~static_cast<std::uint32_t>(level->getResult());
    const bool faster = replay && time < replay->getTime();
    if (!faster && place != 0) return false;
    return recorder->save();
}
