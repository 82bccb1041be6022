#include "Campaign.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <list>

#include "Highscores.h"
#include "Level.h"
#include "Logger.h"
#include "Paths.h"
#include "XmlFile.h"

#include <tinyxml.h>

namespace {

const std::string levelDirectory = "data\\levels\\";

// An integer as TinyXML's attribute query reads one (leading digits count),
// kept within the range of an int. A negative count stays as it is: the
// unlocking arithmetic then needs that many completed levels more before
// the first one opens.
bool readUnlockedCount(const char* text, int& count)
{
    if (!text) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) return false;
    count = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return true;
}

} // namespace

Campaign::Campaign(const std::string& filename, Logger* logger) : filename(filename)
{
    const auto refuse = [logger](const std::string& what) {
        if (logger)
            logger->warning(what + " verweist aus dem Levelverzeichnis heraus und wird ignoriert",
                            __FILE_NAME__, __LINE__);
    };

    if (!staysInFolder(filename)) {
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
            if (!staysInFolder(pattern)) {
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
            if (!staysInFolder(text)) {
                refuse(filename + ": Level \"" + text + "\"");
                continue;
            }
            levels.push_back(text);
        }
    }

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
