/*
 * Tests the highscore store and the two file helpers it rests on: the file fingerprint and the
 * offset-keyed scrambling. The global operator new is replaced so one test can measure the largest
 * allocation made while a forged file loads. Small reference functions rebuild the fingerprint,
 * the scrambling and a sealed store file from scratch, so expected bytes never come from the code
 * under test. Every fixture test shares the one `Highscores::inst()` object, so
 * `HighscoresTest::SetUp` first clears every store file and the level folder, then reloads, and
 * only after that attaches its own logger. A test's records therefore never reach the next one.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileFingerprint.h"
#include "Highscores.h"
#include "LogHandler.h"
#include "Logger.h"
#include "TestSupport.h"

// The largest single request to operator new while watching is on, so that a
// forged count that would make the loader allocate gigabytes is seen even
// where the system would grant the memory.
namespace {
// Only allocations made while this is set are measured, so the test's own allocations around
// `store.load()` are not counted.
std::atomic<bool> watchingAllocations{false};
// The test resets this to 0 before each forged load and reads it after.
std::atomic<std::size_t> largestAllocation{0};

// A zero-size request still takes one byte, so `new` of size 0 gets a distinct non-null pointer;
// when `malloc` fails this throws, as any operator new must.
void* allocate(std::size_t size)
{
    if (watchingAllocations.load()) {
        std::size_t seen = largestAllocation.load();
        // A failed `compare_exchange_weak` reloads `seen`, so the loop ends once a value at least
        // as large is stored. Example: with 100 stored, a request of 4096 stores 4096, and a later
        // request of 50 never enters the loop.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
} // namespace

// Every `new` in the program, the store's and gtest's alike, goes through `allocate`, so every
// form of `delete` below must pair it with `free`.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

namespace fs = std::filesystem;

// The fingerprint's fixed seed; every stored fingerprint depends on it.
constexpr std::uint32_t fingerprintSeed = 0x4272694Du;

// The fingerprint written out afresh from its definition: per 8-byte block a
// key of eight generator bytes, the first shifted out and the lowest left 0,
// XORed with the block read little-endian and zero-padded.
std::uint64_t referenceFingerprint(const std::string& bytes)
{
    // A fresh generator for each call restarts the key sequence at each file start, and each
    // 8-byte block takes eight draws.
    std::mt19937 generator(fingerprintSeed);
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t key = 0;
        for (int k = 0; k < 8; ++k)
            key = (key | (generator() & 0xFFu)) << 8;
        std::uint64_t block = 0;
        // For a 13-byte input the second block holds bytes 8..12 in its low five bytes; the key is
        // still built in full.
        for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            block |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
        // Keys depend on the block index, so swapping two blocks changes the result; an empty
        // input never enters the loop and yields 0.
        result ^= key ^ block;
    }
    return result;
}

// Each byte's key comes from a generator seeded with that byte's own offset, so it does not depend
// on how the writes were split.
unsigned char referenceKey(std::uint32_t position)
{
    std::mt19937 generator(position);
    return static_cast<unsigned char>(generator() & 0xFFu);
}

std::string scrambled(std::string bytes)
{
    // XOR undoes itself, so scrambling twice gives the input back; offsets count from 0, matching
    // a file written from its start.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ referenceKey(static_cast<std::uint32_t>(i)));
    return bytes;
}

// Little-endian, with the char cast keeping the low byte: 500 becomes F4 01 00 00.
void putU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

void putU64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// There is no bounds check here; the caller makes sure `at + 8` is within the string.
std::uint64_t getU64(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// A complete store file from the plain layout: scrambled, then sealed.
std::string sealedStore(const std::string& plain)
{
    // The seal covers the scrambled bytes, not the plain ones, and is appended unscrambled as
    // eight little-endian bytes.
    std::string file = scrambled(plain);
    putU64(file, referenceFingerprint(file));
    return file;
}

// Also the prefix of the `.tmp` and `.damaged` names that `storeNames` collects.
const char* const storeFile = "highscores.dat";

// The store's ERROR lines.
class ErrorLines : public LogHandler
{
public:
    explicit ErrorLines(Logger& logger) : LogHandler(logger) {}
    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        // Only ERROR lines are kept; the tests count them to see that a failure is reported
        // exactly once.
        if (level == LogLevel::ERROR) lines.push_back(message);
    }
    std::vector<std::string> lines;
};

// Every name in the working folder that belongs to the store.
std::vector<std::string> storeNames()
{
    std::vector<std::string> names;
    // `rfind(prefix, 0) == 0` is a starts-with test.
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().rfind(storeFile, 0) == 0)
            names.push_back(entry.path().filename().string());
    // Sorted so comparisons with expected lists do not depend on directory order: "highscores.dat"
    // comes before "highscores.dat.damaged", which comes before ".damaged.1".
    std::sort(names.begin(), names.end());
    return names;
}

using test::AsPlayer;

class HighscoresTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // `remove_all`, because an earlier test may leave a folder at the store's name.
        for (const std::string& name : storeNames())
            fs::remove_all(name);
        fs::remove_all("victim.txt");
        fs::remove_all("data");
        fs::create_directories("data/levels");
        for (const char* level : {"standard.level", "race.level"})
            fs::copy_file(fixture(level), std::string("data/levels/") + level);
        // A byte copy of `standard.level`, so both share one fingerprint.
        fs::copy_file(fixture("standard.level"), "data/levels/renamed.level");
        test::writeFile("data/levels/other.level", "<Level name=\"Anders\" />\n");
        // With no store file this empties the singleton, which would otherwise still hold the
        // records of the previous test.
        store.load();
        ASSERT_TRUE(store.getEntries("standard.level").empty());
        // Attached after the load, so anything that load logged is not counted.
        Highscores::setLogger(&logger);
    }

    // Detached because `logger` dies with the fixture while the singleton lives on.
    void TearDown() override { Highscores::setLogger(nullptr); }

    static std::string fixture(const std::string& name)
    {
        return test::sourceDir() + "/tests/fixtures/highscores/" + name;
    }

    // The whole level file with no tail excluded, the way the store identifies levels in these
    // tests.
    static std::uint64_t levelFingerprint(const std::string& level)
    {
        return referenceFingerprint(test::readFile("data/levels/" + level));
    }

    // Names run A, B, C in the order given, so {100, 200, 300} gives C the top score.
    void fillTable(const std::string& level, std::initializer_list<std::uint32_t> scores)
    {
        char name = 'A';
        for (const std::uint32_t score : scores)
            store.addEntry(level, {std::string(1, name++), score});
    }

    static std::vector<std::uint32_t> scoresOf(const std::vector<HighscoreEntry>& entries)
    {
        std::vector<std::uint32_t> scores;
        for (const HighscoreEntry& entry : entries)
            scores.push_back(entry.score);
        return scores;
    }

    // A reference to the shared singleton; its state is reset only through the files and `load`.
    Highscores& store = Highscores::inst();
    // Declared before `errors` so that it exists when `errors` registers with it and is destroyed
    // after it.
    Logger logger;
    ErrorLines errors{logger};
};

} // namespace

TEST(FileFingerprint, MatchesTheDefinitionOnAKnownFile)
{
    const std::string path = test::sourceDir() + "/tests/fixtures/highscores/thirteen.bin";
    const std::string bytes = test::readFile(path);
    ASSERT_EQ(bytes.size(), 13u);
    // The second argument is a tail left out of the fingerprint; 0 covers all 13 bytes.
    EXPECT_EQ(getFileFingerprint(path, 0), referenceFingerprint(bytes));
    // Pinned as well: records of players depend on this very value.
    EXPECT_EQ(getFileFingerprint(path, 0), 0x1036F233B652AF63ull);
    // 13 - 5 leaves exactly one full block, and 13 - 12 leaves a single byte.
    EXPECT_EQ(getFileFingerprint(path, 5), referenceFingerprint(bytes.substr(0, 8)));
    EXPECT_EQ(getFileFingerprint(path, 12), referenceFingerprint(bytes.substr(0, 1)));
}

TEST(FileFingerprint, IsZeroWithoutBytes)
{
    test::writeFile("empty.bin", "");
    test::writeFile("four.bin", "abcd");
    fs::create_directories("a_directory");
    EXPECT_EQ(getFileFingerprint("empty.bin", 0), 0u);
    // A tail equal to the length leaves nothing, and so does a longer one; that length must not
    // wrap round into a huge unsigned value.
    EXPECT_EQ(getFileFingerprint("four.bin", 4), 0u);
    // A tail longer than the file is no wrap-around into a huge length.
    EXPECT_EQ(getFileFingerprint("four.bin", 5), 0u);
    EXPECT_EQ(getFileFingerprint("four.bin", 0xFFFFFFFFu), 0u);
    // Missing files and directories also give 0, the same fingerprint as an empty file.
    EXPECT_EQ(getFileFingerprint("missing.bin", 0), 0u);
    EXPECT_EQ(getFileFingerprint("a_directory", 0), 0u);
}

TEST(FileFingerprint, DependsOnTheContentsOnly)
{
    // Longer than one read chunk, so the chunk seams are crossed too.
    std::string bytes(200005, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    fs::create_directories("sub");
    test::writeFile("first.bin", bytes);
    test::writeFile("sub/second.bin", bytes);
    // 200005 is not a multiple of 8, so a zero-padded last block is covered as well.
    EXPECT_EQ(getFileFingerprint("first.bin", 0), referenceFingerprint(bytes));
    // A backslash separator names the same file as the slash form, so both paths must fingerprint
    // alike.
    EXPECT_EQ(getFileFingerprint("sub\\second.bin", 0), getFileFingerprint("first.bin", 0));
    // One flipped bit in the middle must change the result.
    bytes[100000] ^= 1;
    test::writeFile("sub/second.bin", bytes);
    EXPECT_NE(getFileFingerprint("sub\\second.bin", 0), getFileFingerprint("first.bin", 0));
}

TEST(Scrambling, KeysDependOnTheFileOffsetAlone)
{
    std::string plain(1500, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i % 253);

    std::FILE* file = std::fopen("scrambled.bin", "w+b");
    ASSERT_NE(file, nullptr);
    // Two writes continue from the current position, so the second one's keys start at offset
    // 1000.
    ASSERT_EQ(writeScrambled(file, plain.data(), 1000), 1000u);
    ASSERT_EQ(writeScrambled(file, plain.data() + 1000, 500), 500u);
    // Far out, where a key table or a wrapped offset would show.
    ASSERT_EQ(std::fseek(file, 100000, SEEK_SET), 0);
    ASSERT_EQ(writeScrambled(file, plain.data(), 16), 16u);
    std::fflush(file);

    const std::string raw = test::readFile("scrambled.bin");
    ASSERT_EQ(raw.size(), 100016u);
    for (std::uint32_t p = 0; p < 1500; ++p)
        ASSERT_EQ(static_cast<unsigned char>(raw[p]), static_cast<unsigned char>(plain[p] ^ referenceKey(p)))
            << "offset " << p;
    for (std::uint32_t p = 100000; p < 100016; ++p)
        ASSERT_EQ(static_cast<unsigned char>(raw[p]),
                  static_cast<unsigned char>(plain[p - 100000] ^ referenceKey(p)))
            << "offset " << p;

    std::string back(1500, '\0');
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    // The reads split at 700 and 800, unlike the writes, so read keys must follow the offset too.
    ASSERT_EQ(readScrambled(file, 700, back.data()), 700u);
    ASSERT_EQ(readScrambled(file, 800, back.data() + 700), 800u);
    EXPECT_EQ(back, plain);
    std::fclose(file);
}

TEST_F(HighscoresTest, SavesTheDocumentedLayout)
{
    store.addEntry("standard.level", {"Ann", 300});
    // Inserted after Ann yet stored first: tables are kept highest first, and each change is saved
    // at once.
    store.addEntry("standard.level", {"Bo", 500});
    store.setLevelCompleted("race.level");

    const std::string file = test::readFile(storeFile);
    ASSERT_GE(file.size(), 8u);
    // The seal is checked on its own first, so a mismatch there is told apart from a layout
    // mismatch.
    EXPECT_EQ(getU64(file, file.size() - 8), referenceFingerprint(file.substr(0, file.size() - 8)));

    // Expected plain layout: table count, then per table the level fingerprint, entry count and
    // each entry as name length, name bytes and score, then the completed count and its
    // fingerprints.
    std::string plain;
    putU32(plain, 1);
    putU64(plain, levelFingerprint("standard.level"));
    putU32(plain, 2);
    putU32(plain, 2);
    plain += "Bo";
    putU32(plain, 500);
    putU32(plain, 3);
    plain += "Ann";
    putU32(plain, 300);
    putU32(plain, 1);
    putU64(plain, levelFingerprint("race.level"));
    EXPECT_EQ(file, sealedStore(plain));
    // A successful save leaves no temporary file.
    EXPECT_FALSE(fs::exists(std::string(storeFile) + ".tmp"));
}

TEST_F(HighscoresTest, ReloadsWhatItSaved)
{
    fillTable("standard.level", {100, 200, 300});
    // Complemented as a time is, and the name carries UTF-8 bytes.
    store.addEntry("race.level", {"Renner \xC3\xA4", ~61000u});
    store.setLevelCompleted("standard.level");
    store.setLevelCompleted("other.level");

    store.load();
    EXPECT_EQ(scoresOf(store.getEntries("standard.level")), (std::vector<std::uint32_t>{300, 200, 100}));
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "C");
    ASSERT_EQ(store.getEntries("race.level").size(), 1u);
    EXPECT_EQ(store.getEntries("race.level")[0].name, "Renner \xC3\xA4");
    EXPECT_TRUE(store.isLevelCompleted("standard.level"));
    EXPECT_TRUE(store.isLevelCompleted("other.level"));
    // Entries and completion are independent: `race.level` has records but no mark.
    EXPECT_FALSE(store.isLevelCompleted("race.level"));
}

TEST_F(HighscoresTest, LevelsAreKnownByTheirContents)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.setLevelCompleted("standard.level");
    EXPECT_EQ(store.getEntries("renamed.level").size(), 1u);
    EXPECT_TRUE(store.isLevelCompleted("renamed.level"));

    // One extra space changes the fingerprint, so the records no longer apply.
    test::writeFile("data/levels/renamed.level", test::readFile("data/levels/standard.level") + " ");
    EXPECT_TRUE(store.getEntries("renamed.level").empty());
    EXPECT_FALSE(store.isLevelCompleted("renamed.level"));
}

TEST_F(HighscoresTest, LoadsAFileMadeByTheLayoutAlone)
{
    // A later table under the same fingerprint replaces the earlier one; a
    // file with completed levels and no tables keeps its marks.
    std::string plain;
    // Two tables under one fingerprint: the second, "Neu", must win.
    putU32(plain, 2);
    for (const char* name : {"Alt", "Neu"}) {
        putU64(plain, levelFingerprint("standard.level"));
        putU32(plain, 1);
        putU32(plain, 3);
        plain += name;
        putU32(plain, 42);
    }
    putU32(plain, 1);
    putU64(plain, levelFingerprint("race.level"));
    test::writeFile(storeFile, sealedStore(plain));
    store.load();
    ASSERT_EQ(store.getEntries("standard.level").size(), 1u);
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "Neu");
    EXPECT_TRUE(store.isLevelCompleted("race.level"));

    plain.clear();
    // No tables, two completed levels.
    putU32(plain, 0);
    putU32(plain, 2);
    putU64(plain, levelFingerprint("race.level"));
    putU64(plain, levelFingerprint("standard.level"));
    test::writeFile(storeFile, sealedStore(plain));
    store.load();
    EXPECT_TRUE(store.isLevelCompleted("race.level"));
    EXPECT_TRUE(store.isLevelCompleted("standard.level"));
    EXPECT_TRUE(store.getEntries("standard.level").empty());
}

TEST_F(HighscoresTest, AnyChangedByteDropsEverything)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.setLevelCompleted("race.level");
    const std::string good = test::readFile(storeFile);

    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Flipping bit 4 of every byte in turn, the seal included, must reject the whole file and
        // keep no partial records.
        bad[i] = static_cast<char>(bad[i] ^ 0x10);
        test::writeFile(storeFile, bad);
        store.load();
        EXPECT_TRUE(store.getEntries("standard.level").empty()) << "byte " << i;
        EXPECT_FALSE(store.isLevelCompleted("race.level")) << "byte " << i;
    }
    // Restoring the good file shows the rejections above came from the damage.
    test::writeFile(storeFile, good);
    store.load();
    EXPECT_TRUE(store.isLevelCompleted("race.level"));
}

TEST_F(HighscoresTest, TruncatedFilesLoadEmpty)
{
    fillTable("standard.level", {1, 2, 3, 4, 5});
    store.setLevelCompleted("race.level");
    const std::string good = test::readFile(storeFile);
    // Every proper prefix, from empty up to one byte short.
    for (std::size_t length = 0; length < good.size(); ++length) {
        test::writeFile(storeFile, good.substr(0, length));
        store.load();
        EXPECT_TRUE(store.getEntries("standard.level").empty()) << "length " << length;
        EXPECT_FALSE(store.isLevelCompleted("race.level")) << "length " << length;
    }
}

TEST_F(HighscoresTest, SealedButForgedFilesLoadEmptyWithoutLargeAllocations)
{
    const std::uint64_t level = levelFingerprint("standard.level");
    // Table count 1, one level, the claimed counts, the name "Ann", score 7 and a completed count
    // of 0; `table(1, 3)` is an honest file.
    const auto table = [level](std::uint32_t entryCount, std::uint32_t nameLength) {
        std::string plain;
        putU32(plain, 1);
        putU64(plain, level);
        putU32(plain, entryCount);
        putU32(plain, nameLength);
        plain += "Ann";
        putU32(plain, 7);
        putU32(plain, 0);
        return plain;
    };
    // An honest table plus one extra byte: sealed data beyond the layout must still be refused.
    std::string hugeTables, hugeCompleted, trailing = table(1, 3) + "x";
    // A table count of 0xFFFFFFFF with only one empty table following.
    putU32(hugeTables, 0xFFFFFFFFu);
    putU64(hugeTables, level);
    putU32(hugeTables, 0);
    putU32(hugeCompleted, 0);
    // No tables and a completed count of 0x7FFFFFFF with only one fingerprint following.
    putU32(hugeCompleted, 0x7FFFFFFFu);
    putU64(hugeCompleted, level);

    const struct
    {
        const char* what;
        std::string plain;
    } cases[] = {
        {"table count", hugeTables},          {"entry count", table(0xFFFFFFFFu, 3)},
        {"six entries", table(6, 3)},         {"name length", table(1, 0xFFFFFFF0u)},
        {"name past the end", table(1, 40)},  {"completed count", hugeCompleted},
        {"bytes after the layout", trailing},
    };
    for (const auto& forged : cases) {
        test::writeFile(storeFile, sealedStore(forged.plain));
        largestAllocation = 0;
        watchingAllocations = true;
        store.load();
        watchingAllocations = false;
        // 1 MiB bound: a loader that reserved by a forged count would exceed it many times over.
        EXPECT_LT(largestAllocation.load(), 1u << 20) << forged.what;
        EXPECT_TRUE(store.getEntries("standard.level").empty()) << forged.what;
    }

    // The same shape with honest counts loads.
    test::writeFile(storeFile, sealedStore(table(1, 3)));
    // The honest counts load, so the refusals above come from the counts and not from the shape.
    store.load();
    ASSERT_EQ(store.getEntries("standard.level").size(), 1u);
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "Ann");
}

TEST_F(HighscoresTest, AFailedSaveKeepsTheOldFile)
{
    store.addEntry("standard.level", {"Ann", 300});
    const std::string old = test::readFile(storeFile);

    // The disk fills up while writing: files may not grow beyond the old
    // one (the signal that would end the program is ignored meanwhile).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // The soft size limit becomes the old file's size; the new file with Bo is longer, so its
    // write fails with EFBIG instead of the process being stopped by SIGXFSZ.
    small.rlim_cur = old.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = store.addEntry("standard.level", {"Bo", 500});
    // Restored at once, so later saves and tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(test::readFile(storeFile), old);
    // The failed save leaves no temporary file behind.
    EXPECT_EQ(storeNames(), std::vector<std::string>{storeFile});

    // The records in memory are saved with the next change that succeeds.
    EXPECT_TRUE(store.addEntry("standard.level", {"Cy", 700}));
    store.load();
    EXPECT_EQ(scoresOf(store.getEntries("standard.level")), (std::vector<std::uint32_t>{700, 500, 300}));
}

TEST_F(HighscoresTest, WhatStandsAtTheTemporaryNameIsNeitherFollowedNorTouched)
{
    ASSERT_TRUE(test::writeFile("victim.txt", "keep me"));
    const std::string temporary = std::string(storeFile) + ".tmp";
    // The save must neither write through a link at the temporary name nor remove it.
    fs::create_symlink(fs::absolute("victim.txt"), temporary);
    EXPECT_TRUE(store.addEntry("standard.level", {"Ann", 300}));
    EXPECT_EQ(test::readFile("victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(temporary));

    // Not even where every write fails.
    fs::remove(temporary);
    // Writes through this link would always fail, yet the save must still succeed.
    fs::create_symlink("/dev/full", temporary);
    EXPECT_TRUE(store.addEntry("standard.level", {"Bo", 500}));
    EXPECT_TRUE(fs::is_symlink(temporary));

    store.load();
    EXPECT_EQ(scoresOf(store.getEntries("standard.level")), (std::vector<std::uint32_t>{500, 300}));
    // Neither case may log an error.
    EXPECT_TRUE(errors.lines.empty());
}

// A store file that cannot be read may be the player's only copy: whatever
// stands there is kept, and the game plays on without saving records.
struct UnreadableStore
{
    // Used both for the logged name and for the test's name.
    const char* kind;
    // Creates the unreadable thing at `storeFile`; `intact` checks it afterwards.
    std::function<void()> make;
    std::function<bool()> intact;
    // Loaded as a player without root rights would load it.
    bool asPlayer;
};

class UnreadableStoreTest : public HighscoresTest, public testing::WithParamInterface<UnreadableStore>
{
};

TEST_P(UnreadableStoreTest, IsNeverWrittenOver)
{
    // Runs after SetUp's load of an empty folder, so the store starts empty.
    GetParam().make();
    {
        // Alive only for the load.
        std::unique_ptr<AsPlayer> player(GetParam().asPlayer ? new AsPlayer : nullptr);
        store.load();
    }
    EXPECT_TRUE(store.getEntries("standard.level").empty());
    // Exactly one error line, and it names the file.
    ASSERT_EQ(errors.lines.size(), 1u);
    EXPECT_NE(errors.lines[0].find(storeFile), std::string::npos) << errors.lines[0];

    // The records of this session stay in memory, but nothing is written.
    EXPECT_FALSE(store.addEntry("standard.level", {"Ann", 300}));
    store.setLevelCompleted("race.level");
    store.clearTable("race.level");
    EXPECT_FALSE(store.save());
    EXPECT_EQ(store.getEntries("standard.level").size(), 1u);
    EXPECT_TRUE(store.isLevelCompleted("race.level"));
    EXPECT_TRUE(GetParam().intact());
    EXPECT_EQ(storeNames(), std::vector<std::string>{storeFile});
    // The refusals after the load add no further lines.
    EXPECT_EQ(errors.lines.size(), 1u) << "one line says why, once";

    // Once the file can be read again, so it is.
    fs::remove_all(storeFile);
    store.load();
    EXPECT_TRUE(store.addEntry("standard.level", {"Bo", 500}));
}

// A valid sealed file holding no tables and one completion mark, so `intact` can check that its
// bytes are unchanged.
std::string storedRecords()
{
    std::string plain;
    putU32(plain, 0);
    putU32(plain, 1);
    putU64(plain, 0x0123456789ABCDEFull);
    return sealedStore(plain);
}

INSTANTIATE_TEST_SUITE_P(
    Highscores, UnreadableStoreTest,
    testing::Values(
        UnreadableStore{"folder",
                        [] {
                            // A folder with content inside, so that replacing it would need a
                            // recursive removal.
                            fs::create_directories(std::string(storeFile) + "/inside");
                        },
                        [] { return fs::is_directory(std::string(storeFile) + "/inside"); }, false},
        // Opening a FIFO for reading would wait for a writer that never comes.
        UnreadableStore{"fifo", [] { ASSERT_EQ(mkfifo(storeFile, 0600), 0); },
                        [] { return fs::is_fifo(storeFile); }, false},
        UnreadableStore{"noReadPermission",
                        [] {
                            ASSERT_TRUE(test::writeFile(storeFile, storedRecords()));
                            // No permissions at all; loaded as a player, since root can read
                            // regardless.
                            fs::permissions(storeFile, fs::perms::none);
                        },
                        [] {
                            // Read rights come back first, or `readFile` itself could not read the
                            // file.
                            fs::permissions(storeFile, fs::perms::owner_read | fs::perms::owner_write);
                            return test::readFile(storeFile) == storedRecords();
                        },
                        true}),
    [](const testing::TestParamInfo<UnreadableStore>& info) { return info.param.kind; });

// A damaged store is kept aside under a free name before a new one is
// written.
struct DamagedStore
{
    const char* kind;
    std::function<std::string(const std::string& good)> damage;
};

class DamagedStoreTest : public HighscoresTest, public testing::WithParamInterface<DamagedStore>
{
};

TEST_P(DamagedStoreTest, IsMovedAsideToAFreeName)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.setLevelCompleted("race.level");
    // The damage is applied to a good file that holds real records.
    const std::string damaged = GetParam().damage(test::readFile(storeFile));
    // Earlier damaged stores keep their names.
    ASSERT_TRUE(test::writeFile(std::string(storeFile) + ".damaged", "first"));

    // `.damaged` is taken, so the first move takes `.1` and the next `.2`.
    for (const char* aside : {"highscores.dat.damaged.1", "highscores.dat.damaged.2"}) {
        SCOPED_TRACE(aside);
        errors.lines.clear();
        // Rewritten each round, because the previous load moved the file away.
        ASSERT_TRUE(test::writeFile(storeFile, damaged));
        store.load();
        EXPECT_TRUE(store.getEntries("standard.level").empty());
        EXPECT_FALSE(store.isLevelCompleted("race.level"));
        EXPECT_EQ(test::readFile(aside), damaged);
        EXPECT_FALSE(fs::exists(storeFile));
        ASSERT_EQ(errors.lines.size(), 1u);
        EXPECT_NE(errors.lines[0].find(aside), std::string::npos) << errors.lines[0];
    }
    EXPECT_EQ(test::readFile(std::string(storeFile) + ".damaged"), "first");

    // The new store starts afresh.
    EXPECT_TRUE(store.addEntry("standard.level", {"Bo", 500}));
    store.load();
    EXPECT_EQ(scoresOf(store.getEntries("standard.level")), std::vector<std::uint32_t>{500});
    EXPECT_EQ(storeNames(), (std::vector<std::string>{"highscores.dat", "highscores.dat.damaged",
                                                      "highscores.dat.damaged.1", "highscores.dat.damaged.2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Highscores, DamagedStoreTest,
    testing::Values(DamagedStore{"sealBroken",
                                 [](std::string good) {
                                     // Any single flipped byte breaks the seal.
                                     good[5] = static_cast<char>(good[5] ^ 0x10);
                                     return good;
                                 }},
                    DamagedStore{"truncated", [](const std::string& good) { return good.substr(0, 20); }},
                    DamagedStore{"shorterThanTheSeal", [](const std::string& good) { return good.substr(0, 5); }},
                    DamagedStore{"empty", [](const std::string&) { return std::string(); }}),
    [](const testing::TestParamInfo<DamagedStore>& info) { return info.param.kind; });

TEST_F(HighscoresTest, InsertsNewestFirstAmongEqualScores)
{
    fillTable("standard.level", {900, 700, 500, 300, 100});
    // Equal to C's 500, yet placed before it: among equal scores the newest comes first.
    store.addEntry("standard.level", {"Neu", 500});
    const std::vector<HighscoreEntry> entries = store.getEntries("standard.level");
    EXPECT_EQ(scoresOf(entries), (std::vector<std::uint32_t>{900, 700, 500, 500, 300}));
    EXPECT_EQ(entries[2].name, "Neu");
    EXPECT_EQ(entries[3].name, "C");

    const struct
    {
        unsigned score, rank;
    } ranks[] = {{700, 1}, {1000, 0}, {50, 5}, {500, 2}, {901, 0}, {0x80000000u, 0}};
    for (const auto& r : ranks)
        EXPECT_EQ(store.getRank("standard.level", r.score), r.rank) << r.score;

    // Scores compare as unsigned: a "negative" score is a very large one.
    store.addEntry("standard.level", {"Gross", 0xFFFFFFF0u});
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "Gross");
}

TEST_F(HighscoresTest, TableTextShowsTimesInTimeAttackLevels)
{
    // The pair is the name column and the score column.
    EXPECT_EQ(store.getTableText("standard.level"),
              std::make_pair(std::string("Bisher noch keine Rekorde!\n"), std::string()));

    // Times are stored complemented, so 61000 shows as 01:01.00 and a shorter time is a larger
    // score: Bo's 60000 ranks above Ann, and 59999 would rank 0.
    store.addEntry("race.level", {"Ann", ~61000u});
    store.addEntry("race.level", {"Bo", ~60000u});
    EXPECT_EQ(store.getRank("race.level", ~59999u), 0u);
    EXPECT_EQ(store.getTableText("race.level"),
              std::make_pair(std::string("1. Bo\n2. Ann\n"), std::string("01:00.00\n01:01.00\n")));

    store.addEntry("standard.level", {"Cy", 1234});
    // Shown as -1 in a normal level, yet ranked first because ranking compares unsigned.
    store.addEntry("standard.level", {"Dee", 0xFFFFFFFFu});
    EXPECT_EQ(store.getTableText("standard.level"),
              std::make_pair(std::string("1. Dee\n2. Cy\n"), std::string("-1\n1234\n")));
}

TEST_F(HighscoresTest, ClearingATableKeepsTheCompletionMark)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.addEntry("race.level", {"Bo", 1});
    store.setLevelCompleted("standard.level");
    store.clearTable("standard.level");
    // Reloading shows the cleared table was saved with its mark, and the other table left
    // untouched.
    store.load();
    EXPECT_TRUE(store.getEntries("standard.level").empty());
    EXPECT_TRUE(store.isLevelCompleted("standard.level"));
    EXPECT_EQ(store.getEntries("race.level").size(), 1u);
}

// Every level file that cannot be read has the fingerprint 0: such levels
// share one table and one completion mark, kept across a restart.
TEST_F(HighscoresTest, UnreadableLevelsShareOneTableAndMark)
{
    // Neither level file exists, so both get fingerprint 0, like any unreadable file.
    store.addEntry("missing.level", {"Ann", 300});
    store.setLevelCompleted("gone.level");
    store.addEntry("standard.level", {"Bo", 1});
    store.load();

    for (const char* level : {"missing.level", "gone.level", "never.level"}) {
        SCOPED_TRACE(level);
        const std::vector<HighscoreEntry> entries = store.getEntries(level);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "Ann");
        // Rank 1 because Ann's 300 stands above a score of 1.
        EXPECT_EQ(store.getRank(level, 1), 1u);
        EXPECT_TRUE(store.isLevelCompleted(level));
    }
    // The readable level keeps its own.
    ASSERT_EQ(store.getEntries("standard.level").size(), 1u);
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "Bo");
    EXPECT_FALSE(store.isLevelCompleted("standard.level"));

    // Clearing one clears the table they share; the mark stays.
    store.clearTable("never.level");
    EXPECT_TRUE(store.getEntries("missing.level").empty());
    EXPECT_TRUE(store.isLevelCompleted("missing.level"));
}

// A name is stored and read back as the bytes entered: colour-code bytes,
// UTF-8 and all.
TEST_F(HighscoresTest, NamesAreStoredAsEntered)
{
    // Bytes 0xFF, 0xFE, control bytes, UTF-8 and an empty name; scores fall from 100, so entries
    // come back in this order.
    const std::string names[] = {"\xFF\x01\x02\x03\x04R\xC3\xB6t\xFE", "\xFE", "plain", ""};
    std::uint32_t score = 100;
    for (const std::string& name : names)
        store.addEntry("standard.level", {name, score--});
    store.load();
    const std::vector<HighscoreEntry> entries = store.getEntries("standard.level");
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].name, names[i]) << i;
}
