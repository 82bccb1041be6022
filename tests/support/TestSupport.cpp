#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace test {

std::string sourceDir() { return BRIMWICK_SOURCE_DIR; }

std::string dataPath(const std::string& relative) { return sourceDir() + "/data/" + relative; }

void linkDataDirectory()
{
    if (access("data", F_OK) != 0) symlink((sourceDir() + "/data").c_str(), "data");
}

void makeDataWithOwnLevels()
{
    namespace fs = std::filesystem;
    fs::create_directory("data");
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceDir() + "/data"))
        if (entry.path().filename() != "levels")
            fs::create_symlink(entry.path(), fs::path("data") / entry.path().filename());
    fs::create_directories("data/levels");
}

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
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

}  // namespace test
