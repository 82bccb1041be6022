/*
 * Keeps the player's high-score tables and the set of completed levels, both keyed by a
 * fingerprint of the level file, in one store file. Each stored byte is scrambled with a key taken
 * from its file offset, and an unscrambled 8-byte seal follows the data. Highscores::inst builds
 * the single store on first use, and its constructor loads the file. Every change saves the whole
 * store at once, and the destructor saves again. A damaged file is moved aside and the records
 * start anew; an unreadable one turns saving off for the session, so it is never overwritten.
 */
#include "Highscores.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <system_error>

#include "FileAccess.h"
#include "FileFingerprint.h"
#include "FileSave.h"
#include "Level.h"
#include "Logger.h"

namespace {

const char* const storeFileName = "highscores.dat";

// Where the store's problems are told; none until start-up attaches one.
Logger* storeLogger = nullptr;

// Smallest stored sizes, for bounding a count by the bytes that are left.
constexpr std::int64_t minTableBytes = 8 + 4;
// An entry stores at least its name length and its score, each four bytes; a table stores at least
// its eight-byte fingerprint and its four-byte entry count.
constexpr std::int64_t entryBytes = 4 + 4; // plus the name
constexpr std::int64_t completedBytes = 8;

// The key of the byte at file offset P: the low byte of the first output of
// an MT19937 seeded with P. That first output only needs state words 0, 1 and
// 397 of the seeding and the first step of the state regeneration, so the
// other 620 words are never computed.
unsigned char scrambleKey(std::uint32_t position)
{
    const std::uint32_t word0 = position;
    std::uint32_t word = word0, word1 = 0;
    // Only the seeding steps up to word 397 are run, and word 1 is kept on the way, since the
    // single output needs nothing else.
    for (std::uint32_t i = 1; i <= 397; ++i) {
        word = 1812433253u * (word ^ (word >> 30)) + i;
        if (i == 1) word1 = word;
    }
    const std::uint32_t word397 = word;
    const std::uint32_t mixed = (word0 & 0x80000000u) | (word1 & 0x7FFFFFFFu);
    std::uint32_t y = word397 ^ (mixed >> 1) ^ ((mixed & 1u) ? 0x9908B0DFu : 0u);
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return static_cast<unsigned char>(y & 0xFFu);
}

// XOR with an offset-based key, so the same call both scrambles and unscrambles, and any byte can
// be handled without the bytes before it.
void scramble(unsigned char* bytes, std::size_t count, long position)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] ^= scrambleKey(static_cast<std::uint32_t>(position + static_cast<long>(i)));
}

// A level file that cannot be read has the fingerprint 0: all such levels
// share one table and one completion mark.
std::uint64_t levelFingerprint(const std::string& levelFile)
{
    return getFileFingerprint("data\\levels\\" + levelFile, 0);
}

// Little-endian: 0x01020304 is appended as the bytes 04 03 02 01, the order readU32 puts back
// together.
void appendU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

void appendU64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// Reads the scrambled part of the store and never more than it holds: every
// count and length is checked against the bytes left before anything is
// allocated for it.
class StoreReader
{
public:
    StoreReader(std::FILE* file, std::int64_t length) : file(file), left(length) {}

    std::int64_t bytesLeft() const { return left; }

    bool readU32(std::uint32_t& value)
    {
        unsigned char bytes[4];
        if (!readBytes(bytes, 4)) return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        return true;
    }

    bool readU64(std::uint64_t& value)
    {
        unsigned char bytes[8];
        if (!readBytes(bytes, 8)) return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        return true;
    }

    // The length is checked against the bytes left before the resize, so a huge length in a
    // damaged file is refused without allocating; a zero length yields an empty name and reads
    // nothing.
    bool readString(std::string& text, std::uint32_t length)
    {
        if (static_cast<std::int64_t>(length) > left) return false;
        text.resize(length);
        return length == 0 || readBytes(text.data(), length);
    }

private:
    bool readBytes(void* destination, std::size_t count)
    {
        if (static_cast<std::int64_t>(count) > left) return false;
        if (readScrambled(file, count, destination) != count) return false;
        left -= static_cast<std::int64_t>(count);
        return true;
    }

    std::FILE* file;
    std::int64_t left;
};

