/*
 * Times named, nested code sections with a replaceable tick clock and formats a text table of
 * their shares. Sections are declared once with setupProfile into a tree under a root entry. begin
 * and end must pair up, and end charges the elapsed ticks to the section and to each of its
 * ancestors. getStatistics is polled regularly and rebuilds the table only after an update cycle
 * has passed, while reset clears the counters and starts a fresh cycle; misuse is reported by
 * replacing the table text with a message.
 */
#include "Profiler.h"

#include <iomanip>
#include <sstream>

#include "HighResClock.h"

namespace {

const char* const rootName = "OVERALL";

constexpr int nameWidth = 30;
constexpr int columnWidth = 10;
constexpr int lastColumnWidth = 11;

} // namespace

Profiler& Profiler::inst()
{
    static Profiler profiler;
    return profiler;
}

Profiler::Profiler()
{
    setClock(nullptr);
    auto overall = std::make_unique<ProfileInfo>();
    overall->name = rootName;
    overall->displayName = rootName;
    root = overall.get();
    sections.emplace(rootName, std::move(overall));
    reset();
}

Profiler::~Profiler() = default;

void Profiler::setClock(const HighResClock* newClock)
{
    // A null clock selects the monotonic clock, and a clock reporting zero ticks per second is
    // treated as 1000, which keeps the divisions below away from zero.
    clock = newClock ? newClock : &HighResClock::monotonic();
    timerResolution = clock->getTicksPerSecond();
    if (timerResolution == 0) timerResolution = 1000;
    secondsPerTick = 1.0 / static_cast<double>(timerResolution);
    // Open sections and counters are dropped, since ticks from the old clock would not compare
    // with ticks from the new one.
    openSections.clear();
    reset();
}

unsigned long long Profiler::getTimer() const
{
    return clock->getTicks();
}

unsigned long long Profiler::getMilliseconds() const
{
    // Split so that nanosecond ticks since boot cannot overflow.
    const unsigned long long ticks = getTimer();
    // Example at 1e9 ticks per second and 2.5e9 ticks: 2 * 1000 + 5e8 * 1000 / 1e9 = 2500 ms.
    return ticks / timerResolution * 1000 + ticks % timerResolution * 1000 / timerResolution;
}

void Profiler::setupProfile(const std::string& name, const std::string& displayName,
                            const std::string& parentName)
{
    // A name that is already set up keeps its first parent and display name.
    if (sections.count(name)) return;

    ProfileInfo* parent = root;
    // An empty or unknown parent name files the section under the root, so a parent has to be set
    // up before its children if they are to find it.
    if (!parentName.empty()) {
        const auto found = sections.find(parentName);
        if (found != sections.end()) parent = found->second.get();
    }

    auto section = std::make_unique<ProfileInfo>();
    section->name = name;
    section->displayName = displayName.empty() ? name : displayName;
    section->parent = parent;
    parent->children.push_back(section.get());
    sections.emplace(name, std::move(section));
}

void Profiler::begin(const std::string& name)
{
    const auto found = sections.find(name);
    // An unknown name clears all counters and replaces the table with an error text until the next
    // rebuild.
    if (found == sections.end()) {
        reset();
        statistics = "FEHLER: Unbekannter Profilname \"" + name + "\"";
        return;
    }
    // Sections may nest; the stack keeps each start tick so that end closes the innermost one.
    openSections.push_back({found->second.get(), getTimer()});
}

void Profiler::end()
{
    if (openSections.empty()) {
        reset();
        statistics = "FEHLER: end() \xF6"
                     "fter aufgerufen als begin()";
        return;
    }

    const OpenSection open = openSections.back();
    openSections.pop_back();
    const unsigned long long now = getTimer();
    // If the clock has not advanced, nothing is charged, although the entry has already been
    // popped.
    if (now <= open.start) return;

    const unsigned long long elapsed = now - open.start;
    // Time goes to the ancestors declared in setupProfile, not to whatever section happened to be
    // opened around this one.
    for (ProfileInfo* section = open.section; section; section = section->parent) {
        section->cycleTime += elapsed;
        section->totalTime += elapsed;
        section->touched = true;
    }
}

const std::string& Profiler::getStatistics()
{
    // Handed out by reference: the main loop asks once per pass, and a copy
    // of the table each time would allocate in the loop for nothing.
    static const std::string unbalanced = "FEHLER: begin() \xF6"
                                          "fter aufgerufen als end()";
    // While a section is open the table would be partial, so a fixed error text is returned and
    // nothing is updated.
    if (!openSections.empty()) return unbalanced;

    const unsigned long long now = getMilliseconds();
    // The first call after a reset only starts the cycle; later calls rebuild the table once more
    // than updateCycle ms have passed since the last rebuild.
    if (cycleRunning && now - lastUpdate <= updateCycle) return statistics;

    if (cycleRunning) updateStatistics();
    cycleRunning = true;
    lastUpdate = now;
    return statistics;
}

