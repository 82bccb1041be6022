// The pattern matcher on its own: what one match at one offset gives, the
// messages of malformed patterns, the meter that stops a backtracking
// pattern, and that neither a long subject nor a deep pattern can exhaust
// the C stack. How its results reach scripts, compared with the string
// library's, is tested with the binding (StringPatterns.cpp).
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PatternMatcher.h"
#include "PatternProgram.h"

namespace {

using Outcome = PatternMatcher::Outcome;

// A pattern's program in memory of its own.
class Compiled
{
public:
    // The buffer is counted in max_align_t units so the program built at its start is suitably
    // aligned. Dividing the byte size and adding one rounds up: with 100 bytes and a 16-byte
    // max_align_t that is 100 / 16 + 1 = 7 units, 112 bytes. memory is declared before program, so
    // it is constructed first and build writes into a buffer that already exists.
    explicit Compiled(const std::string& pattern)
        : memory(PatternProgram::sizeFor(pattern.data(), pattern.size()) / sizeof(std::max_align_t) + 1),
          program(PatternProgram::build(memory.data(), pattern.data(), pattern.size()))
    {
    }
    // Callers write *Compiled(pattern) inside the matchAt call. The temporary lives to the end of
    // that full expression, so the program stays valid for the whole match.
    const PatternProgram& operator*() const { return *program; }

private:
    std::vector<std::max_align_t> memory;
    // Points into memory, at the program that build placed there.
    const PatternProgram* program;
};

// "start-end" and each capture: its text in quotes or its position.
std::string describe(const PatternMatcher& matcher)
{
    // The span is given as start and end offsets with the end excluded: "hel" on "hello" gives
    // "0-3".
    return std::to_string(matcher.matchStart()) + "-" + std::to_string(matcher.matchEnd());
}

// Each capture is one entry. A position capture gives its offset, an unfinished one gives "?", and
// any other gives its text in quotes. Matching "()b()" at 1 in "abc" yields "1 2", and "(a" yields
// "?".
std::string describeCaptures(const PatternMatcher& matcher, const std::string& subject)
{
    std::string text;
    for (int i = 0; i < matcher.captureCount(); ++i) {
        // The space goes only between entries, so a match without captures gives the empty string.
        if (!text.empty()) text += ' ';
        if (matcher.isPositionCapture(i))
            text += std::to_string(matcher.captureStart(i));
        else if (matcher.isUnfinishedCapture(i))
            text += "?";
        else
            text += '"' + subject.substr(matcher.captureStart(i), matcher.captureLength(i)) + '"';
    }
    return text;
}

// The meter's context: the budget of steps, the running total of steps reported, and how many
// times the callback ran.
struct Refusing
{
    long long allowed;
    long long reported = 0;
    int reports = 0;
};

// Each report adds its steps to the total. The match may go on while the total is within allowed;
// the first report that pushes it above allowed stops the match.
bool refuseAfter(void* context, long long steps)
{
    Refusing& meter = *static_cast<Refusing*>(context);
    meter.reported += steps;
    ++meter.reports;
    return meter.reported <= meter.allowed;
}

} // namespace

