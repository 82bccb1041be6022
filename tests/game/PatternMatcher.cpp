// The pattern matcher on its own: what one match at one offset gives, the
// messages of malformed patterns, the meter that stops a backtracking
// pattern, and that neither a long subject nor a deep pattern can exhaust
// the C stack. How its results reach scripts, compared with the string
// library's, is tested with the binding (StringPatterns.cpp).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PatternMatcher.h"

namespace {

using Outcome = PatternMatcher::Outcome;

// "start-end" and each capture: its text in quotes or its position.
std::string describe(const PatternMatcher& matcher)
{
    return std::to_string(matcher.matchStart()) + "-" + std::to_string(matcher.matchEnd());
}

std::string describeCaptures(const PatternMatcher& matcher, const std::string& subject)
{
    std::string text;
    for (int i = 0; i < matcher.captureCount(); ++i) {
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

struct Refusing
{
    long long allowed;
    long long reported = 0;
    int reports = 0;
};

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
    for (const Case& c : cases) {
        const std::string subject = c.subject;
        const std::string pattern = c.pattern;
        PatternMatcher matcher(subject.data(), subject.size());
        const Outcome outcome = matcher.matchAt(pattern.data(), pattern.size(), c.at);
        EXPECT_EQ(outcome, c.outcome) << c.subject << " / " << c.pattern;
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
        EXPECT_EQ(matcher.matchAt(pattern.data(), pattern.size(), 0), Outcome::malformed) << c.pattern;
        EXPECT_STREQ(matcher.message(), c.message) << c.pattern;
    }

    // The pattern is read as far as the match gets: a fault after a failed
    // item is never reached.
    PatternMatcher matcher(subject.data(), subject.size());
    EXPECT_EQ(matcher.matchAt("x%", 2, 0), Outcome::noMatch);
}

TEST(PatternMatcher, TheMeterStopsABacktrackingPattern)
{
    const std::string subject(3000, 'a');
    std::string pattern;
    for (int i = 0; i < 6; ++i)
        pattern += ".-";
    pattern += "b";

    Refusing meter{100000};
    PatternMatcher matcher(subject.data(), subject.size(), refuseAfter, &meter);
    EXPECT_EQ(matcher.matchAt(pattern.data(), pattern.size(), 0), Outcome::stopped);
    EXPECT_GT(meter.reported, meter.allowed);
    EXPECT_LE(meter.reported, meter.allowed + PatternMatcher::meterInterval + 1);
    // Once stopped it stays stopped, and does no more work.
    const long long steps = matcher.stepsTaken();
    EXPECT_EQ(matcher.matchAt(pattern.data(), pattern.size(), 1), Outcome::stopped);
    EXPECT_EQ(matcher.findPlain("a", 1, 0), Outcome::stopped);
    EXPECT_FALSE(matcher.count(1));
    EXPECT_FALSE(matcher.settle());
    EXPECT_EQ(matcher.stepsTaken(), steps + 1);
}

TEST(PatternMatcher, CountsTheWorkOfEveryKindOfItem)
{
    // Each of these does work in proportion to the subject; each must be
    // stopped by a meter that allows much less.
    const std::string subject = std::string(200000, 'a') + "(" + std::string(100000, '(');
    struct Case
    {
        const char* what;
        std::string pattern;
        bool plain;
    };
    const Case cases[] = {
        {"greedy run", "a*c", false},
        {"lazy run", "a-c", false},
        {"balance", "%b()", false},
        {"back reference", "(a*)%1c", false},
        {"plain text", std::string(5000, 'a') + "b", true},
    };
    for (const Case& c : cases) {
        Refusing meter{5000};
        PatternMatcher matcher(subject.data(), subject.size(), refuseAfter, &meter);
        Outcome outcome = Outcome::noMatch;
        if (c.plain) {
            outcome = matcher.findPlain(c.pattern.data(), c.pattern.size(), 0);
        } else {
            for (std::size_t at = 0; at <= subject.size() && outcome == Outcome::noMatch; ++at)
                outcome = matcher.matchAt(c.pattern.data(), c.pattern.size(), at);
        }
        EXPECT_EQ(outcome, Outcome::stopped) << c.what;
    }

    // The steps not yet reported reach the meter when the work is settled.
    Refusing meter{1000000};
    PatternMatcher matcher("abc", 3, refuseAfter, &meter);
    EXPECT_EQ(matcher.matchAt("abc", 3, 0), Outcome::matched);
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
    const Case cases[] = {
        {"(a*)b", "0-4000001", ""},  {"(a-)b", "0-4000001", ""},  {"a+$", "", ""},
        {"(.-)b$", "0-4000001", ""}, {"[^b]*.", "0-4000001", ""}, {"%f[a]a*", "0-4000000", ""},
    };
    for (const Case& c : cases) {
        PatternMatcher matcher(subject.data(), subject.size());
        const Outcome outcome = matcher.matchAt(c.pattern, std::char_traits<char>::length(c.pattern), 0);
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
    const Case cases[] = {{PatternMatcher::maxDepth - 1, Outcome::matched},
                          {PatternMatcher::maxDepth, Outcome::malformed},
                          {400, Outcome::malformed}};
    for (const Case& c : cases) {
        std::string pattern;
        for (int i = 0; i < c.items; ++i)
            pattern += "a?";
        PatternMatcher matcher(subject.data(), subject.size());
        EXPECT_EQ(matcher.matchAt(pattern.data(), pattern.size(), 0), c.outcome) << c.items;
        if (c.outcome == Outcome::malformed) {
            EXPECT_STREQ(matcher.message(), "pattern too complex") << c.items;
        }
    }
}
