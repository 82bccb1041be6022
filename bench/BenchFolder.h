#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Makes a fresh working folder for the benchmark and goes into it. Its data/
// links everything of the game's data but levels/, which is the folder's
// own, for the levels that the benchmark writes.
inline void enterBenchFolder(const char* bench)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / (std::string(bench) + "_" + std::to_string(getpid()));
    fs::create_directories(folder / "data" / "levels");
    fs::current_path(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(BRIMWICK_SOURCE_DIR) / "data"))
        if (entry.path().filename() != "levels")
            fs::create_symlink(entry.path(), fs::path("data") / entry.path().filename());
}

// Writes one of the benchmark's levels into data/levels/; false when it
// could not.
inline bool writeBenchLevel(const std::string& name, const std::string& text)
{
    FILE* const file = std::fopen(("data/levels/" + name).c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// A wall's <Vertex> element, for the levels that benchmarks write.
inline std::string vertex(double x, double y)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "<Vertex x=\"%.4f\" y=\"%.4f\"/>", x, y);
    return buffer;
}