TEST(PatternMatcher, MatchesAtOneOffset)
{
    struct Case
    {
        const char* subject;
        const char* pattern;
        std::size_t at;
        Outcome outcome;
        const char* span;
        const char* captures;
    };
    const Case cases[] = {
        {"hello", "hel", 0, Outcome::matched, "0-3", ""},
        {"hello", "el", 0, Outcome::noMatch, "", ""},
        {"hello", "el", 1, Outcome::matched, "1-3", ""},
        // '^' is the caller's business: here it is a character.
        {"^ab", "^a", 0, Outcome::matched, "0-2", ""},
        {"aaab", "a*", 0, Outcome::matched, "0-3", ""},
        {"aaab", "a-b", 0, Outcome::matched, "0-4", ""},
        {"aaab", "a-", 0, Outcome::matched, "0-0", ""},
        {"b", "a+", 0, Outcome::noMatch, "", ""},
        {"ab", "a?ab", 0, Outcome::matched, "0-2", ""},
        {"key = value", "(%w+)%s*=%s*(%w+)", 0, Outcome::matched, "0-11", "\"key\" \"value\""},
        {"abc", "()b()", 1, Outcome::matched, "1-2", "1 2"},
        {"x(a(b)c)y", "%b()", 1, Outcome::matched, "1-8", ""},
        {"x(a(b c)y", "%b()", 1, Outcome::noMatch, "", ""},
        {"THE end", "%f[%a]%a+", 4, Outcome::matched, "4-7", ""},
        {"THEend", "%f[%a]%a+", 3, Outcome::noMatch, "", ""},
        {"abab", "(ab)%1", 0, Outcome::matched, "0-4", "\"ab\""},
        {"ab", "()%1", 0, Outcome::noMatch, "", ""},
        {"ab", "b$", 1, Outcome::matched, "1-2", ""},
        {"ab", "a$", 0, Outcome::noMatch, "", ""},
        {"a$b", "a$b", 0, Outcome::matched, "0-3", ""},
        {"a]", "[]]", 1, Outcome::matched, "1-2", ""},
        {"-", "[a-]", 0, Outcome::matched, "0-1", ""},
        {"\xE9", "[\x80-\xFF]", 0, Outcome::matched, "0-1", ""},
        {"abc", "(a", 0, Outcome::matched, "0-1", "?"},
        {"abc", "", 3, Outcome::matched, "3-3", ""},
    };
    // Every case gets a fresh matcher, so no state carries over from the case before.
    for (const Case& c : cases) {
        const std::string subject = c.subject;
        const std::string pattern = c.pattern;
        PatternMatcher matcher(subject.data(), subject.size());
        const Outcome outcome = matcher.matchAt(*Compiled(pattern), c.at);
        EXPECT_EQ(outcome, c.outcome) << c.subject << " / " << c.pattern;
        // When either side is not a match there is no span to compare, and a differing outcome has
        // already failed the EXPECT above.
        if (outcome != Outcome::matched || c.outcome != Outcome::matched) continue;
        EXPECT_EQ(describe(matcher), c.span) << c.subject << " / " << c.pattern;
        EXPECT_EQ(describeCaptures(matcher, subject), c.captures) << c.subject << " / " << c.pattern;
    }
}

TEST(PatternMatcher, SaysWhatIsWrongWithAPattern)
{
    struct Case
    {
        const char* pattern;
        const char* message;
    };
    const Case cases[] = {
        {"a%", "malformed pattern (ends with '%')"},
        {"a[bc", "malformed pattern (missing ']')"},
        {"a[%]", "malformed pattern (missing ']')"},
        {"a%f%w", "missing '[' after '%f' in pattern"},
        {"a%bx", "malformed pattern (missing arguments to '%b')"},
        {"a)", "invalid pattern capture"},
        {"a%1", "invalid capture index %1"},
        {"(a%1)", "invalid capture index %1"},
        {"a%0", "invalid capture index %0"},
        {"((((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))))", "too many captures"},
    };
    const std::string subject = "abc";
    for (const Case& c : cases) {
        const std::string pattern = c.pattern;
        PatternMatcher matcher(subject.data(), subject.size());
        // A malformed pattern is found during matching, and message() holds the text the test
        // expects.
        EXPECT_EQ(matcher.matchAt(*Compiled(pattern), 0), Outcome::malformed) << c.pattern;
        EXPECT_STREQ(matcher.message(), c.message) << c.pattern;
    }

    // The pattern is read as far as the match gets: a fault after a failed
    // item is never reached.
    PatternMatcher matcher(subject.data(), subject.size());
    // "x" already fails on the 'a' at offset 0, so the trailing '%' is never read.
    EXPECT_EQ(matcher.matchAt(*Compiled("x%"), 0), Outcome::noMatch);
    // The search finds 'c' at offset 2 and only then reaches the '%', which makes the pattern
    // malformed.
    EXPECT_EQ(matcher.search(*Compiled("c%"), 0, false), Outcome::malformed);
}

