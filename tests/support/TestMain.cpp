// Shared main of every test program: each program runs in a fresh temporary
// working directory (removed afterwards), without sound hardware, and opens
// its windows on X11 only.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "brimwick-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path workDir = pattern;
    fs::current_path(workDir);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Only X11 has OpenGL; without a display SDL would otherwise fall back to
    // drivers that take over the terminal before they fail.
    setenv("SDL_VIDEODRIVER", "x11", 0);

    const int result = RUN_ALL_TESTS();

    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    if (!std::getenv("BRIMWICK_KEEP_TEST_DIRS")) fs::remove_all(workDir, ignored);
    return result;
}