bool readStore(std::FILE* file, std::int64_t length,
               std::map<std::uint64_t, std::vector<HighscoreEntry>>& tables,
               std::set<std::uint64_t>& completed)
{
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    StoreReader reader(file, length);

    std::uint32_t tableCount = 0;
    if (!reader.readU32(tableCount)) return false;
    // With 100 bytes left, at most 100 / 12 = 8 tables can fit, so a larger count is rejected at
    // once.
    if (static_cast<std::int64_t>(tableCount) > reader.bytesLeft() / minTableBytes) return false;
    for (std::uint32_t t = 0; t < tableCount; ++t) {
        std::uint64_t fingerprint = 0;
        std::uint32_t entryCount = 0;
        if (!reader.readU64(fingerprint) || !reader.readU32(entryCount)) return false;
        if (entryCount > Highscores::maxEntries) return false;
        if (static_cast<std::int64_t>(entryCount) > reader.bytesLeft() / entryBytes) return false;
        std::vector<HighscoreEntry> entries(entryCount);
        for (HighscoreEntry& entry : entries) {
            std::uint32_t nameLength = 0;
            if (!reader.readU32(nameLength) || !reader.readString(entry.name, nameLength) ||
                !reader.readU32(entry.score))
                return false;
        }
        // A fingerprint that appears twice keeps the later table.
        tables[fingerprint] = std::move(entries);
    }

    std::uint32_t completedCount = 0;
    if (!reader.readU32(completedCount)) return false;
    if (static_cast<std::int64_t>(completedCount) > reader.bytesLeft() / completedBytes) return false;
    for (std::uint32_t c = 0; c < completedCount; ++c) {
        std::uint64_t fingerprint = 0;
        if (!reader.readU64(fingerprint)) return false;
        completed.insert(fingerprint);
    }
    // The layout must end exactly at the seal.
    return reader.bytesLeft() == 0;
}

} // namespace

// The key depends on where the bytes sit in the file, so the position is taken before reading;
// only the bytes actually read are unscrambled.
std::size_t readScrambled(std::FILE* file, std::size_t count, void* destination)
{
    const long position = std::ftell(file);
    if (position < 0) return 0;
    const std::size_t read = std::fread(destination, 1, count, file);
    scramble(static_cast<unsigned char*>(destination), read, position);
    return read;
}

// The source is copied piece by piece into a local buffer, so the caller's bytes stay unchanged,
// and each piece is keyed with its own final offset.
std::size_t writeScrambled(std::FILE* file, const void* source, std::size_t count)
{
    const long position = std::ftell(file);
    if (position < 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(source);
    unsigned char buffer[4096];
    std::size_t written = 0;
    while (written < count) {
        const std::size_t piece = std::min(sizeof buffer, count - written);
        std::copy(bytes + written, bytes + written + piece, buffer);
        scramble(buffer, piece, position + static_cast<long>(written));
        const std::size_t done = std::fwrite(buffer, 1, piece, file);
        written += done;
        // A short write stops the loop, and the count returned is what reached the file.
        if (done != piece) break;
    }
    return written;
}

// Built on first call; its destructor runs at program exit and saves the store.
Highscores& Highscores::inst()
{
    static Highscores store;
    return store;
}

Highscores::Highscores()
{
    std::error_code error;
    // The path is fixed when the store is made, so a later change of the working directory does
    // not move the file; if the absolute path fails, the bare name is used.
    const std::filesystem::path absolute = std::filesystem::absolute(storeFileName, error);
    path = error ? std::string(storeFileName) : absolute.string();
    load();
}

Highscores::~Highscores()
{
    save();
}

bool Highscores::isLevelCompleted(const std::string& levelFile) const
{
    return completed.count(levelFingerprint(levelFile)) != 0;
}

void Highscores::setLevelCompleted(const std::string& levelFile)
{
    completed.insert(levelFingerprint(levelFile));
    save();
}

std::vector<HighscoreEntry> Highscores::getEntries(const std::string& levelFile) const
{
    const auto table = tables.find(levelFingerprint(levelFile));
    return table == tables.end() ? std::vector<HighscoreEntry>() : table->second;
}

// Counts only strictly higher scores, which is the index where addEntry would insert the score:
// with 500, 300, 300 stored, a new 300 gets rank 1.
unsigned Highscores::getRank(const std::string& levelFile, unsigned score) const
{
    const std::vector<HighscoreEntry> entries = getEntries(levelFile);
    return static_cast<unsigned>(std::count_if(entries.begin(), entries.end(),
                                               [score](const HighscoreEntry& e) { return e.score > score; }));
}

bool Highscores::addEntry(const std::string& levelFile, const HighscoreEntry& entry)
{
    std::vector<HighscoreEntry>& table = tables[levelFingerprint(levelFile)];
    // The new entry goes before the first one that is equal or lower, so it ranks above older
    // equal scores.
    const auto place = std::find_if(table.begin(), table.end(),
                                    [&entry](const HighscoreEntry& e) { return e.score <= entry.score; });
    table.insert(place, entry);
    // Entries pushed past maxEntries fall off the bottom, possibly the new one itself.
    if (table.size() > maxEntries) table.resize(maxEntries);
    return save();
}

std::pair<std::string, std::string> Highscores::getTableText(const std::string& levelFile) const
{
    const std::vector<HighscoreEntry> entries = getEntries(levelFile);
    // Two columns, names and scores, each line ending in a newline; an empty table gives only the
    // first column's text.
    if (entries.empty()) return {"Bisher noch keine Rekorde!\n", ""};

    const bool timeAttack = Level::readLevelInfo(levelFile).type == "TimeAttack";
    std::string names, scores;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        names += std::to_string(i + 1) + ". " + entries[i].name + "\n";
        // Time-attack scores are stored as the complement of the time, so a faster time is a
        // higher score; other scores are shown as signed 32-bit values.
        scores += (timeAttack ? formatTime(~entries[i].score)
                              : std::to_string(static_cast<std::int32_t>(entries[i].score))) +
                  "\n";
    }
    return {names, scores};
}

