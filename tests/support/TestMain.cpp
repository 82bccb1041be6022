// Shared main of every test program: each program runs in a fresh temporary
// working directory (removed afterwards), without sound hardware, and opens
// its windows on X11 only. A program whose every test skipped (a drawing
// test without a display) says so with its exit code.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// Read by CTest as skipped (SKIP_RETURN_CODE in tests/CMakeLists.txt).
constexpr int skippedExitCode = 77;

// The working directory of a run, for the runs it starts itself.
constexpr const char* workDirVariable = "BRIMWICK_TEST_WORK_DIR";

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    namespace fs = std::filesystem;
    // A death test in the "threadsafe" style runs the program again for that
    // test alone, and the run ends inside it (often by _Exit), never reaching
    // the removal below: it works in the directory of the run that started
    // it, which removes it.
    const char* parentWorkDir = std::getenv(workDirVariable);
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parentWorkDir) {
        fs::current_path(parentWorkDir);
        return RUN_ALL_TESTS();
    }

    std::string pattern = (fs::temp_directory_path() / "brimwick-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path workDir = pattern;
    fs::current_path(workDir);
    setenv(workDirVariable, pattern.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Only X11 has OpenGL; without a display SDL would otherwise fall back to
    // drivers that take over the terminal before they fail.
    setenv("SDL_VIDEODRIVER", "x11", 0);

    const int result = RUN_ALL_TESTS();

    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    if (!std::getenv("BRIMWICK_KEEP_TEST_DIRS")) fs::remove_all(workDir, ignored);

    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
        std::printf("every test skipped: nothing was checked\n");
        return skippedExitCode;
    }
    return result;
}
