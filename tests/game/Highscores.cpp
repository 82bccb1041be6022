#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileFingerprint.h"
#include "Highscores.h"
#include "TestSupport.h"

// The largest single request to operator new while watching is on, so that a
// forged count that would make the loader allocate gigabytes is seen even
// where the system would grant the memory.
namespace {
std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

void* allocate(std::size_t size)
{
    if (watchingAllocations.load()) {
        std::size_t seen = largestAllocation.load();
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
} // namespace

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
    std::mt19937 generator(fingerprintSeed);
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t key = 0;
        for (int k = 0; k < 8; ++k)
            key = (key | (generator() & 0xFFu)) << 8;
        std::uint64_t block = 0;
        for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            block |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
        result ^= key ^ block;
    }
    return result;
}

unsigned char referenceKey(std::uint32_t position)
{
    std::mt19937 generator(position);
    return static_cast<unsigned char>(generator() & 0xFFu);
}

std::string scrambled(std::string bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ referenceKey(static_cast<std::uint32_t>(i)));
    return bytes;
}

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
    std::string file = scrambled(plain);
    putU64(file, referenceFingerprint(file));
    return file;
}

const char* const storeFile = "highscores.dat";

class HighscoresTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(storeFile);
        fs::remove_all(std::string(storeFile) + ".tmp");
        fs::remove_all("data");
        fs::create_directories("data/levels");
        for (const char* level : {"standard.level", "race.level"})
            fs::copy_file(fixture(level), std::string("data/levels/") + level);
        fs::copy_file(fixture("standard.level"), "data/levels/renamed.level");
        test::writeFile("data/levels/other.level", "<Level name=\"Anders\" />\n");
        store.load();
        ASSERT_TRUE(store.getEntries("standard.level").empty());
    }

    static std::string fixture(const std::string& name)
    {
        return test::sourceDir() + "/tests/fixtures/highscores/" + name;
    }

    static std::uint64_t levelFingerprint(const std::string& level)
    {
        return referenceFingerprint(test::readFile("data/levels/" + level));
    }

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

    Highscores& store = Highscores::inst();
};

} // namespace

TEST(FileFingerprint, MatchesTheDefinitionOnAKnownFile)
{
    const std::string path = test::sourceDir() + "/tests/fixtures/highscores/thirteen.bin";
    const std::string bytes = test::readFile(path);
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(getFileFingerprint(path, 0), referenceFingerprint(bytes));
    // Pinned as well: records of players depend on this very value.
    EXPECT_EQ(getFileFingerprint(path, 0), 0x1036F233B652AF63ull);
    EXPECT_EQ(getFileFingerprint(path, 5), referenceFingerprint(bytes.substr(0, 8)));
    EXPECT_EQ(getFileFingerprint(path, 12), referenceFingerprint(bytes.substr(0, 1)));
}

TEST(FileFingerprint, IsZeroWithoutBytes)
{
    test::writeFile("empty.bin", "");
    test::writeFile("four.bin", "abcd");
    fs::create_directories("a_directory");
    EXPECT_EQ(getFileFingerprint("empty.bin", 0), 0u);
    EXPECT_EQ(getFileFingerprint("four.bin", 4), 0u);
    // A tail longer than the file is no wrap-around into a huge length.
    EXPECT_EQ(getFileFingerprint("four.bin", 5), 0u);
    EXPECT_EQ(getFileFingerprint("four.bin", 0xFFFFFFFFu), 0u);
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
    EXPECT_EQ(getFileFingerprint("first.bin", 0), referenceFingerprint(bytes));
    EXPECT_EQ(getFileFingerprint("sub\\second.bin", 0), getFileFingerprint("first.bin", 0));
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
    ASSERT_EQ(readScrambled(file, 700, back.data()), 700u);
    ASSERT_EQ(readScrambled(file, 800, back.data() + 700), 800u);
    EXPECT_EQ(back, plain);
    std::fclose(file);
}

TEST_F(HighscoresTest, SavesTheDocumentedLayout)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.addEntry("standard.level", {"Bo", 500});
    store.setLevelCompleted("race.level");

    const std::string file = test::readFile(storeFile);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(getU64(file, file.size() - 8), referenceFingerprint(file.substr(0, file.size() - 8)));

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
    EXPECT_FALSE(fs::exists(std::string(storeFile) + ".tmp"));
}

TEST_F(HighscoresTest, ReloadsWhatItSaved)
{
    fillTable("standard.level", {100, 200, 300});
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
    EXPECT_FALSE(store.isLevelCompleted("race.level"));
}

TEST_F(HighscoresTest, LevelsAreKnownByTheirContents)
{
    store.addEntry("standard.level", {"Ann", 300});
    store.setLevelCompleted("standard.level");
    EXPECT_EQ(store.getEntries("renamed.level").size(), 1u);
    EXPECT_TRUE(store.isLevelCompleted("renamed.level"));

    test::writeFile("data/levels/renamed.level", test::readFile("data/levels/standard.level") + " ");
    EXPECT_TRUE(store.getEntries("renamed.level").empty());
    EXPECT_FALSE(store.isLevelCompleted("renamed.level"));
}