void Highscores::clearTable(const std::string& levelFile)
{
    tables.erase(levelFingerprint(levelFile));
    save();
}

void Highscores::setLogger(Logger* logger)
{
    storeLogger = logger;
}

void Highscores::load()
{
    tables.clear();
    completed.clear();
    // Saving is allowed again unless this load refuses it; with a missing file it stays on, and
    // the first save creates the file.
    saving = true;

    FileStatus status;
    std::FILE* file = openRegularFile(path, status);
    // No file yet: the first start.
    if (!file && status == FileStatus::Missing) return;
    if (!file) {
        refuseSaving(describe(status));
        return;
    }

    // Nothing in the file is trusted before its seal matches, and even then
    // every count is bounded by the bytes that are there.
    bool readable = false, intact = false;
    const std::int64_t size = getRegularFileSize(file);
    // A file too short to hold a seal is readable but never intact, so it takes the damaged path
    // below, an empty file included.
    if (size >= 0 && size < 8) {
        readable = true;
    } else if (size >= 8) {
        std::uint64_t computed = 0;
        unsigned char sealBytes[8];
        // The seal is the last eight bytes, read plainly, and the fingerprint is computed over
        // everything before them.
        if (getStreamFingerprint(file, size - 8, computed) &&
            std::fseek(file, static_cast<long>(size - 8), SEEK_SET) == 0 &&
            std::fread(sealBytes, 1, 8, file) == 8) {
            readable = true;
            std::uint64_t stored = 0;
            for (int i = 0; i < 8; ++i)
                stored |= static_cast<std::uint64_t>(sealBytes[i]) << (8 * i);
            // The && means readStore parses nothing unless the seal matches; the length given
            // excludes the seal.
            intact = stored == computed && readStore(file, size - 8, tables, completed);
        }
    }
    std::fclose(file);
    if (intact) return;

    tables.clear();
    completed.clear();
    // Tables may be half filled by a failed readStore, so they were cleared above before either
    // outcome.
    if (!readable) {
        refuseSaving("kann nicht gelesen werden");
        return;
    }
    // Damaged: kept aside under a free name before a new store takes its
    // place.
    std::string aside;
    // A nonzero result is an error number; the store then keeps the damaged file in place and
    // stops saving rather than overwrite it.
    if (const int error = moveToFreeName(path, ".damaged", aside)) {
        refuseSaving(std::string("ist besch\xE4" "digt und kann nicht beiseitegelegt werden (") +
                     std::strerror(error) + ")");
        return;
    }
    report(std::string("Die Rekorddatei ") + storeFileName + " ist besch\xE4" "digt; sie wurde als " +
           std::filesystem::path(aside).filename().string() + " beiseitegelegt, die Rekorde beginnen neu");
}

void Highscores::refuseSaving(const std::string& why)
{
    // What stands there may be the player's only copy of the records.
    saving = false;
    report(std::string("Die Rekorddatei ") + storeFileName + " " + why +
           "; Rekorde werden in dieser Sitzung nicht gespeichert");
}

void Highscores::report(const std::string& message) const
{
    // Without an attached logger, messages are dropped.
    if (storeLogger) storeLogger->error(message, __FILE_NAME__, __LINE__);
}

bool Highscores::save()
{
    // Returns false while saving is refused, which addEntry passes on to its caller.
    if (!saving) return false;

    std::string plain;
    // The layout is: table count, then per table its fingerprint, entry count and each entry as
    // name length, name and score; then the completed count and fingerprints, all little-endian.
    appendU32(plain, static_cast<std::uint32_t>(tables.size()));
    for (const auto& [fingerprint, entries] : tables) {
        appendU64(plain, fingerprint);
        appendU32(plain, static_cast<std::uint32_t>(entries.size()));
        for (const HighscoreEntry& entry : entries) {
            appendU32(plain, static_cast<std::uint32_t>(entry.name.size()));
            plain += entry.name;
            appendU32(plain, entry.score);
        }
    }
    appendU32(plain, static_cast<std::uint32_t>(completed.size()));
    for (const std::uint64_t fingerprint : completed)
        appendU64(plain, fingerprint);

    return saveFile(path, [&plain](std::FILE* file) {
               if (writeScrambled(file, plain.data(), plain.size()) != plain.size() || std::fflush(file) != 0)
                   return false;
               // The seal is taken from what the disk gives back, not from
               // the buffer, so it covers exactly the bytes that the next
               // load reads.
               std::uint64_t seal = 0;
               if (!getStreamFingerprint(file, static_cast<std::int64_t>(plain.size()), seal)) return false;
               std::string sealBytes;
               appendU64(sealBytes, seal);
               // The seal is written after the data, unscrambled, and saveFile's result of 0
               // counts as success.
               return std::fseek(file, 0, SEEK_END) == 0 &&
                      std::fwrite(sealBytes.data(), 1, sealBytes.size(), file) == sealBytes.size();
           }) == 0;
}
