// Campaign files: the level list with its unlocking rule, and the names it
// gives, which must never lead outside "data\levels\".
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "Campaign.h"
#include "FuzzSupport.h"
#include "Level.h"

namespace {

// Read part by part as the file system would, the name ends outside
// "data/levels/" or on the folder itself. A part that is a drive ("C:")
// would leave it on Windows; any other colon is a plain character here.
bool leavesTheFolder(const std::string& name)
{
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    if (!native.empty() && native[0] == '/') return true;
    for (const auto& part : std::filesystem::path(native)) {
        const std::string text = part.string();
        if (text.size() == 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
            return true;
    }
    const std::string resolved = (std::filesystem::path("data/levels") / native).lexically_normal().string();
    return resolved.rfind("data/levels/", 0) != 0 || resolved.size() == std::string("data/levels/").size();
}

// What a campaign folder may hold besides level files: a folder, one
// named like a campaign, and a pipe.
void prepareOddFiles()
{
    static const bool prepared = [] {
        std::filesystem::create_directory("data/levels/tutorial");
        std::filesystem::create_directory("data/levels/old.campaign");
        mkfifo("data/levels/pipe.level", 0600);
        return true;
    }();
    (void)prepared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    prepareOddFiles();
    fuzz::writeFile("data/levels/input.campaign", data, size);
    Campaign campaign("input.campaign");
    if (campaign.getError() != 0) return 0;
    // Once, as the level selection asks: a campaign of thousands of entries
    // is no reason for the harness to take their square.
    const unsigned completed = campaign.getNumCompletedLevels();
    for (const std::string& level : campaign.getLevels()) {
        campaign.isLevelUnlocked(level, completed);
        // An entry that leaves the folder keeps its place and is never read.
        if (!Campaign::isReadable(level)) continue;
        if (leavesTheFolder(level)) std::abort();
        // As the level selection reads every entry.
        Level::readLevelInfo(level);
    }
    campaign.getUnlockedEntries(completed);
    return 0;
}
