/*
 * Compiles a pattern into a PatternProgram in two passes of the same PatternCompiler. The first
 * pass has no program and only counts steps, sets and text bytes, which fixes the block's layout.
 * The second writes the steps, sets and text into the block where build placed the header. build
 * then links each step to the byte its follower must start with, works out the bytes a match can
 * start with, and marks the pattern plain when it holds none of the special characters. The class
 * tables behind '%' letters are built once, on first use, and shared by every program.
 */
#include "PatternProgram.h"

#include <cctype>
#include <cstring>
#include <new>
#include <type_traits>

// The steps sit in the caller's raw block and are written by plain assignment, which needs Step to
// stay trivially copyable.
static_assert(std::is_trivially_copyable<PatternProgram::Step>::value, "steps are kept as plain bytes");

namespace {

using ByteSet = PatternProgram::ByteSet;
using Step = PatternProgram::Step;

unsigned char byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Rounds up to a multiple of max_align_t's alignment, so the sets after the header start aligned;
// with an alignment of 16, 40 becomes 48 and 48 stays 48.
std::size_t roundUp(std::size_t size)
{
    const std::size_t alignment = alignof(std::max_align_t);
    return (size + alignment - 1) / alignment * alignment;
}

// The tables of the class letters, built once from the C library's
// character classes, as the string library's are.
struct ClassTables
{
    // One set per byte value, indexed by the byte that follows '%'.
    ByteSet tables[256];

    ClassTables()
    {
        for (int letter = 0; letter < 256; ++letter) {
            ByteSet& set = tables[letter];
            set = {};
            int (*test)(int) = nullptr;
            // Lower-casing lets 'A' and 'a' pick the same test; the upper-case form is
            // complemented below.
            switch (std::tolower(letter)) {
            case 'a':
                test = std::isalpha;
                break;
            case 'c':
                test = std::iscntrl;
                break;
            case 'd':
                test = std::isdigit;
                break;
            case 'g':
                test = std::isgraph;
                break;
            case 'l':
                test = std::islower;
                break;
            case 'p':
                test = std::ispunct;
                break;
            case 's':
                test = std::isspace;
                break;
            case 'u':
                test = std::isupper;
                break;
            case 'w':
                test = std::isalnum;
                break;
            case 'x':
                test = std::isxdigit;
                break;
            // 'z' leaves test null, so the loop below takes byte 0 alone.
            case 'z':
                break;
            default:
                // Not a class: the character itself.
                set.add(static_cast<unsigned char>(letter));
                continue;
            }
            for (int c = 0; c < 256; ++c)
                if (test ? test(c) != 0 : c == 0) set.add(static_cast<unsigned char>(c));
            // An upper-case letter is the complement of its class.
            if (std::isupper(letter))
                for (std::uint64_t& word : set.words)
                    word = ~word;
        }
    }
};

} // namespace

const ByteSet& PatternProgram::classOf(unsigned char letter)
{
    // Built on the first call, then shared by every later one.
    static const ClassTables classes;
    return classes.tables[letter];
}

// Reads a pattern once from the start to its end or its first fault. It runs
// twice: once to count what the program will hold, once to write it.
class PatternCompiler
{
public:
    // With a null program the compiler only counts. With one, it writes at the offsets build laid
    // out, which must come from a counting pass over the same pattern.
    PatternCompiler(const char* pattern, std::size_t length, PatternProgram* program)
        : pattern(pattern), length(length), program(program)
    {
        if (program) {
            steps = const_cast<Step*>(program->steps());
            sets = reinterpret_cast<ByteSet*>(reinterpret_cast<char*>(program) + program->setsAt);
            texts = reinterpret_cast<unsigned char*>(program) + program->textsAt;
        }
    }

    void compile()
    {
        // The loop stops at the first fault, so a fault step is the program's last.
        while (at < length && !faulted)
            item();
        // Without a fault, a done step ends the program and records in capture how many '(' were
        // opened.
        if (!faulted) add(Step::done).capture = static_cast<std::uint8_t>(level);
    }

