// Whatever stands at the name of a file the game reads: a named pipe must
// not hang the reader in open, a folder must not be read as a file, and
// markup nested a hundred thousand deep must not overflow TinyXML's
// recursion. Every reader refuses such a file with its usual failure.
#include <functional>
#include <string>

#include <sys/stat.h>

#include "BasicResourceManager.h"
#include "CartoonRenderer.h"
#include "FileFingerprint.h"
#include "Font.h"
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
             return CartoonRenderer(*engine, "data\\levels\\" + name).getError() == 1;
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
