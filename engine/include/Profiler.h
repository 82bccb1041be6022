#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class HighResClock;

// One named section of the profiler's tree.
struct ProfileInfo
{
    std::string name;
    std::string displayName;
    bool touched = false;               // received time since the last statistics update
    unsigned int count = 0;             // statistics updates in which it was touched
    unsigned long long cycleTime = 0;   // timer ticks since the last statistics update
    unsigned long long totalTime = 0;   // timer ticks since the last reset
    double cycleSeconds = 0;            // as of the last statistics update
    double totalSeconds = 0;            // as of the last statistics update
    ProfileInfo* parent = nullptr;      // null only for "OVERALL"
    std::vector<ProfileInfo*> children; // in the order they were set up
};

// The process-wide time profiler. Sections are declared once as a tree under
// the root "OVERALL" and timed with begin and end; time measured in a section
// counts for all its ancestors in that tree, whatever else is open around it.
// Once per update cycle the times become a text table of milliseconds and
// percentages. Errors of use (unknown names, unbalanced begin and end) reset
// the measurements and show up as the statistics text.
class Profiler
{
public:
    static Profiler& inst();

    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Declares a section; a name that exists already is left as it is. An
    // empty display name shows the name, an empty parent name means the root.
    // A parent that was never set up stands for the root as well, so the
    // section still gets its row.
    void setupProfile(const std::string& name, const std::string& displayName, const std::string& parentName);

    void begin(const std::string& name);
    void end();

    // The statistics text, rebuilt when an update cycle has passed. The
    // first call after a reset only starts the cycle.
    const std::string& getStatistics();
    void updateStatistics();
    void reset();

    // Milliseconds; a new value resets the measurements.
    void setUpdateCycle(unsigned int milliseconds);

    unsigned long long getTimer() const;
    unsigned long long getTimerResolution() const { return timerResolution; }

    // Times sections and update cycles with another clock (not owned); null
    // goes back to the monotonic clock. Measurements are reset and open
    // sections dropped, since their start times belong to the old clock.
    void setClock(const HighResClock* clock);

private:
    struct OpenSection
    {
        ProfileInfo* section;
        unsigned long long start;
    };

    Profiler();
    ~Profiler();

    std::string buildStatistics(ProfileInfo* section, int depth);
    unsigned long long getMilliseconds() const;

    unsigned int updateCycle = 1000;
    ProfileInfo* root = nullptr;
    std::map<std::string, std::unique_ptr<ProfileInfo>> sections;
    std::vector<OpenSection> openSections;
    const HighResClock* clock = nullptr;
    unsigned long long timerResolution = 1000;
    double secondsPerTick = 0.001;
    bool cycleRunning = false;
    unsigned long long lastUpdate = 0; // milliseconds on the clock, while a cycle runs
    unsigned int updateCount = 0;
    std::string statistics;
};
