// Campaign files: the level list with its unlocking rule, and the names it
// gives, which must never lead outside "data\levels\".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "Campaign.h"
#include "FuzzSupport.h"
#include "Level.h"

namespace {

// A ".." part, an absolute path or a drive letter.
bool leavesTheFolder(const std::string& name)
{
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
    if (name.find(':') != std::string::npos) return true;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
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
    campaign.getNumCompletedLevels();
    for (const std::string& level : campaign.getLevels()) {
        if (leavesTheFolder(level)) std::abort();
        campaign.isLevelUnlocked(level);
        // As the level selection reads every entry.
        Level::readLevelInfo(level);
    }
    return 0;
}