TEST(PatternMatcher, TheMeterStopsABacktrackingPattern)
{
    const std::string subject(3000, 'a');
    // Six lazy ".-" items before a 'b' that the subject never has. Each item's split is tried
    // against every split of the others, so the work grows far past the budget.
    std::string pattern;
    for (int i = 0; i < 6; ++i)
        pattern += ".-";
    pattern += "b";

    const Compiled program(pattern);
    Refusing meter{100000};
    PatternMatcher matcher(subject.data(), subject.size(), refuseAfter, &meter);
    EXPECT_EQ(matcher.matchAt(*program, 0), Outcome::stopped);
    EXPECT_GT(meter.reported, meter.allowed);
    // The total may overshoot allowed by at most meterInterval + 1 steps, so the test requires
    // reports to come at least that often.
    EXPECT_LE(meter.reported, meter.allowed + PatternMatcher::meterInterval + 1);
    // Once stopped it stays stopped, and does no more work.
    const long long steps = matcher.stepsTaken();
    EXPECT_EQ(matcher.matchAt(*program, 1), Outcome::stopped);
    EXPECT_EQ(matcher.search(*program, 1, false), Outcome::stopped);
    EXPECT_EQ(matcher.findPlain("a", 1, 0), Outcome::stopped);
    EXPECT_FALSE(matcher.count(1));
    EXPECT_FALSE(matcher.settle());
    EXPECT_EQ(matcher.stepsTaken(), steps + 1);
}

TEST(PatternMatcher, CountsTheWorkOfEveryKindOfItem)
{
    // In each case one kind of work alone exceeds what the meter allows;
    // everything else the call does stays well below it. A matcher that
    // stopped counting that kind would finish the call.
    const long long allowed = 5000;
    const std::size_t size = 1000000;
    const std::string as(size, 'a');
    const std::string opens(size, '(');
    const std::string captured(100000, 'a');
    // The pattern "(" + repeated captures 100000 'a's and then refers back to them 100 times.
    const std::string repeated = captured + ")" + [] {
        std::string references;
        for (int i = 0; i < 100; ++i)
            references += "%1";
        return references;
    }();
    // manyAs holds 101 × 100000 'a's: exactly the capture plus its 100 copies, so the unmetered
    // run matches.
    const std::string manyAs(captured.size() * 101, 'a');
    const std::string fewAs(100000, 'a');
    enum class How
    {
        at,
        search,
        plain,
    };
    struct Case
    {
        const char* what;
        const std::string& subject;
        std::string pattern;
        How how;
        // Without the meter.
        Outcome unmetered;
    };
    const Case cases[] = {
        {"a run of one byte", as, "a*$", How::at, Outcome::matched},
        {"a run of a set", as, "[ab]*$", How::at, Outcome::matched},
        {"a run of a class", as, "%l+$", How::at, Outcome::matched},
        {"a run of any byte", as, ".*$", How::at, Outcome::matched},
        {"giving back a run", fewAs, ".*%d", How::at, Outcome::noMatch},
        {"giving back a run up to the next byte", fewAs, ".*b", How::at, Outcome::noMatch},
        {"a lazy run", as, "a-$", How::at, Outcome::matched},
        {"a lazy run of any byte up to the next byte", as, ".-b", How::at, Outcome::noMatch},
        {"a lazy run of a set up to the next byte", as, "[ab]-c", How::at, Outcome::noMatch},
        {"a balance", opens, "%b()", How::at, Outcome::noMatch},
        {"a back reference", manyAs, "(" + repeated, How::at, Outcome::matched},
        {"a text", as, as, How::at, Outcome::matched},
        {"a plain search", as, "b", How::plain, Outcome::noMatch},
        {"a search over every place", as, "a%d", How::search, Outcome::noMatch},
        {"a search skipping to the first byte", as, "b%d", How::search, Outcome::noMatch},
        {"a search without a first byte", as, "%d*x", How::search, Outcome::noMatch},
    };
    for (const Case& c : cases) {
        const Compiled program(c.pattern);
        for (const bool metered : {false, true}) {
            // Unmetered, the budget is size × 1000 = 10^9 steps, which none of these calls
            // reaches, so the callback never refuses.
            Refusing meter{metered ? allowed : static_cast<long long>(size) * 1000};
            PatternMatcher matcher(c.subject.data(), c.subject.size(), refuseAfter, &meter);
            Outcome outcome = Outcome::noMatch;
            if (c.how == How::plain)
                outcome = matcher.findPlain(c.pattern.data(), c.pattern.size(), 0);
            else if (c.how == How::search)
                outcome = matcher.search(*program, 0, false);
            else
                outcome = matcher.matchAt(*program, 0);
            // Steps not yet reported are delivered only by settle. A call that ended under the
            // reporting interval but past the budget counts as stopped when settle refuses.
            if (outcome != Outcome::stopped && !matcher.settle()) outcome = Outcome::stopped;
            EXPECT_EQ(outcome, metered ? Outcome::stopped : c.unmetered) << c.what;
        }
    }

    // The steps not yet reported reach the meter when the work is settled.
    Refusing meter{1000000};
    // Matching "abc" takes fewer steps than one reporting interval, so the callback is not called
    // during the match itself.
    PatternMatcher matcher("abc", 3, refuseAfter, &meter);
    EXPECT_EQ(matcher.matchAt(*Compiled("abc"), 0), Outcome::matched);
    EXPECT_EQ(meter.reports, 0);
    EXPECT_TRUE(matcher.settle());
    EXPECT_EQ(meter.reported, matcher.stepsTaken());
    EXPECT_GT(meter.reported, 0);
}

