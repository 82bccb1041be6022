#include "PatternMatcher.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

// The binding raises Lua errors (long jumps) with a matcher on the C stack.
static_assert(std::is_trivially_destructible<PatternMatcher>::value,
              "a long jump must not skip a destructor");

namespace {

unsigned char byte(char c)
{
    return static_cast<unsigned char>(c);
}

// A comparison of memory costs a step per this many bytes.
constexpr long long bytesPerStep = 32;
// A scan for one byte, which the C library does a word at a time, per this
// many.
constexpr long long scannedBytesPerStep = 64;

} // namespace

PatternMatcher::PatternMatcher(const char* subject, std::size_t subjectLength, Meter meter,
                               void* meterContext)
    : subject(subject), subjectEnd(subject + subjectLength), meter(meter), meterContext(meterContext)
{
}

bool PatternMatcher::hasSpecials(const char* pattern, std::size_t length)
{
    static const char specials[] = "^$*+?.([%-";
    for (std::size_t i = 0; i < length; ++i)
        if (std::memchr(specials, pattern[i], sizeof specials - 1)) return true;
    return false;
}

PatternMatcher::Outcome PatternMatcher::matchAt(const char* pattern, std::size_t patternLength,
                                                std::size_t at)
{
    if (outcome == Outcome::stopped) return outcome;
    outcome = Outcome::matched;
    patternEnd = pattern + patternLength;
    depthLeft = maxDepth;
    level = 0;
    const char* const found = match(subject + at, pattern);
    if (halted()) return outcome;
    if (!found) return Outcome::noMatch;
    start = at;
    end = static_cast<std::size_t>(found - subject);
    return Outcome::matched;
}

PatternMatcher::Outcome PatternMatcher::findPlain(const char* text, std::size_t textLength, std::size_t from)
{
    if (outcome == Outcome::stopped) return outcome;
    outcome = Outcome::matched;
    level = 0;
    if (!step()) return outcome;
    if (textLength == 0) {
        start = end = from;
        return Outcome::matched;
    }
    const std::size_t subjectLength = static_cast<std::size_t>(subjectEnd - subject);
    if (textLength > subjectLength - from) return Outcome::noMatch;
    const char* const last = subjectEnd - textLength; // the last place it could start
    for (const char* candidate = subject + from; candidate <= last;) {
        const std::size_t room = static_cast<std::size_t>(last - candidate) + 1;
        const char* const hit = static_cast<const char*>(std::memchr(candidate, text[0], room));
        const std::size_t scanned = hit ? static_cast<std::size_t>(hit - candidate) : room;
        if (!step(1 + static_cast<long long>(scanned) / scannedBytesPerStep)) return outcome;
        if (!hit) return Outcome::noMatch;
        if (!step(static_cast<long long>(textLength) / bytesPerStep)) return outcome;
        if (std::memcmp(hit + 1, text + 1, textLength - 1) == 0) {
            start = static_cast<std::size_t>(hit - subject);
            end = start + textLength;
            return Outcome::matched;
        }
        candidate = hit + 1;
    }
    return Outcome::noMatch;
}

bool PatternMatcher::count(long long steps)
{
    step(steps);
    return outcome != Outcome::stopped;
}

bool PatternMatcher::settle()
{
    if (outcome == Outcome::stopped) return false;
    const long long steps = unreported;
    unreported = 0;
    if (!meter || steps == 0 || meter(meterContext, steps)) return true;
    outcome = Outcome::stopped;
    return false;
}

bool PatternMatcher::step(long long steps)
{
    totalSteps += steps;
    unreported += steps;
    if (unreported < meterInterval) return outcome != Outcome::stopped;
    return settle();
}

void PatternMatcher::fail(const char* text)
{
    if (outcome == Outcome::stopped) return;
    outcome = Outcome::malformed;
    problem = text;
}

const char* PatternMatcher::match(const char* s, const char* p)
{
    if (depthLeft == 0) {
        fail("pattern too complex");
        return nullptr;
    }
    --depthLeft;
    const char* const found = matchItems(s, p);
    ++depthLeft;
    return found;
}

