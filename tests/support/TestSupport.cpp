#include "TestSupport.h"

#include "Display.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace test {

std::string sourceDir() { return BRIMWICK_SOURCE_DIR; }

std::string binaryDir() { return BRIMWICK_BINARY_DIR; }

std::string dataPath(const std::string& relative) { return sourceDir() + "/data/" + relative; }

void linkDataDirectory()
{
    if (access("data", F_OK) != 0) symlink((sourceDir() + "/data").c_str(), "data");
}

void makeDataWithOwnLevels()
{
    namespace fs = std::filesystem;
    // A "data" that links the whole committed folder gives way to a folder of
    // our own; its levels/ would otherwise be the source tree's.
    if (fs::is_symlink("data")) fs::remove("data");
    fs::create_directory("data");
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir() + "/data")) {
        if (entry.path().filename() == "levels") continue;
        const fs::path link = fs::path("data") / entry.path().filename();
        const fs::file_status status = fs::symlink_status(link);
        if (fs::is_symlink(status) && fs::read_symlink(link) == entry.path()) continue;
        if (fs::exists(status)) fs::remove_all(link);
        fs::create_symlink(entry.path(), link);
    }
    // Made again (a second round of a repeated test finds the folder of the
    // first): empty, as on the first call.
    fs::remove_all("data/levels");
    fs::create_directories("data/levels");
}

void copyShippedLevels()
{
    namespace fs = std::filesystem;
    fs::remove_all("data/levels");
    fs::copy(fs::path(sourceDir()) / "data" / "levels", "data/levels", fs::copy_options::recursive);
}

bool haveDisplay()
{
    if (displaySet()) return true;
    // Fatal, so that a test whose set-up asked goes no further than its skip.
    if (displayRequired()) [] { FAIL() << missingRequiredDisplay; }();
    return false;
}

bool writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test