    // In the counting pass these size the program's block; in the writing pass they index the next
    // free slot.
    std::uint32_t stepCount = 0;
    std::uint32_t setCount = 0;
    std::size_t textBytes = 0;

private:
    bool more(std::size_t offset = 0) const { return at + offset < length; }
    char peek(std::size_t offset = 0) const { return pattern[at + offset]; }

    Step& add(Step::Kind kind)
    {
        // In the counting pass capacity() is zero, so every step lands in scratch and is only
        // counted.
        Step& step = stepCount < capacity() ? steps[stepCount] : scratch;
        step = Step{};
        step.kind = kind;
        ++stepCount;
        lastKind = kind;
        return step;
    }

    std::uint32_t capacity() const { return program ? program->stepCount : 0; }

    void fault(PatternProgram::Fault fault, char digit = 0)
    {
        Step& step = add(Step::fault);
        step.small = static_cast<std::uint8_t>(fault);
        // Only a bad back-reference passes a digit here.
        step.capture = byte(digit);
        faulted = true;
    }

    // Hands out the next set index; in the counting pass the set is built in scratchSet and
    // dropped.
    ByteSet& newSet(std::uint32_t& index)
    {
        index = setCount++;
        ByteSet& set = program ? sets[index] : scratchSet;
        set = {};
        return set;
    }

    // Reads one item at `at` and moves past it. '%b', '%f' and '%digit' are tested before
    // singleCharacter, which would otherwise read them as escaped class letters. '$' is an anchor
    // only as the pattern's last byte, so in 'a$b' it is a plain byte.
    void item()
    {
        const char c = peek();
        if (c == '(') {
            const bool position = more(1) && peek(1) == ')';
            at += position ? 2 : 1;
            openCapture(position);
        } else if (c == ')') {
            ++at;
            closeCapture();
        } else if (c == '$' && !more(1)) {
            ++at;
            add(Step::atEnd);
        } else if (c == '%' && more(1) && peek(1) == 'b') {
            at += 2;
            // '%b' needs two bytes after it: 'x%b(' faults here.
            if (!more(1)) return fault(PatternProgram::Fault::missingBalanceArguments);
            Step& step = add(Step::balance);
            step.small = byte(peek());
            step.value = byte(peek(1));
            at += 2;
        } else if (c == '%' && more(1) && peek(1) == 'f') {
            at += 2;
            if (!more() || peek() != '[') return fault(PatternProgram::Fault::missingFrontierSet);
            std::uint32_t index = 0;
            if (!bracketSet(index)) return;
            add(Step::frontier).value = index;
        } else if (c == '%' && more(1) && std::isdigit(byte(peek(1)))) {
            backReference(peek(1));
            at += 2;
        } else {
            singleCharacter();
        }
    }

    void openCapture(bool position)
    {
        // level counts every '(' so far, closed or not, so a pattern holds at most maxCaptures of
        // them.
        if (level == PatternProgram::maxCaptures) return fault(PatternProgram::Fault::tooManyCaptures);
        Step& step = add(Step::openCapture);
        step.capture = static_cast<std::uint8_t>(level);
        step.small = position ? 1 : 0;
        // A position capture is finished at once, because its ')' was read together with its '('.
        finished[level] = position;
        ++level;
    }

    void closeCapture()
    {
        // Closes the innermost capture still open by walking back over finished ones: in '(a(b)c)'
        // the second ')' skips capture 1 and closes 0.
        int open = level - 1;
        while (open >= 0 && finished[open])
            --open;
        if (open < 0) return fault(PatternProgram::Fault::invalidPatternCapture);
        finished[open] = true;
        add(Step::closeCapture).capture = static_cast<std::uint8_t>(open);
    }

    void backReference(char digit)
    {
        // '%1' names capture 0, and '%0' gives -1 and faults.
        const int index = digit - '1';
        // A position capture counts as finished; it matches no text later.
        if (index < 0 || index >= level || !finished[index])
            return fault(PatternProgram::Fault::invalidCaptureIndex, digit);
        add(Step::backReference).capture = static_cast<std::uint8_t>(index);
    }

