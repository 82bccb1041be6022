#pragma once

#include <cstddef>

// Lua 5.2's string pattern language (what string.find, match, gmatch and gsub
// understand), matched on a subject of bytes, with every step of the work
// counted. The string library's own matcher runs inside one library call that
// the instruction budget never sees, and a backtracking pattern can keep it
// busy for hours; this one reports its steps to a meter, which can refuse
// more.
//
// The matcher knows nothing of Lua states: the script runtime's binding turns
// its outcomes into results and errors. It owns no memory and is trivially
// destructible, so a Lua error raised while one is on the C stack loses
// nothing.
//
// Backtracking recurses once per pattern item that may need to be retried
// (a quantifier, a capture's bounds), never once per subject character, and
// at most maxDepth levels deep: a pattern that needs more is "pattern too
// complex", as it is for the library. A long subject never deepens the
// C stack.
class PatternMatcher
{
public:
    static constexpr int maxCaptures = 32;
    static constexpr int maxDepth = 200;
    // Steps between two reports to the meter.
    static constexpr long long meterInterval = 1024;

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

    // Whether the pattern uses any character that is special to the language;
    // one that does not can be searched for as plain text.
    static bool hasSpecials(const char* pattern, std::size_t length);

    // Matches the pattern at the subject offset `at` and there only (an
    // anchor '^' is the caller's business: here it is a plain character). On
    // matched, matchEnd() and the captures describe the match.
    Outcome matchAt(const char* pattern, std::size_t patternLength, std::size_t at);
    // The first occurrence of the text at or after the offset `from`; on
    // matched, matchEnd() is its end and there are no captures.
    Outcome findPlain(const char* text, std::size_t textLength, std::size_t from);

    std::size_t matchStart() const { return start; }
    std::size_t matchEnd() const { return end; }

    // The captures of the last match, in the order their '(' appear.
    int captureCount() const { return level; }
    bool isPositionCapture(int index) const { return captures[index].length == positionCapture; }
    bool isUnfinishedCapture(int index) const { return captures[index].length == unfinishedCapture; }
    std::size_t captureStart(int index) const { return captures[index].start; }
    std::size_t captureLength(int index) const { return static_cast<std::size_t>(captures[index].length); }

    const char* message() const { return problem; }

    // Work done for the match outside the matcher (copying a replacement,
    // say), counted like its own; false once the meter refuses.
    bool count(long long steps);
    // Reports the steps not yet reported; false when the meter refuses them.
    bool settle();
    // Every step of this matcher so far, reported or not.
    long long stepsTaken() const { return totalSteps; }

private:
    static constexpr std::ptrdiff_t unfinishedCapture = -1;
    static constexpr std::ptrdiff_t positionCapture = -2;

    struct Capture
    {
        std::size_t start;
        std::ptrdiff_t length;
    };

    // Each returns the subject position after the match of the pattern from
    // p on, or null when there is none or the work has to end (halted()).
    const char* match(const char* s, const char* p);
    // The body of match, one level deeper.
    const char* matchItems(const char* s, const char* p);
    const char* expandGreedily(const char* s, const char* p, const char* classEnd);
    const char* expandLazily(const char* s, const char* p, const char* classEnd);
    const char* openCapture(const char* s, const char* p, std::ptrdiff_t kind);
    const char* closeCapture(const char* s, const char* p);
    const char* matchBalance(const char* s, const char* p);
    const char* matchBackReference(const char* s, char digit);

    // The end of the single-character class that starts at p; null when it
    // is malformed.
    const char* endOfClass(const char* p);
    bool matchesItem(const char* s, const char* p, const char* classEnd) const;
    static bool matchesClass(unsigned char c, unsigned char classLetter);
    static bool matchesSet(unsigned char c, const char* open, const char* close);

    bool step(long long steps = 1);
    void fail(const char* text);
    bool halted() const { return outcome != Outcome::matched; }

    const char* const subject;
    const char* const subjectEnd;
    const char* patternEnd = nullptr;
    Meter const meter;
    void* const meterContext;

    // matched while the work goes on; malformed or stopped end it.
    Outcome outcome = Outcome::matched;
    const char* problem = "";
    char problemText[64] = {};
    int depthLeft = maxDepth;
    long long unreported = 0;
    long long totalSteps = 0;

    std::size_t start = 0;
    std::size_t end = 0;
    int level = 0;
    Capture captures[maxCaptures] = {};
};
