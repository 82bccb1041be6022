#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HighResClock.h"
#include "Profiler.h"

namespace {

// Microsecond ticks that move only when a test says so.
class FakeClock : public HighResClock
{
public:
    unsigned long long getTicks() const override { return ticks; }
    unsigned long long getTicksPerSecond() const override { return 1000000; }

    void advance(unsigned long long milliseconds) { ticks += milliseconds * 1000; }

    unsigned long long ticks = 5000000;
};

const std::string beginError = "FEHLER: begin() \xF6"
                               "fter aufgerufen als end()";
const std::string endError = "FEHLER: end() \xF6"
                             "fter aufgerufen als begin()";

// The profiler is one per process: every test sets up the same tree (names
// that exist already are left alone) and starts from a reset on a fake clock.
class ProfilerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        profiler.setClock(&clock);
        profiler.setUpdateCycle(1000);
        profiler.setupProfile("OBJECTS", "Objekte", "");
        profiler.setupProfile("OBJECTS_UPDATE", "aktualisieren", "OBJECTS");
        profiler.setupProfile("OBJECTS_RENDER", "rendern", "OBJECTS");
        profiler.setupProfile("PHYSICS", "Physik", "");
        // A parent that was never set up: the section hangs below the root.
        profiler.setupProfile("STRAY", "", "NO_SUCH_GROUP");
    }

    void TearDown() override { profiler.setClock(nullptr); }

    void measure(const char* name, unsigned long long milliseconds)
    {
        profiler.begin(name);
        clock.advance(milliseconds);
        profiler.end();
    }

    // Lets one full update cycle pass and returns the refreshed text.
    std::string finishCycle()
    {
        clock.advance(1001);
        return profiler.getStatistics();
    }

    // The trimmed cells of the row whose name cell is displayName.
    static std::vector<std::string> cells(const std::string& table, const std::string& displayName)
    {
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> result;
            std::istringstream parts(line);
            std::string part;
            std::getline(parts, part, '|'); // before the first bar
            while (std::getline(parts, part, '|')) {
                const auto first = part.find_first_not_of(' ');
                const auto last = part.find_last_not_of(' ');
                result.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
            }
            if (!result.empty() && result[0] == displayName) return result;
        }
        return {};
    }

    Profiler& profiler = Profiler::inst();
    FakeClock clock;
};

} // namespace

TEST_F(ProfilerTest, ReportsATableOfMillisecondsAndShares)
{
    EXPECT_EQ(profiler.getStatistics(), "Bitte warten ...");
    measure("OBJECTS_UPDATE", 2);
    measure("OBJECTS_RENDER", 6);

    const std::string rule(113, '-');
    // clang-format off
    const std::string expected =
        "T = 1000 ms, N = 1\n"
        "\n"
        "| Name                           |         ms |          % |    Total % |     Avg ms |      Avg % | Avg Total % |\n"
        + rule + "\n"
        "| OVERALL                        |      8.000 |          - |      0.800 |      8.000 |          - |       0.800 |\n"
        "|   Objekte                      |      8.000 |    100.000 |      0.800 |      8.000 |    100.000 |       0.800 |\n"
        "|     aktualisieren              |      2.000 |     25.000 |      0.200 |      2.000 |     25.000 |       0.200 |\n"
        "|     rendern                    |      6.000 |     75.000 |      0.600 |      6.000 |     75.000 |       0.600 |\n"
        "|   Physik                       |        N/A |        N/A |        N/A |        N/A |        N/A |         N/A |\n"
        "|   STRAY                        |        N/A |        N/A |        N/A |        N/A |        N/A |         N/A |\n";
    // clang-format on
    EXPECT_EQ(finishCycle(), expected);
}