    // Reads one character item and its repeat suffix. A '%' letter whose class is just itself,
    // like '%.', becomes a byte step; a real class copies its table into a new set.
    void singleCharacter()
    {
        Step single{};
        const char c = peek();
        if (c == '%') {
            if (!more(1)) return fault(PatternProgram::Fault::endsWithEscape);
            const unsigned char letter = byte(peek(1));
            at += 2;
            const ByteSet& members = PatternProgram::classOf(letter);
            if (members.has(letter) && countOf(members) == 1) {
                single.kind = Step::byte;
                single.small = letter;
            } else {
                single.kind = Step::set;
                newSet(single.value) = members;
            }
        } else if (c == '[') {
            single.kind = Step::set;
            if (!bracketSet(single.value)) return;
        } else {
            single.kind = c == '.' ? Step::any : Step::byte;
            single.small = byte(c);
            ++at;
        }

        // The suffix is read after the item, so '[ab]*' and '%d+' repeat as one item.
        single.repeat = Step::once;
        if (more()) {
            switch (peek()) {
            case '?':
                single.repeat = Step::optional;
                break;
            case '*':
                single.repeat = Step::manyOrNone;
                break;
            case '+':
                single.repeat = Step::oneOrMany;
                break;
            case '-':
                single.repeat = Step::fewest;
                break;
            default:
                break;
            }
            if (single.repeat != Step::once) ++at;
        }

        // Only a plain byte that must appear once joins a text run; in 'ab*' the 'b' stays a byte
        // step with its repeat.
        if (single.kind == Step::byte && single.repeat == Step::once) return addText(single.small);
        Step& step = add(single.kind);
        step = single;
    }

    static int countOf(const ByteSet& set)
    {
        int count = 0;
        for (std::uint64_t word : set.words)
            count += __builtin_popcountll(word);
        return count;
    }

    // One more byte that must follow: it joins the text step before it.
    void addText(unsigned char c)
    {
        // lastKind is the kind of the most recent add, so bytes join only when nothing came
        // between them: in 'ab(c' the '(' splits 'ab' from 'c'.
        const bool joins = stepCount > 0 && lastKind == Step::text;
        if (program) texts[textBytes] = c;
        if (joins) {
            // In the counting pass the run lives in scratch; textBytes advances in both passes, so
            // the text offsets agree.
            Step& last = stepCount - 1 < capacity() ? steps[stepCount - 1] : scratch;
            ++last.length;
        } else {
            Step& step = add(Step::text);
            step.value = static_cast<std::uint32_t>(textBytes);
            step.length = 1;
        }
        ++textBytes;
    }

    // A set in brackets from at, which is its '['; on success at is past its
    // ']'. The members run up to the first ']' that is neither the first of
    // them nor escaped with '%'.
    bool bracketSet(std::uint32_t& index)
    {
        std::size_t body = at + 1;
        // A '^' right after '[' complements the set and is not a member.
        const bool complement = body < length && pattern[body] == '^';
        if (complement) ++body;
        // close starts at the first member and the loop steps past it before testing for ']', so
        // '[]a]' has ']' as a member.
        std::size_t close = body;
        do {
            if (close >= length) {
                fault(PatternProgram::Fault::missingBracket);
                return false;
            }
            // An escape skips two bytes, so '%]' does not close the set; a '%' as the last byte
            // skips one, and the set then faults as unclosed.
            close += pattern[close] == '%' && close + 1 < length ? 2 : 1;
        } while (close >= length || pattern[close] != ']');

        ByteSet& set = newSet(index);
        std::size_t i = body;
        while (i < close) {
            const unsigned char c = byte(pattern[i]);
            if (c == '%') {
                // The escaped character may be the closing bracket itself.
                const ByteSet& members = PatternProgram::classOf(byte(pattern[i + 1]));
                for (int w = 0; w < 4; ++w)
                    set.words[w] |= members.words[w];
                i += 2;
            } else if (i + 2 < close && pattern[i + 1] == '-') {
                for (unsigned last = byte(pattern[i + 2]), d = c; d <= last; ++d)
                    set.add(static_cast<unsigned char>(d));
                i += 3;
            } else {
                set.add(c);
                ++i;
            }
        }
        // The complement is taken after every member, class and range is in.
        if (complement)
            for (std::uint64_t& word : set.words)
                word = ~word;
        at = close + 1;
        return true;
    }