TEST(PatternMatcher, ALongSubjectNeverDeepensTheStack)
{
    // Many megabytes: a matcher that recursed once per character would run
    // out of C stack long before the end.
    const std::string subject = std::string(4000000, 'a') + "b";
    struct Case
    {
        const char* pattern;
        const char* span;
        const char* captures;
    };
    // The pattern "a+$" finds no match because the 'b' stands between the run and the end. The
    // pattern "%f[a]a*" at 0 passes the frontier into the first 'a' and stops before the 'b'.
    const Case cases[] = {
        {"(a*)b", "0-4000001", ""},  {"(a-)b", "0-4000001", ""},  {"a+$", "", ""},
        {"(.-)b$", "0-4000001", ""}, {"[^b]*.", "0-4000001", ""}, {"%f[a]a*", "0-4000000", ""},
    };
    for (const Case& c : cases) {
        PatternMatcher matcher(subject.data(), subject.size());
        const Outcome outcome = matcher.matchAt(*Compiled(c.pattern), 0);
        // An empty expected span marks a case that must not match.
        if (*c.span == '\0') {
            EXPECT_EQ(outcome, Outcome::noMatch) << c.pattern;
            continue;
        }
        ASSERT_EQ(outcome, Outcome::matched) << c.pattern;
        EXPECT_EQ(describe(matcher), c.span) << c.pattern;
    }
}

TEST(PatternMatcher, APatternTooDeepIsTooComplex)
{
    // Each optional item that matches is one level deeper.
    const std::string subject(400, 'a');
    struct Case
    {
        int items;
        Outcome outcome;
    };
    // One item short of maxDepth still matches; maxDepth items, and 400 items, are refused as
    // malformed.
    const Case cases[] = {{PatternMatcher::maxDepth - 1, Outcome::matched},
                          {PatternMatcher::maxDepth, Outcome::malformed},
                          {400, Outcome::malformed}};
    for (const Case& c : cases) {
        std::string pattern;
        for (int i = 0; i < c.items; ++i)
            pattern += "a?";
        PatternMatcher matcher(subject.data(), subject.size());
        EXPECT_EQ(matcher.matchAt(*Compiled(pattern), 0), c.outcome) << c.items;
        // Depth refusal uses the malformed outcome, so its message tells it apart from a fault in
        // the pattern's text.
        if (c.outcome == Outcome::malformed) {
            EXPECT_STREQ(matcher.message(), "pattern too complex") << c.items;
        }
    }
}