TEST_F(HighscoresTest, LoadsAFileMadeByTheLayoutAlone)
{
    // A later table under the same fingerprint replaces the earlier one; a
    // file with completed levels and no tables keeps its marks.
    std::string plain;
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
        bad[i] = static_cast<char>(bad[i] ^ 0x10);
        test::writeFile(storeFile, bad);
        store.load();
        EXPECT_TRUE(store.getEntries("standard.level").empty()) << "byte " << i;
        EXPECT_FALSE(store.isLevelCompleted("race.level")) << "byte " << i;
    }
    test::writeFile(storeFile, good);
    store.load();
    EXPECT_TRUE(store.isLevelCompleted("race.level"));
}

TEST_F(HighscoresTest, TruncatedFilesLoadEmpty)
{
    fillTable("standard.level", {1, 2, 3, 4, 5});
    store.setLevelCompleted("race.level");
    const std::string good = test::readFile(storeFile);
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
    std::string hugeTables, hugeCompleted, trailing = table(1, 3) + "x";
    putU32(hugeTables, 0xFFFFFFFFu);
    putU64(hugeTables, level);
    putU32(hugeTables, 0);
    putU32(hugeCompleted, 0);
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
        EXPECT_LT(largestAllocation.load(), 1u << 20) << forged.what;
        EXPECT_TRUE(store.getEntries("standard.level").empty()) << forged.what;
    }

    // The same shape with honest counts loads.
    test::writeFile(storeFile, sealedStore(table(1, 3)));
    store.load();
    ASSERT_EQ(store.getEntries("standard.level").size(), 1u);
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "Ann");
}

TEST_F(HighscoresTest, AFailedSaveKeepsTheOldFile)
{
    store.addEntry("standard.level", {"Ann", 300});
    const std::string old = test::readFile(storeFile);

    // The temporary file cannot be created.
    fs::create_directories(std::string(storeFile) + ".tmp");
    store.addEntry("standard.level", {"Bo", 500});
    EXPECT_EQ(test::readFile(storeFile), old);
    fs::remove_all(std::string(storeFile) + ".tmp");

    // The disk fills up while writing.
    fs::create_symlink("/dev/full", std::string(storeFile) + ".tmp");
    store.addEntry("standard.level", {"Cy", 700});
    EXPECT_EQ(test::readFile(storeFile), old);
    EXPECT_FALSE(fs::exists(fs::symlink_status(std::string(storeFile) + ".tmp")));

    // The records in memory are saved with the next change that succeeds.
    store.setLevelCompleted("race.level");
    store.load();
    EXPECT_EQ(scoresOf(store.getEntries("standard.level")), (std::vector<std::uint32_t>{700, 500, 300}));
}

TEST_F(HighscoresTest, InsertsNewestFirstAmongEqualScores)
{
    fillTable("standard.level", {900, 700, 500, 300, 100});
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
    EXPECT_EQ(store.getTableText("standard.level"),
              std::make_pair(std::string("Bisher noch keine Rekorde!\n"), std::string()));

    store.addEntry("race.level", {"Ann", ~61000u});
    store.addEntry("race.level", {"Bo", ~60000u});
    EXPECT_EQ(store.getRank("race.level", ~59999u), 0u);
    EXPECT_EQ(store.getTableText("race.level"),
              std::make_pair(std::string("1. Bo\n2. Ann\n"), std::string("01:00.00\n01:01.00\n")));

    store.addEntry("standard.level", {"Cy", 1234});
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
    store.load();
    EXPECT_TRUE(store.getEntries("standard.level").empty());
    EXPECT_TRUE(store.isLevelCompleted("standard.level"));
    EXPECT_EQ(store.getEntries("race.level").size(), 1u);
}

TEST_F(HighscoresTest, UnreadableLevelsGetNoRecords)
{
    store.addEntry("missing.level", {"Ann", 300});
    store.setLevelCompleted("gone.level");
    EXPECT_TRUE(store.getEntries("missing.level").empty());
    EXPECT_EQ(store.getRank("missing.level", 1), 0u);
    EXPECT_FALSE(store.isLevelCompleted("gone.level"));
    EXPECT_FALSE(store.isLevelCompleted("missing.level"));

    store.addEntry("standard.level", {"Bo", 1});
    store.load();
    EXPECT_TRUE(store.getEntries("missing.level").empty());
    EXPECT_FALSE(store.isLevelCompleted("gone.level"));
}

TEST_F(HighscoresTest, NamesLoseColourCodes)
{
    store.addEntry("standard.level", {"\xFF\x01\x02\x03\x04R\xC3\xB6t\xFE", 5});
    EXPECT_EQ(store.getEntries("standard.level")[0].name, "\x01\x02\x03\x04R\xC3\xB6t");
}