TEST_F(ProfilerTest, AveragesRunOverTheCyclesInWhichASectionWasTouched)
{
    profiler.getStatistics();
    measure("OBJECTS_UPDATE", 2);
    measure("OBJECTS_RENDER", 6);
    finishCycle();
    measure("OBJECTS_UPDATE", 4);
    const std::string table = finishCycle();

    EXPECT_EQ(table.substr(0, table.find('\n')), "T = 1000 ms, N = 2");
    EXPECT_EQ(cells(table, "OVERALL"),
              (std::vector<std::string>{"OVERALL", "4.000", "-", "0.400", "6.000", "-", "0.600"}));
    EXPECT_EQ(cells(table, "aktualisieren"), (std::vector<std::string>{"aktualisieren", "4.000", "100.000",
                                                                       "0.400", "3.000", "50.000", "0.300"}));
    EXPECT_EQ(cells(table, "rendern"),
              (std::vector<std::string>{"rendern", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A"}));
}

TEST_F(ProfilerTest, TimeFollowsTheSetUpTreeNotTheOpenSections)
{
    profiler.getStatistics();
    profiler.begin("PHYSICS");
    measure("OBJECTS_UPDATE", 3);
    profiler.end();

    // A group timed around its own children receives their time twice.
    profiler.begin("OBJECTS");
    measure("OBJECTS_UPDATE", 2);
    clock.advance(1);
    profiler.end();

    const std::string table = finishCycle();
    EXPECT_EQ(cells(table, "Physik").at(1), "3.000");
    EXPECT_EQ(cells(table, "aktualisieren").at(1), "5.000");
    EXPECT_EQ(cells(table, "Objekte").at(1), "8.000");
    EXPECT_EQ(cells(table, "OVERALL").at(1), "11.000");
}

TEST_F(ProfilerTest, RefreshesAtMostOncePerCycle)
{
    EXPECT_EQ(profiler.getStatistics(), "Bitte warten ...");
    EXPECT_EQ(finishCycle(), "Keine Daten aufgezeichnet");

    measure("PHYSICS", 7);
    clock.advance(1000 - 7); // exactly one cycle since the last refresh: not yet
    EXPECT_EQ(profiler.getStatistics(), "Keine Daten aufgezeichnet");
    clock.advance(1);
    const std::string table = profiler.getStatistics();
    EXPECT_EQ(cells(table, "Physik").at(1), "7.000");

    measure("PHYSICS", 1);
    EXPECT_EQ(profiler.getStatistics(), table);
}

TEST_F(ProfilerTest, ASectionWithoutElapsedTimeIsNotTouched)
{
    profiler.getStatistics();
    profiler.begin("PHYSICS");
    profiler.end();
    EXPECT_EQ(finishCycle(), "Keine Daten aufgezeichnet");
}

TEST_F(ProfilerTest, AnUnknownSectionResetsAndShowsAnError)
{
    profiler.getStatistics();
    measure("PHYSICS", 5);
    profiler.begin("NOPE");
    EXPECT_EQ(profiler.getStatistics(), "FEHLER: Unbekannter Profilname \"NOPE\"");
    // The measurement before the error is gone.
    EXPECT_EQ(finishCycle(), "Keine Daten aufgezeichnet");
}

TEST_F(ProfilerTest, UnbalancedBeginAndEndShowAnError)
{
    profiler.end();
    EXPECT_EQ(profiler.getStatistics(), endError);

    profiler.begin("PHYSICS");
    clock.advance(3);
    EXPECT_EQ(profiler.getStatistics(), beginError);
    EXPECT_EQ(finishCycle(), beginError);
    profiler.end();
    EXPECT_EQ(cells(finishCycle(), "Physik").at(1), "1004.000");
}

TEST_F(ProfilerTest, ANewUpdateCycleResets)
{
    profiler.getStatistics();
    measure("PHYSICS", 5);
    const std::string table = finishCycle();

    profiler.setUpdateCycle(1000);
    EXPECT_EQ(profiler.getStatistics(), table);

    profiler.setUpdateCycle(250);
    EXPECT_EQ(profiler.getStatistics(), "Bitte warten ...");
    measure("PHYSICS", 5);
    clock.advance(250);
    const std::string shorter = profiler.getStatistics();
    EXPECT_EQ(shorter.substr(0, shorter.find('\n')), "T = 250 ms, N = 1");
    EXPECT_EQ(cells(shorter, "Physik").at(3), "2.000"); // 5 ms of 250
}

// The timer follows the clock it was given, and without one the monotonic
// clock: read between two readings of that clock it lies between them, which
// no other clock's ticks (another epoch, another rate, the fake clock left
// behind) would.
TEST_F(ProfilerTest, TimerComesFromTheClock)
{
    EXPECT_EQ(profiler.getTimerResolution(), 1000000u);
    EXPECT_EQ(profiler.getTimer(), clock.ticks);
    clock.advance(3);
    EXPECT_EQ(profiler.getTimer(), 5003000u);

    profiler.setClock(nullptr);
    const HighResClock& monotonic = HighResClock::monotonic();
    EXPECT_EQ(profiler.getTimerResolution(), monotonic.getTicksPerSecond());
    const unsigned long long before = monotonic.getTicks();
    const unsigned long long timer = profiler.getTimer();
    const unsigned long long after = monotonic.getTicks();
    EXPECT_LE(before, timer);
    EXPECT_LE(timer, after);

    profiler.setClock(&clock);
    EXPECT_EQ(profiler.getTimer(), clock.ticks);
}
