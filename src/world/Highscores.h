#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Logger;

// One line of a level's highscore table. Names are kept as the bytes entered
// (UTF-8 from the GUI), colour-code bytes included. In time-attack levels the score is the bitwise NOT of
// the race time in milliseconds, so a shorter time is a larger score; scores
// compare as unsigned.
struct HighscoreEntry
{
    std::string name;
    std::uint32_t score = 0;
};

// The player's records: a table of at most five entries per level and the set
// of completed levels, both kept in "highscores.dat" in the working directory.
// Levels are known by the fingerprint of their file's contents, so a renamed
// level keeps its records and an edited one starts new ones. A level file that
// cannot be read has the fingerprint 0, so all such levels share one table and
// one completion mark.
//
// "highscores.dat", little-endian, every byte before the seal XORed with a
// key that depends on its file offset only:
//
//   u32 table count, then per table in ascending fingerprint order:
//       u64 level fingerprint, u32 entry count (0..5), per entry best first:
//       u32 name length, the name's bytes, u32 score
//   u32 completed count, then the completed fingerprints ascending (u64)
//   u64 seal: the fingerprint of every byte before it, not scrambled
//
// Every file there may be the player's only copy of the records, so none is
// ever lost: a file whose seal does not match, or whose contents do not fit
// this layout exactly, is moved aside ("highscores.dat.damaged", then
// ".damaged.1" ...) and the store starts empty; a file that cannot be read
// (no permission, not a regular file) is never written over: the game plays
// on without saving records. Either is told with one ERROR line. A missing
// file is the first start.
class Highscores
{
public:
    static constexpr std::size_t maxEntries = 5;

    // The one store, loaded on first use, saved once more at program exit.
    static Highscores& inst();

    Highscores(const Highscores&) = delete;
    Highscores& operator=(const Highscores&) = delete;

    bool isLevelCompleted(const std::string& levelFile) const;
    void setLevelCompleted(const std::string& levelFile);

    // A copy of the level's table, best first; empty when it has none.
    std::vector<HighscoreEntry> getEntries(const std::string& levelFile) const;

    // How many stored entries beat the score: 0 is a new best, maxEntries or
    // more means it would not enter the table.
    unsigned getRank(const std::string& levelFile, unsigned score) const;

    // Inserts before the first entry that the score equals or beats, so the
    // newest of equal scores comes first, keeps the best five and saves.
    // False when the record was not saved (it stays for this session).
    bool addEntry(const std::string& levelFile, const HighscoreEntry& entry);

    // The table as display text: the names column ("1. name" lines) and the
    // scores column (race times in time-attack levels).
    std::pair<std::string, std::string> getTableText(const std::string& levelFile) const;

    // Drops the level's table and saves; its completion mark stays.
    void clearTable(const std::string& levelFile);

    // Where the store tells what happened to a file it could not use; the
    // logger must outlive its use (start-up attaches it and detaches it
    // before the logger goes).
    static void setLogger(Logger* logger);

    // Replaces the store by the contents of the file; empty when the file is
    // missing, damaged (then moved aside) or unreadable (then never saved
    // over).
    void load();

    // Writes the whole store through saveFile (FileSave.h): a failed or
    // interrupted save keeps the previous records. False when nothing was
    // saved, also when the file loaded could not be read.
    bool save();

private:
    Highscores();
    ~Highscores();

    void refuseSaving(const std::string& why);
    void report(const std::string& message) const;

    // Decided once, so the save at exit lands where the store was loaded from
    // even if the working directory has changed by then.
    std::string path;
    // False while a file stands at the path that could not be read.
    bool saving = true;
    std::map<std::uint64_t, std::vector<HighscoreEntry>> tables;
    std::set<std::uint64_t> completed;
};

// Read count bytes at the file's current position and undo the scrambling of
// their offsets; the number of bytes read.
std::size_t readScrambled(std::FILE* file, std::size_t count, void* destination);

// Scramble count bytes for the offsets at the file's current position and
// write them; the number of bytes written.
std::size_t writeScrambled(std::FILE* file, const void* source, std::size_t count);
