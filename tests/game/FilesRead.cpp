// Whatever stands at the name of a file the game reads: a named pipe must
// not hang the reader in open, a folder must not be read as a file, and
// markup nested a hundred thousand deep must not overflow TinyXML's
// recursion. Every reader refuses such a file with its usual failure.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BasicResourceManager.h"
#include "Campaign.h"
#include "CartoonRenderer.h"
#include "FileFingerprint.h"
#include "Font.h"
#include "LevelFileSize.h"
#include "LevelTesting.h"
#include "NeuralNet.h"
#include "Texture.h"
#include "TextureManager.h"

namespace {

enum class Shape { Pipe, Folder, DeepMarkup };

const char* nameOf(Shape shape)
{
    switch (shape) {
    case Shape::Pipe: return "pipe";
    case Shape::Folder: return "folder";
    case Shape::DeepMarkup: return "deep";
    }
    return "";
}

// Makes data/levels/<name> of the given shape; the name is returned in the
// game's own form, relative to data/levels/.
void make(Shape shape, const std::string& name)
{
    const std::string path = "data/levels/" + name;
    switch (shape) {
    case Shape::Pipe: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; break;
    case Shape::Folder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; break;
    case Shape::DeepMarkup: {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += "<Level>";
        test::writeLevel(name, text);
        break;
    }
    }
}

class FilesRead : public test::LevelTest
{
};

} // namespace

TEST_F(FilesRead, EveryReaderRefusesPipesFoldersAndDeepMarkup)
{
    BasicResourceManager<NeuralNet> nets(*engine, "NeuralNetManager");
    const struct
    {
        const char* reader;
        bool readsMarkup; // whether deep nesting concerns it
        std::function<bool(const std::string&)> refuses; // given the name below data/levels/
    } readers[] = {
        {"Level", true,
         [&](const std::string& name) {
             load(name);
             return level->getError() == Level::FileOrObjects &&
                    log->contains(LogLevel::ERROR, "Datei " + name + " konnte nicht geladen werden");
         }},
        {"Level::readLevelInfo", true,
         [](const std::string& name) { return Level::readLevelInfo(name).name.empty(); }},
        {"CartoonRenderer", true,
         [&](const std::string& name) {
             return CartoonRenderer(context.get(), "data\\levels\\" + name).getError() == 1;
         }},
        {"Font", true,
         [&](const std::string& name) { return !engine->getFontManager().get("data\\levels\\" + name); }},
        {"Texture", false,
         [&](const std::string& name) { return !engine->getTextureManager().get("data\\levels\\" + name); }},
        {"NeuralNet", false, [&](const std::string& name) { return !nets.get("data\\levels\\" + name); }},
        {"getFileFingerprint", false,
         [](const std::string& name) { return getFileFingerprint("data\\levels\\" + name, 0) == 0; }},
    };
    int made = 0;
    for (const Shape shape : {Shape::Pipe, Shape::Folder, Shape::DeepMarkup}) {
        for (const auto& reader : readers) {
            if (shape == Shape::DeepMarkup && !reader.readsMarkup) continue;
            SCOPED_TRACE(std::string(reader.reader) + " on a " + nameOf(shape));
            const std::string name = std::string(nameOf(shape)) + std::to_string(made++) + ".xml";
            make(shape, name);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(reader.refuses(name));
        }
    }
    level.reset();
}

namespace {

// The bytes this process has read through read() and its kin so far.
std::uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Makes data/levels/<name> a sparse file of the given size: no space on the
// disk, all of it zeros to a reader.
void makeSparse(const std::string& name, std::int64_t size)
{
    const std::string path = "data/levels/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    const int truncated = ftruncate(fd, size);
    close(fd);
    ASSERT_EQ(truncated, 0) << path;
}

} // namespace

// A sparse file of gigabytes costs nothing on the disk and minutes to read:
// every reader of level files refuses one longer than any level from its
// size alone, before it reads a byte of it.
TEST_F(FilesRead, LevelFilesLongerThanAnyLevelAreRefusedUnread)
{
    makeSparse("huge.level", std::int64_t(4) << 30);
    makeSparse("bound.level", maxLevelFileBytes);
    makeSparse("past.level", maxLevelFileBytes + 1);
    ASSERT_TRUE(test::writeFile("data/levels/huge.campaign",
                                "<Campaign><Levels><Level>huge.level</Level></Levels></Campaign>"));
    if (HasFatalFailure()) return;

    const struct
    {
        const char* reader;
        std::function<bool(const std::string&)> refuses; // given the name below data/levels/
    } readers[] = {
        {"Level",
         [&](const std::string& name) {
             load(name);
             return level->getError() == Level::FileOrObjects &&
                    log->contains(LogLevel::ERROR, "Datei " + name + " konnte nicht geladen werden");
         }},
        {"Level::readLevelInfo",
         [](const std::string& name) { return Level::readLevelInfo(name).name.empty(); }},
        {"getFileFingerprint",
         [](const std::string& name) { return getFileFingerprint("data\\levels\\" + name, 0) == 0; }},
        {"Campaign",
         [](const std::string&) { return Campaign("huge.campaign").getNumCompletedLevels() == 0; }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.reader);
        for (const char* name : {"huge.level", "past.level"}) {
            SCOPED_TRACE(name);
            const std::uint64_t before = bytesRead();
            EXPECT_TRUE(reader.refuses(name));
            EXPECT_LT(bytesRead() - before, std::uint64_t(1) << 20);
        }
    }
    // A file at the bound is read: its zeros have a fingerprint.
    EXPECT_NE(getFileFingerprint("data\\levels\\bound.level", 0), 0u);
    level.reset();
}
