// The unlock marks of a long campaign as the level selection asks for them:
// campaigns of 10,000 to 1,000,000 distinct entries (a stranger's file can
// hold any number), read, then every entry's mark in one pass. Beside them
// the same marks asked entry by entry, as the selection did before, for the
// sizes where that ends in reasonable time. Prints the seconds of each; the
// one pass grows with the length, the entry-by-entry marks with its square.
//
// Beside the read, the same work without any look at the file system for
// the entries: the XML read and each entry's text checked. Reading the
// campaign of a million entries may take 1.2 times that at most (the link
// checks belong where a level is opened, not to reading the list). These
// two are the processor time of the best of three runs, each in a process
// of its own.
//
// Headless: runs in a temporary folder of its own.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Campaign.h"
#include "Paths.h"
#include "ThreadClock.h"
#include "XmlFile.h"

#include <tinyxml.h>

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

// What reading the campaign costs without the file system: its XML and the
// text of every entry.
std::size_t readWithoutLinkChecks(const std::string& file)
{
    TiXmlDocument document;
    std::string reason;
    if (!loadXmlFile(document, "data/levels/" + file, reason)) return 0;
    const TiXmlElement* root = document.FirstChildElement("Campaign");
    const TiXmlElement* list = root ? root->FirstChildElement("Levels") : nullptr;
    std::vector<std::string> levels;
    for (const TiXmlElement* level = list ? list->FirstChildElement("Level") : nullptr; level;
         level = level->NextSiblingElement("Level")) {
        const char* text = level->GetText();
        if (!text || !*text) continue;
        if (staysInFolder(text)) levels.emplace_back(text);
    }
    return levels.size();
}

// The processor seconds that work takes in a child process (the system
// calls of the link checks included), or -1 when it fails.
template <class Work> double secondsInChild(Work&& work)
{
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(channel[0]);
        const double start = threadSeconds();
        double seconds = work() ? threadSeconds() - start : -1;
        const bool sent = write(channel[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    double seconds = -1;
    if (read(channel[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds)) seconds = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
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

    std::printf("%10s %10s %12s %16s %14s\n", "entries", "read s", "one pass s", "entry by entry s",
                "no checks s");
    double lastRatio = 0;
    for (int entries : {10000, 30000, 100000, 300000, 1000000}) {
        const std::string file = std::to_string(entries) + ".campaign";
        if (!writeCampaign(file, entries)) return 1;

        // The better of three runs of each, so that a busy moment of the
        // machine does not decide the comparison; each in a process of its
        // own, so that neither finds the heap as the other left it.
        double read = 1e9, plain = 1e9;
        for (int run = 0; run < 3; ++run) {
            read = std::min(read, secondsInChild([&] {
                                return Campaign(file).getLevels().size() == std::size_t(entries);
                            }));
            plain = std::min(
                plain, secondsInChild([&] { return readWithoutLinkChecks(file) == std::size_t(entries); }));
        }
        if (read < 0 || plain < 0) return 1;
        lastRatio = read / plain;

        WallClock::time_point start = WallClock::now();
        const Campaign campaign(file);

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
            std::printf("%10d %10.3f %12.4f %16s %14.3f\n", entries, read, pass, "-", plain);
        else
            std::printf("%10d %10.3f %12.4f %16.3f %14.3f\n", entries, read, pass, oneByOne, plain);
    }
    std::printf("goal: reading 1,000,000 entries within 1.2x the same work without link checks: "
                "%.2fx, %s\n",
                lastRatio, lastRatio <= 1.2 ? "holds" : "missed");

    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder, error);
    return 0;
}
