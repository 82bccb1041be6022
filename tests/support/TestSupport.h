#pragma once

#include <string>
#include <vector>

#include <sys/fsuid.h>

namespace test {

// Root of the source tree, for tests that read committed files.
std::string sourceDir();

// Root of the build tree, for tests that run the built programs.
std::string binaryDir();

// Absolute path of a file below the source tree's data/ folder.
std::string dataPath(const std::string& relative);

// Makes "data" in the current (temporary) working directory point at the
// committed data/ folder, so code that opens "data\..." finds the real files.
void linkDataDirectory();

// Makes a "data" folder in the current working directory that links every
// entry of the committed data/ folder but levels/, and has an empty levels/
// of its own: level files that a test writes never reach the source tree.
// Called again in the same place (a repeated test) it gives the same folder,
// its levels/ empty again.
void makeDataWithOwnLevels();

// Fills the levels/ of such a folder with a copy of the committed levels and
// campaigns, for tests that play the game as it ships.
void copyShippedLevels();

// True when DISPLAY names an X display (the test command starts Xvfb).
// Without one false, and a fatal failure of the asking test when
// BRIMWICK_REQUIRE_DISPLAY is set (Display.h). A fixture that derives from
// one which may skip checks IsSkipped() before it goes on.
bool haveDisplay();

// Writes the whole file; returns false on failure.
bool writeFile(const std::string& path, const std::string& contents);

// Reads the whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::string& folder);

// Files are opened as a player without root rights would open them, so that
// permissions refuse what they say (the tests run as root). The file-system
// user is changed for this thread only, for the object's lifetime.
class AsPlayer
{
public:
    AsPlayer() : previous(setfsuid(65534)) {}
    ~AsPlayer() { setfsuid(static_cast<uid_t>(previous)); }
    AsPlayer(const AsPlayer&) = delete;
    AsPlayer& operator=(const AsPlayer&) = delete;

private:
    int previous;
};

}  // namespace test