const char* PatternMatcher::matchItems(const char* s, const char* p)
{
    // Items that match at most one way go on in this loop; only those that
    // may have to be tried again recurse.
    for (;;) {
        if (!step()) return nullptr;
        if (p == patternEnd) return s;
        switch (*p) {
        case '(':
            if (p + 1 < patternEnd && p[1] == ')') return openCapture(s, p + 2, positionCapture);
            return openCapture(s, p + 1, unfinishedCapture);
        case ')':
            return closeCapture(s, p + 1);
        case '$':
            // Only at the very end is it an anchor.
            if (p + 1 == patternEnd) return s == subjectEnd ? s : nullptr;
            break;
        case '%':
            if (p + 1 == patternEnd) break; // endOfClass says what is wrong
            if (p[1] == 'b') {
                s = matchBalance(s, p + 2);
                if (!s) return nullptr;
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                const char* const set = p + 2;
                if (set == patternEnd || *set != '[') {
                    fail("missing '[' after '%f' in pattern");
                    return nullptr;
                }
                const char* const afterSet = endOfClass(set);
                if (!afterSet) return nullptr;
                // Outside the subject there is a zero byte on either side.
                const unsigned char before = s == subject ? 0 : byte(s[-1]);
                const unsigned char here = s == subjectEnd ? 0 : byte(*s);
                if (matchesSet(before, set, afterSet - 1) || !matchesSet(here, set, afterSet - 1))
                    return nullptr;
                p = afterSet;
                continue;
            }
            if (std::isdigit(byte(p[1]))) {
                s = matchBackReference(s, p[1]);
                if (!s) return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }

        // One character class, perhaps with a quantifier.
        const char* const classEnd = endOfClass(p);
        if (!classEnd) return nullptr;
        const char quantifier = classEnd < patternEnd ? *classEnd : '\0';
        if (s == subjectEnd || !matchesItem(s, p, classEnd)) {
            // Those that accept no character at all go on without one.
            if (quantifier != '*' && quantifier != '?' && quantifier != '-') return nullptr;
            p = classEnd + 1;
            continue;
        }
        switch (quantifier) {
        case '?': {
            const char* const found = match(s + 1, classEnd + 1);
            if (found || halted()) return found;
            p = classEnd + 1;
            continue;
        }
        case '+':
            return expandGreedily(s + 1, p, classEnd);
        case '*':
            return expandGreedily(s, p, classEnd);
        case '-':
            return expandLazily(s, p, classEnd);
        default:
            ++s;
            p = classEnd;
            continue;
        }
    }
}

const char* PatternMatcher::expandGreedily(const char* s, const char* p, const char* classEnd)
{
    std::size_t count = 0;
    while (s + count < subjectEnd && matchesItem(s + count, p, classEnd)) {
        ++count;
        if (!step()) return nullptr;
    }
    // The longest run first, then ever shorter ones.
    for (;;) {
        const char* const found = match(s + count, classEnd + 1);
        if (found || halted() || count == 0) return found;
        --count;
    }
}

const char* PatternMatcher::expandLazily(const char* s, const char* p, const char* classEnd)
{
    for (;;) {
        const char* const found = match(s, classEnd + 1);
        if (found || halted()) return found;
        if (s == subjectEnd || !matchesItem(s, p, classEnd)) return nullptr;
        ++s;
    }
}

const char* PatternMatcher::openCapture(const char* s, const char* p, std::ptrdiff_t kind)
{
    if (level >= maxCaptures) {
        fail("too many captures");
        return nullptr;
    }
    captures[level].start = static_cast<std::size_t>(s - subject);
    captures[level].length = kind;
    ++level;
    const char* const found = match(s, p);
    if (!found) --level;
    return found;
}

const char* PatternMatcher::closeCapture(const char* s, const char* p)
{
    // The innermost capture still open.
    int open = level - 1;
    while (open >= 0 && captures[open].length != unfinishedCapture)
        --open;
    if (open < 0) {
        fail("invalid pattern capture");
        return nullptr;
    }
    captures[open].length = (s - subject) - static_cast<std::ptrdiff_t>(captures[open].start);
    const char* const found = match(s, p);
    if (!found) captures[open].length = unfinishedCapture;
    return found;
}

const char* PatternMatcher::matchBalance(const char* s, const char* p)
{
    if (patternEnd - p < 2) {
        fail("malformed pattern (missing arguments to '%b')");
        return nullptr;
    }
    if (s == subjectEnd || *s != p[0]) return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    for (const char* q = s + 1; q < subjectEnd; ++q) {
        if (!step()) return nullptr;
        // The closing character first: with the same one for both, the
        // next one closes.
        if (*q == close) {
            if (--depth == 0) return q + 1;
        } else if (*q == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* PatternMatcher::matchBackReference(const char* s, char digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= level || captures[index].length == unfinishedCapture) {
        std::snprintf(problemText, sizeof problemText, "invalid capture index %%%d", index + 1);
        fail(problemText);
        return nullptr;
    }
    // A position is no text: it matches nothing, not even the empty string.
    const std::ptrdiff_t length = captures[index].length;
    if (length == positionCapture) return nullptr;
    if (!step(length / bytesPerStep)) return nullptr;
    if (subjectEnd - s < length ||
        std::memcmp(subject + captures[index].start, s, static_cast<std::size_t>(length)) != 0)
        return nullptr;
    return s + length;
}

const char* PatternMatcher::endOfClass(const char* p)
{
    const char first = *p++;
    if (first == '%') {
        if (p == patternEnd) {
            fail("malformed pattern (ends with '%')");
            return nullptr;
        }
        return p + 1;
    }
    if (first == '[') {
        if (p < patternEnd && *p == '^') ++p;
        // The first member is taken as it is, so that "[]]" is a set of ']'.
        do {
            if (p == patternEnd) {
                fail("malformed pattern (missing ']')");
                return nullptr;
            }
            if (*p++ == '%' && p < patternEnd) ++p;
        } while (p == patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

bool PatternMatcher::matchesItem(const char* s, const char* p, const char* classEnd) const
{
    const unsigned char c = byte(*s);
    switch (*p) {
    case '.':
        return true;
    case '%':
        return matchesClass(c, byte(p[1]));
    case '[':
        return matchesSet(c, p, classEnd - 1);
    default:
        return byte(*p) == c;
    }
}

bool PatternMatcher::matchesClass(unsigned char c, unsigned char classLetter)
{
    bool member;
    switch (std::tolower(classLetter)) {
    case 'a':
        member = std::isalpha(c);
        break;
    case 'c':
        member = std::iscntrl(c);
        break;
    case 'd':
        member = std::isdigit(c);
        break;
    case 'g':
        member = std::isgraph(c);
        break;
    case 'l':
        member = std::islower(c);
        break;
    case 'p':
        member = std::ispunct(c);
        break;
    case 's':
        member = std::isspace(c);
        break;
    case 'u':
        member = std::isupper(c);
        break;
    case 'w':
        member = std::isalnum(c);
        break;
    case 'x':
        member = std::isxdigit(c);
        break;
    case 'z':
        member = c == 0;
        break;
    default:
        // An escaped character other than a class letter stands for itself.
        return classLetter == c;
    }
    return std::isupper(classLetter) ? !member : member;
}

bool PatternMatcher::matchesSet(unsigned char c, const char* open, const char* close)
{
    const char* p = open + 1;
    bool inSet = true;
    if (*p == '^') {
        inSet = false;
        ++p;
    }
    for (; p < close; ++p) {
        if (*p == '%') {
            ++p;
            if (matchesClass(c, byte(*p))) return inSet;
        } else if (p + 2 < close && p[1] == '-') {
            if (byte(p[0]) <= c && c <= byte(p[2])) return inSet;
            p += 2;
        } else if (byte(*p) == c) {
            return inSet;
        }
    }
    return !inSet;
}
