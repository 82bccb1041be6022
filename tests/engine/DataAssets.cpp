// Every picture and sound the game ships, and every "data\..." file that the
// code names, loads through the engine's own loaders.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicResourceHandle.h"
#include "Engine.h"
#include "RenderTest.h"
#include "Sound.h"
#include "SoundManager.h"
#include "Texture.h"
#include "TextureManager.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The committed files below data/ with one of the extensions, in the
// backslash form the game uses ("data\textures\fill_rock.png").
std::vector<std::string> committedFiles(const std::set<std::string>& extensions)
{
    // Walks every regular file under the source tree's data folder, keeps those with a listed
    // extension, and rewrites each into the game's backslash form.
    std::vector<std::string> files;
    const fs::path root = test::sourceDir() + "/data";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        // The GUI's images belong to CEGUI, which loads them itself.
        if (*relative.begin() == "gui") continue;
        // The extension keeps its leading dot and is compared exactly, so the set must hold ".png"
        // and not "png", and upper-case extensions do not match.
        if (!extensions.count(entry.path().extension().string())) continue;
        // On systems that separate paths with '/', relative.string() gives
        // "textures/fill_rock.png"; the replace below turns it into "data\textures\fill_rock.png".
        std::string name = "data\\" + relative.string();
        std::replace(name.begin(), name.end(), '/', '\\');
        files.push_back(name);
    }
    // The order of recursive_directory_iterator is unspecified, so sorting gives the tests the
    // same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Every string literal "data\\...ext" in the engine's and the game's sources.
std::set<std::string> filesNamedInCode()
{
    // The raw pattern's four backslashes match the two characters that the source text holds for
    // each escaped backslash. Group 1 captures the name without its quotes, and only .png, .jpg
    // and .ogg names count.
    const std::regex literal(R"re("(data(?:\\\\[A-Za-z0-9_.-]+)+\.(?:png|jpg|ogg))")re");
    std::set<std::string> names;
    for (const char* folder : {"/engine/src", "/src"}) {
        const fs::path root = test::sourceDir() + folder;
        // A tree without one of the two folders is skipped rather than failing.
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
                std::string name = (*it)[1];
                // The source spells each backslash twice.
                for (std::size_t at = name.find("\\\\"); at != std::string::npos; at = name.find("\\\\", at + 1))
                    name.erase(at, 1);
                names.insert(name);
            }
        }
    }
    return names;
}

std::string nativeFromSource(const std::string& name)
{
    // The regex only captures names that begin with the five characters "data\", so cutting them
    // off leaves the path below the data folder.
    std::string path = name.substr(5); // after "data\"
    std::replace(path.begin(), path.end(), '\\', '/');
    return test::dataPath(path);
}

class DataAssets : public test::RenderTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap map = test::renderOptions(64, 48);
        // OpenAL Soft's null output: the files are really decoded.
        map.set<bool>("Audio.NoSound", false);
        return map;
    }

    void SetUp() override
    {
        test::linkDataDirectory();
        RenderTest::SetUp();
    }
};

} // namespace

TEST_F(DataAssets, EveryPictureLoadsAsATexture)
{
    const std::vector<std::string> pictures = committedFiles({".png", ".jpg"});
    // The lower bound stops an empty or wrong data folder from passing, which would otherwise
    // happen because the loop never runs.
    ASSERT_GT(pictures.size(), 20u);
    for (const std::string& name : pictures) {
        BasicResourceHandle<Texture> texture = engine->getTextureManager().get(name);
        // ASSERT ends the test here, because the size checks below dereference the handle.
        ASSERT_TRUE(texture) << name;
        EXPECT_GT(texture->getSize()[0], 0) << name;
        EXPECT_GT(texture->getSize()[1], 0) << name;
    }
}

TEST_F(DataAssets, EverySoundLoadsAsASampleAndAsAStream)
{
    const std::vector<std::string> sounds = committedFiles({".ogg"});
    ASSERT_GT(sounds.size(), 20u);
    for (const std::string& name : sounds) {
        // Each sound is requested twice, once with each Type option, so both the sample and the
        // stream loading paths decode every file.
        for (const char* type : {"Sample", "Stream"}) {
            ParameterMap soundOptions;
            soundOptions.set("Type", type);
            BasicResourceHandle<Sound> sound = engine->getSoundManager().get(name, false, soundOptions);
            EXPECT_TRUE(sound) << name << " as " << type;
        }
    }
}

// Needs no engine or display, only the source files and the data path on disk.
TEST(DataAssetsNamedInCode, EveryFileTheCodeNamesIsCommitted)
{
    for (const std::string& name : filesNamedInCode())
        EXPECT_TRUE(fs::is_regular_file(nativeFromSource(name))) << name;
}
