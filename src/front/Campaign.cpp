#include "Campaign.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <unordered_map>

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
    const auto refuse = [logger](const std::string& what, const char* consequence) {
        if (logger)
            logger->warning(what + " verweist aus dem Levelverzeichnis heraus und wird " + consequence,
                            __FILE_NAME__, __LINE__);
    };

    if (!staysInDataFolder(levelDirectory, filename)) {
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
                refuse(filename + ": includeAll \"" + pattern + "\"", "ignoriert");
            } else {
                // Without a directory part the names stand alone, not behind a
                // leading backslash that would make them absolute.
                const std::string directory = getPathDirectory(pattern);
                const std::string prefix = directory.empty() ? std::string() : directory + "\\";
                const DataFolder data;
                for (const std::string& file : listFiles(levelDirectory + pattern)) {
                    // The folder, or a file in it, may be a link that leads
                    // out of the data folder.
                    if (isReadable(prefix + file, data))
                        levels.push_back(prefix + file);
                    else
                        refuse(filename + ": Level \"" + prefix + file + "\"", "ignoriert");
                }
            }
        }
        for (const TiXmlElement* level = list->FirstChildElement("Level"); level;
             level = level->NextSiblingElement("Level")) {
            const char* text = level->GetText();
            if (!text || !*text) continue;
            // Kept in its place, so that the levels after it unlock where
            // the file puts them; it is never opened. Its links are looked
            // at where it would be opened (isReadable), once per file, not
            // here for each of a list that may run to millions.
            if (!staysInFolder(text)) refuse(filename + ": Level \"" + text + "\"", "nicht gelesen");
            levels.push_back(text);
        }
    }

    if (!readUnlockedCount(root->Attribute("numUnlockedLevels"), numUnlockedLevels))
        numUnlockedLevels = static_cast<int>(std::min<std::size_t>(levels.size(), INT_MAX));
}

bool Campaign::isReadable(const std::string& levelFile)
{
    return isReadable(levelFile, DataFolder());
}

bool Campaign::isReadable(const std::string& levelFile, const DataFolder& data)
{
    return staysInFolder(levelFile) && data.contains(levelDirectory + levelFile);
}

unsigned Campaign::getNumCompletedLevels() const
{
    // The mark of a level is its file's fingerprint: each file is read once,
    // however often and however differently the campaign names it.
    Highscores& store = Highscores::inst();
    const DataFolder data;
    std::unordered_map<std::string, bool> bySpelling;
    std::unordered_map<std::string, bool> byFile;
    unsigned count = 0;
    for (const std::string& level : levels) {
        auto [spelled, isNew] = bySpelling.try_emplace(level, false);
        if (isNew && isReadable(level, data)) {
            const auto [known, isNewFile] = byFile.try_emplace(fileIdentity(levelDirectory + level), false);
            if (isNewFile) known->second = store.isLevelCompleted(level);
            spelled->second = known->second;
        }
        count += spelled->second ? 1 : 0;
    }
    return count;
}

bool Campaign::isLevelUnlocked(const std::string& levelFile) const
{
    return isLevelUnlocked(levelFile, getNumCompletedLevels());
}

bool Campaign::isLevelUnlocked(const std::string& levelFile, unsigned numCompletedLevels) const
{
    const auto entry = std::find(levels.begin(), levels.end(), levelFile);
    return entry != levels.end() &&
           isOpenAt(static_cast<std::size_t>(entry - levels.begin()), numCompletedLevels);
}

std::vector<bool> Campaign::getUnlockedEntries(unsigned numCompletedLevels) const
{
    // A level listed twice unlocks at its first entry.
    std::unordered_map<std::string, std::size_t> firstEntry;
    firstEntry.reserve(levels.size());
    std::vector<bool> unlocked;
    unlocked.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        unlocked.push_back(isOpenAt(firstEntry.emplace(levels[i], i).first->second, numCompletedLevels));
    return unlocked;
}

bool Campaign::isOpenAt(std::size_t index, unsigned numCompletedLevels) const
{
    const auto position = static_cast<std::int64_t>(index);
    if (position < numUnlockedLevels) return true;
    return position < static_cast<std::int64_t>(numUnlockedLevels) + numCompletedLevels;
}
