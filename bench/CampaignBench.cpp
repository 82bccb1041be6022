// The unlock marks of a long campaign as the level selection asks for them:
// campaigns of 10,000 to 1,000,000 distinct entries (a stranger's file can
// hold any number), read, then every entry's mark in one pass. Beside them
// the same marks asked entry by entry, as the selection did before, for the
// sizes where that ends in reasonable time. Prints the seconds of each; the
// one pass grows with the length, the entry-by-entry marks with its square.
//
// Headless: runs in a temporary folder of its own.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Campaign.h"

namespace {

using WallClock = std::chrono::steady_clock;

double secondsSince(WallClock::time_point start)
{
    return std::chrono::duration<double>(WallClock::now() - start).count();
}

bool writeCampaign(const std::string& file, int entries)
{
    std::ofstream out("data/levels/" + file);
    out << "<Campaign numUnlockedLevels=\"" << entries / 2 << "\"><Levels>";
    for (int i = 0; i < entries; ++i)
        out << "<Level>level" << i << ".level</Level>";
    out << "</Levels></Campaign>";
    return static_cast<bool>(out);
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("bench_campaign_" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(folder / "data" / "levels", error);
    if (error) {
        std::fprintf(stderr, "bench_campaign: cannot prepare a working folder\n");
        return 1;
    }
    fs::current_path(folder);

    std::printf("%10s %10s %12s %16s\n", "entries", "read s", "one pass s", "entry by entry s");
    for (int entries : {10000, 30000, 100000, 300000, 1000000}) {
        const std::string file = std::to_string(entries) + ".campaign";
        if (!writeCampaign(file, entries)) return 1;

        WallClock::time_point start = WallClock::now();
        const Campaign campaign(file);
        const double read = secondsSince(start);

        start = WallClock::now();
        const std::vector<bool> marks = campaign.getUnlockedEntries(0);
        const double pass = secondsSince(start);

        double oneByOne = -1;
        if (entries <= 30000) {
            start = WallClock::now();
            std::size_t open = 0;
            for (const std::string& level : campaign.getLevels())
                open += campaign.isLevelUnlocked(level, 0) ? 1 : 0;
            oneByOne = secondsSince(start);
            if (open != static_cast<std::size_t>(entries / 2)) return 1;
        }
        if (marks.size() != static_cast<std::size_t>(entries)) return 1;
        if (oneByOne < 0)
            std::printf("%10d %10.3f %12.4f %16s\n", entries, read, pass, "-");
        else
            std::printf("%10d %10.3f %12.4f %16.3f\n", entries, read, pass, oneByOne);
    }

    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder, error);
    return 0;
}