void Profiler::reset()
{
    cycleRunning = false;
    lastUpdate = 0;
    updateCount = 0;
    statistics = "Bitte warten ...";
    for (auto& entry : sections) {
        ProfileInfo& section = *entry.second;
        section.touched = false;
        section.count = 0;
        section.cycleTime = 0;
        section.totalTime = 0;
    }
}

void Profiler::setUpdateCycle(unsigned int milliseconds)
{
    // Averages are taken over cycles of the old length, so changing the length starts over.
    if (milliseconds != updateCycle) reset();
    updateCycle = milliseconds;
}

void Profiler::updateStatistics()
{
    bool anyTouched = false;
    for (auto& entry : sections) {
        ProfileInfo& section = *entry.second;
        if (!section.touched) continue;
        // count is the number of rebuilds in which the section was used, and it is the divisor of
        // the averages.
        section.cycleSeconds = static_cast<double>(section.cycleTime) * secondsPerTick;
        section.totalSeconds = static_cast<double>(section.totalTime) * secondsPerTick;
        ++section.count;
        anyTouched = true;
    }
    // No section was used during this cycle, so the table is replaced by a notice.
    if (!anyTouched) {
        statistics = "Keine Daten aufgezeichnet";
        return;
    }

    ++updateCount;
    std::ostringstream text;
    text << "T = " << updateCycle << " ms, N = " << updateCount << "\n\n";

    std::ostringstream header;
    header << "| " << std::left << std::setw(nameWidth) << "Name" << std::right;
    for (const char* title : {"ms", "%", "Total %", "Avg ms", "Avg %"})
        header << " | " << std::setw(columnWidth) << title;
    header << " | " << std::setw(lastColumnWidth) << "Avg Total %"
           << " |";
    const std::string headerLine = header.str();

    // The dashed line is as wide as the header.
    text << headerLine << "\n" << std::string(headerLine.size(), '-') << "\n" << buildStatistics(root, 0);
    statistics = text.str();

    // Cleared only after the table is built, because buildStatistics uses touched to choose
    // between numbers and N/A.
    for (auto& entry : sections)
        entry.second->touched = false;
}

std::string Profiler::buildStatistics(ProfileInfo* section, int depth)
{
    std::ostringstream row;
    row << std::fixed << std::setprecision(3);
    row << "| " << std::left << std::setw(nameWidth) << std::string(2 * depth, ' ') + section->displayName
        << std::right;

    const auto column = [&row](int width) -> std::ostream& { return row << " | " << std::setw(width); };
    if (section->touched) {
        // Columns: ms this cycle, percent of the parent's time this cycle, percent of the cycle
        // length, average ms per counted cycle, percent of the parent's running total, and average
        // percent of the cycle length. Example: with a 1000 ms cycle and 0.3 s in total over 3
        // counted cycles, the average column shows 100 ms and the last column 10 percent.
        const double cycleInSeconds = updateCycle * 0.001;
        const ProfileInfo* parent = section->parent;
        const double share = section->totalSeconds * 100 / cycleInSeconds;
        column(columnWidth) << section->cycleSeconds * 1000;
        if (!parent)
            column(columnWidth) << "-";
        else
            column(columnWidth) << (parent->cycleTime == 0
                                        ? 0.0
                                        : section->cycleSeconds / parent->cycleSeconds * 100);
        column(columnWidth) << section->cycleSeconds * 100 / cycleInSeconds;
        column(columnWidth) << section->totalSeconds * 1000 / section->count;
        if (!parent)
            column(columnWidth) << "-";
        else
            column(columnWidth) << (parent->totalTime == 0
                                        ? 0.0
                                        : section->totalSeconds / parent->totalSeconds * 100);
        column(lastColumnWidth) << share / section->count;
    } else {
        for (int i = 0; i < 5; ++i)
            column(columnWidth) << "N/A";
        column(lastColumnWidth) << "N/A";
    }
    row << " |\n";

    std::string rows = row.str();
    for (ProfileInfo* child : section->children)
        rows += buildStatistics(child, depth + 1);
    // Zeroed only after the children's rows are built, because each child reads its parent's
    // cycleTime for the zero check.
    section->cycleTime = 0;
    return rows;
}