    const char* const pattern;
    const std::size_t length;
    PatternProgram* const program;
    Step* steps = nullptr;
    ByteSet* sets = nullptr;
    unsigned char* texts = nullptr;
    Step scratch{};
    ByteSet scratchSet{};

    std::size_t at = 0;
    bool faulted = false;
    int level = 0;
    bool finished[PatternProgram::maxCaptures] = {};
    Step::Kind lastKind = Step::done;
};

namespace {

bool isSpecial(char c)
{
    // strchr also finds the string's terminator, so the NUL byte is excluded explicitly.
    return std::strchr("^$*+?.([%-", c) != nullptr && c != '\0';
}

// The first step from `from` on that reads the subject; captures only mark
// places.
const Step* firstReading(const Step* from)
{
    // Every program ends with a done or fault step, so this walk always stops.
    while (from->kind == Step::openCapture || from->kind == Step::closeCapture)
        ++from;
    return from;
}

} // namespace

std::size_t PatternProgram::sizeFor(const char* pattern, std::size_t length)
{
    PatternCompiler counter(pattern, length, nullptr);
    counter.compile();
    // The block holds the header rounded to full alignment, then the sets, the steps, the text
    // bytes and a copy of the pattern; build lays it out in the same order.
    return roundUp(sizeof(PatternProgram)) + counter.setCount * sizeof(ByteSet) +
           counter.stepCount * sizeof(Step) + counter.textBytes + length;
}

const PatternProgram* PatternProgram::build(void* memory, const char* pattern, std::size_t length)
{
    PatternCompiler counter(pattern, length, nullptr);
    counter.compile();

    // Only the header is constructed here; the second pass fills the rest.
    PatternProgram* const program = new (memory) PatternProgram();
    program->stepCount = counter.stepCount;
    program->setCount = counter.setCount;
    program->patternBytes = length;
    program->setsAt = roundUp(sizeof(PatternProgram));
    program->stepsAt = program->setsAt + counter.setCount * sizeof(ByteSet);
    program->textsAt = program->stepsAt + counter.stepCount * sizeof(Step);
    program->patternAt = program->textsAt + counter.textBytes;
    // The copy lets pattern() work once the caller's string is gone; an empty pattern copies
    // nothing.
    if (length > 0) std::memcpy(reinterpret_cast<char*>(program) + program->patternAt, pattern, length);

    PatternCompiler writer(pattern, length, program);
    writer.compile();

    Step* const steps = const_cast<Step*>(program->steps());
    // Each step before the last learns the byte that its next reading step begins with, looking
    // past capture marks: in 'a*(bc)' the star step gets 'b'. Only text, or a byte needing one or
    // more, gives such a byte.
    for (std::uint32_t i = 0; i + 1 < program->stepCount; ++i) {
        const Step& next = *firstReading(steps + i + 1);
        if (next.kind == Step::text) {
            steps[i].hasNext = 1;
            steps[i].nextByte = *program->textAt(next.value);
        } else if (next.kind == Step::byte && next.repeat == Step::oneOrMany) {
            steps[i].hasNext = 1;
            steps[i].nextByte = next.small;
        }
    }

    // The first reading step decides where a search may start: 'abc' only at 'a', '%d+x' at any
    // digit, '%bxy' at 'x'. An optional or starred first item, '.', or '$' leaves the start
    // unknown.
    const Step& first = *firstReading(steps);
    const bool needsOne = first.repeat == Step::once || first.repeat == Step::oneOrMany;
    program->firstKnown = true;
    if (first.kind == Step::text) {
        program->first.add(*program->textAt(first.value));
    } else if (first.kind == Step::byte && needsOne) {
        program->first.add(first.small);
    } else if (first.kind == Step::set && needsOne) {
        program->first = program->setAt(first.value);
    } else if (first.kind == Step::balance) {
        program->first.add(first.small);
    } else {
        program->firstKnown = false;
    }

    // A single special character anywhere makes the whole pattern non-plain.
    program->plain = true;
    for (std::size_t i = 0; i < length && program->plain; ++i)
        program->plain = !isSpecial(pattern[i]);
    return program;
}
