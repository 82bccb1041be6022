#include "GS_Game.h"

#include <cstdint>
#include <unordered_set>

#include "Level.h"
#include "Obj_PlayerGhost.h"
#include "Paths.h"

namespace {

const std::string levelDirectory = "data\\levels\\";

// How many files sharing a level's name before the extension are read to
// learn whether one is a level too. A level has its ghost and perhaps a
// picture or a tune of that name beside it; a folder with more than this is
// a forged one, and its levels get no ghost rather than a read of each.
constexpr std::size_t maxSiblingsRead = 16;

} // namespace

std::string GS_Game::ghostFileFor(const std::string& levelFile)
{
    // Its ghost would lie outside the level folder too.
    if (!staysInDataFolder(levelDirectory, levelFile)) return "";
    const std::string directory = getPathDirectory(levelFile);
    const std::string name = getPathFilename(levelFile);
    // A dot in a folder's name but none in the file's: the name without its
    // extension would end inside that folder's name, and the ghost would lie
    // beside the folder, where it is another level's.
    if (name.find('.') == std::string::npos && directory.find('.') != std::string::npos) return "";

    const std::string stem = removeExtension(levelFile);
    const std::string ghost = stem + ".ghost";
    // A level named like its ghost would be overwritten by it.
    if (ghost == levelFile) return "";
    // Every level file of the folder with the same name before its
    // extension would share the ghost (or be it), and a run or a reset of
    // one would replace or delete the other's: such levels have none.
    const std::string stemName = getPathFilename(stem);
    const std::string prefix = directory.empty() ? std::string() : directory + "\\";
    // Names that lead to one file (links) are one sibling, read once.
    std::unordered_set<std::string> read;
    for (const std::string& entry : listFiles(levelDirectory + prefix + stemName + ".*")) {
        const std::string file = prefix + entry;
        if (file == levelFile || removeExtension(file) != stem) continue; // another case, or a second dot
        if (!read.insert(fileIdentity(levelDirectory + file)).second) continue;
        if (read.size() > maxSiblingsRead) return "";
        if (!Level::readLevelInfo(file).name.empty()) return "";
    }
    // The ghost itself may be a link out of the data folder: it is neither
    // written nor deleted there.
    return liesInDataFolder(levelDirectory + ghost) ? levelDirectory + ghost : std::string();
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
