#pragma once

#include <string>
#include <vector>

#include "Base.h"

class DataFolder;
class Logger;

// An ordered list of level files with an unlocking rule, read from
// "data\levels\" + the file name:
//
//   <Campaign name="Die Reise" numUnlockedLevels="1">
//     <Levels includeAllOfType="TimeAttack" includeAll="extra\*.level">
//       <Level>first.level</Level>
//       <Level>second.level</Level>
//     </Levels>
//   </Campaign>
//
// The levels of includeAllOfType come first, then those of includeAll, then
// the <Level> entries. The first numUnlockedLevels levels are open (all of
// them without the attribute), and every completed level of the campaign
// opens one more.
//
// Level names and patterns come from a file that anyone may edit, and they
// end up in file reads, writes and deletes. A pattern that leaves
// "data\levels\" (a ".." part, an absolute path, a drive letter) is left
// out. A level entry that leaves it stays where it is, as an entry that names
// a folder, a pipe or a device, or no file at all: every later level keeps
// the unlock position the file gives it. Such an entry is never opened
// (isReadable tells it), counts as never completed, and the level selection
// leaves it out as unreadable. Entries that leave by their text are reported
// when the campaign is read; a link on the way is found where the entry
// would be opened.
class Campaign : public Base
{
public:
    // Error codes: 1 the file does not load or parse (or its name leaves
    // "data\levels\"), 2 it has no <Campaign> element. Refused level names
    // are reported on the logger when one is given.
    explicit Campaign(const std::string& filename, Logger* logger = nullptr);

    const std::vector<std::string>& getLevels() const { return levels; }
    const std::string& getName() const { return name; }
    const std::string& getFilename() const { return filename; }

    // How many level entries the highscore store marks completed; an entry
    // listed twice counts twice.
    unsigned getNumCompletedLevels() const;

    // Whether the level is in the campaign and open: its first entry lies
    // within the levels open from the start plus one per completed level.
    bool isLevelUnlocked(const std::string& levelFile) const;
    // The same with the count of completed levels known: asking for it
    // reads every level file of the campaign.
    bool isLevelUnlocked(const std::string& levelFile, unsigned numCompletedLevels) const;
    // isLevelUnlocked for every entry, in the order of getLevels, in one
    // pass over the list however long it is.
    std::vector<bool> getUnlockedEntries(unsigned numCompletedLevels) const;

    // Whether an entry may be opened at all: false for one that leaves
    // "data\levels\".
    static bool isReadable(const std::string& levelFile);
    // The same for many entries in a row, the data folder resolved once.
    static bool isReadable(const std::string& levelFile, const DataFolder& data);

private:
    bool isOpenAt(std::size_t index, unsigned numCompletedLevels) const;

    std::string filename;
    std::string name;
    int numUnlockedLevels = 0; // as the file gives it, negative too
    std::vector<std::string> levels;
};
