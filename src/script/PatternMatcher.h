#pragma once

#include <cstddef>
#include <cstdint>

#include "OwedWork.h"
#include "PatternProgram.h"
#include "WorkPrices.h"

// Runs a PatternProgram over a subject of bytes, with every step of the work
// counted. The string library's own matcher runs inside one library call
// that the instruction budget never sees, and a backtracking pattern can keep
// it busy for hours; this one reports its steps to a meter, which can refuse
// more.
//
// The matcher knows nothing of Lua states: the script runtime's binding turns
// its outcomes into results and errors. It owns no memory and is trivially
// destructible, so a Lua error raised while one is on the C stack loses
// nothing.
//
// The places to go back to (a run that may give back bytes, an optional
// byte, a capture) are kept on a stack of its own, at most maxDepth deep: a
// pattern that needs more is "pattern too complex", as it is for the string
// library. Neither a long subject nor a long pattern deepens the C stack.
class PatternMatcher
{
public:
    static constexpr int maxCaptures = PatternProgram::maxCaptures;
    static constexpr int maxDepth = 200;
    // Steps between two reports to the meter.
    static constexpr long long meterInterval = WorkPrices::batch;

    // Told the steps done since its last report; false stops the work.
    using Meter = bool (*)(void* context, long long steps);

    enum class Outcome
    {
        matched,
        noMatch,
        // The pattern is malformed or too complex; message() says how.
        malformed,
        // The meter refused further steps.
        stopped,
    };

    // The subject must outlive the matcher. Without a meter the work is
    // counted but never stopped.
    PatternMatcher(const char* subject, std::size_t subjectLength, Meter meter = nullptr,
                   void* meterContext = nullptr);

    // Matches the program at the subject offset `at` and there only. On
    // matched, matchStart(), matchEnd() and the captures describe it.
    Outcome matchAt(const PatternProgram& program, std::size_t at);
    // The first match at an offset from `from` on (or at `from` only, when
    // anchored).
    Outcome search(const PatternProgram& program, std::size_t from, bool anchored);
    // The first occurrence of the text at or after the offset `from`; on
    // matched there are no captures.
    Outcome findPlain(const char* text, std::size_t textLength, std::size_t from);

    std::size_t matchStart() const { return start; }
    std::size_t matchEnd() const { return end; }

    // The captures of the last match, in the order their '(' appear.
    int captureCount() const { return captured; }
    bool isPositionCapture(int index) const { return captures[index].kind == Capture::position; }
    bool isUnfinishedCapture(int index) const { return captures[index].kind == Capture::open; }
    std::size_t captureStart(int index) const { return captures[index].start; }
    std::size_t captureLength(int index) const { return captures[index].length; }

    const char* message() const { return problem; }

    // Work done for the match outside the matcher (copying a replacement,
    // say), counted like its own; false once the meter refuses.
    bool count(long long steps);
    // Reports the steps not yet reported; false when the meter refuses them.
    bool settle();
    // Every step of this matcher so far, reported or not.
    long long stepsTaken() const { return totalSteps; }

private:
    // A capture as the match left it: one whose ')' it has not passed yet
    // (open) has no length so far; a position capture "()" marks a place
    // and holds no text.
    struct Capture
    {
        enum Kind : unsigned char
        {
            open,
            text,
            position,
        };
        std::size_t start;
        std::size_t length;
        Kind kind;
    };

    // A place to go back to: the step it belongs to, how deep the work was
    // there, and the subject positions it still has to try.
    struct Retry
    {
        std::uint32_t step;
        std::uint32_t depth;
        const unsigned char* low;
        const unsigned char* at;
    };

    // The end of the match of the whole program from s on, or null when
    // there is none or the work has to end (outcome says which).
    const unsigned char* run(const PatternProgram& program, const unsigned char* s);
    // How many bytes from s on one single-character step accepts in a row.
    std::size_t runLength(const PatternProgram& program, const PatternProgram::Step& step,
                          const unsigned char* s) const;
    // The next offset from `from` on where a match can start.
    bool skipToCandidate(const PatternProgram& program, std::size_t& from);
    void failWith(const PatternProgram::Step& fault);

    // Adds steps to the count; false once the meter has refused.
    bool charge(long long steps)
    {
        totalSteps += steps;
        const long long due = unreported.owe(steps);
        return due == 0 ? outcome != Outcome::stopped : report(due);
    }
    // Tells the meter of the steps; false once it has refused.
    bool report(long long steps);

    const unsigned char* const subject;
    const unsigned char* const subjectEnd;
    Meter const meter;
    void* const meterContext;

    // matched while the work goes on; malformed or stopped end it.
    Outcome outcome = Outcome::matched;
    const char* problem = "";
    char problemText[40];
    OwedWork unreported;
    long long totalSteps = 0;

    std::size_t start = 0;
    std::size_t end = 0;
    int captured = 0;
    // Left unset until used: a matcher is made for every call.
    Capture captures[maxCaptures];
    Retry retries[maxDepth];
};
