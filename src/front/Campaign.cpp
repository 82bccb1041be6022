#include "Campaign.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <list>

#include <sys/stat.h>

#include "Highscores.h"
#include "Level.h"
#include "Logger.h"
#include "Paths.h"
#include "XmlFile.h"

#include <tinyxml.h>

namespace {

const std::string levelDirectory = "data\\levels\\";

// Whether a name from a campaign file stays inside "data\levels\". Both
// slashes count as separators here: the backslash is ours, and the forward
// slash is one to the file system the name is finally handed to.
bool staysInLevelDirectory(const std::string& path)
{
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    if (path.find(':') != std::string::npos) return false; // "C:", "C:\", and streams like "a:b"
    if (path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of("\\/", start);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        if (path.compare(start, stop - start, "..") == 0) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// An integer as TinyXML's attribute query reads one (leading digits count),
// but kept within [0, INT_MAX]: a negative count of open levels opens none.
bool readUnlockedCount(const char* text, int& count)
{
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) return false;
    if (value < 0)
        count = 0;
    else if (value > INT_MAX || errno == ERANGE)
        count = INT_MAX;
    else
        count = static_cast<int>(value);
    return true;
}

// A folder, a pipe or a device at a level's name is no level; a missing or
// unreadable file stays, the level selection leaves it out by itself. Only
// asked, not opened: the readers refuse such files on their own as well.
bool isNoFile(const std::string& levelFile)
{
    struct stat status;
    return stat(toNativePath(levelDirectory + levelFile).c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace

Campaign::Campaign(const std::string& filename, Logger* logger) : filename(filename)
{
    const auto refuse = [logger](const std::string& what) {
        if (logger)
            logger->warning(what + " verweist aus dem Levelverzeichnis heraus und wird ignoriert",
                            __FILE_NAME__, __LINE__);
    };

    if (!staysInLevelDirectory(filename)) {
        if (logger)
            logger->error(filename + ": Kampagnendatei au\xDF"
                                     "erhalb des Levelverzeichnisses",
                          __FILE_NAME__, __LINE__);
        setError(1);
        return;
    }

    TiXmlDocument document;
    std::string reason;
    if (!loadXmlFile(document, toNativePath(levelDirectory + filename), reason)) {
        if (logger)
            logger->error(filename + ": Kampagnendatei konnte nicht geladen werden: " + reason, __FILE_NAME__,
                          __LINE__);
        setError(1);
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("Campaign");
    if (!root) {
        if (logger) logger->error(filename + ": <Campaign>-Element fehlt", __FILE_NAME__, __LINE__);
        setError(2);
        return;
    }
    if (const char* text = root->Attribute("name")) name = text;

    if (const TiXmlElement* list = root->FirstChildElement("Levels")) {
        if (const char* type = list->Attribute("includeAllOfType")) {
            for (const std::string& file : listFiles(levelDirectory + "*.level"))
                if (Level::readLevelInfo(file).type == type) levels.push_back(file);
        }
        if (const char* pattern = list->Attribute("includeAll")) {
            if (!staysInLevelDirectory(pattern)) {
                refuse(filename + ": includeAll \"" + pattern + "\"");
            } else {
                // Without a directory part the names stand alone, not behind a
                // leading backslash that would make them absolute.
                const std::string directory = getPathDirectory(pattern);
                const std::string prefix = directory.empty() ? std::string() : directory + "\\";
                for (const std::string& file : listFiles(levelDirectory + pattern))
                    levels.push_back(prefix + file);
            }
        }
        for (const TiXmlElement* level = list->FirstChildElement("Level"); level;
             level = level->NextSiblingElement("Level")) {
            const char* text = level->GetText();
            if (!text || !*text) continue;
            if (!staysInLevelDirectory(text)) {
                refuse(filename + ": Level \"" + text + "\"");
                continue;
            }
            levels.push_back(text);
        }
    }

    levels.erase(std::remove_if(levels.begin(), levels.end(),
                                [&](const std::string& level) {
                                    if (!isNoFile(level)) return false;
                                    if (logger)
                                        logger->error(filename + ": Level \"" + level +
                                                          "\" ist keine Datei und wird ausgelassen",
                                                      __FILE_NAME__, __LINE__);
                                    return true;
                                }),
                 levels.end());

    if (!readUnlockedCount(root->Attribute("numUnlockedLevels"), numUnlockedLevels))
        numUnlockedLevels = static_cast<int>(std::min<std::size_t>(levels.size(), INT_MAX));
}

unsigned Campaign::getNumCompletedLevels() const
{
    Highscores& store = Highscores::inst();
    return static_cast<unsigned>(std::count_if(
        levels.begin(), levels.end(), [&store](const std::string& l) { return store.isLevelCompleted(l); }));
}

bool Campaign::isLevelUnlocked(const std::string& levelFile) const
{
    return isLevelUnlocked(levelFile, getNumCompletedLevels());
}

bool Campaign::isLevelUnlocked(const std::string& levelFile, unsigned numCompletedLevels) const
{
    const auto entry = std::find(levels.begin(), levels.end(), levelFile);
    if (entry == levels.end()) return false;
    const std::int64_t index = entry - levels.begin();
    if (index < numUnlockedLevels) return true;
    return index < static_cast<std::int64_t>(numUnlockedLevels) + numCompletedLevels;
}
