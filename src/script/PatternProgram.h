#pragma once

#include <cstddef>
#include <cstdint>

// A pattern of Lua 5.2's pattern language (what string.find, match, gmatch
// and gsub understand) translated once into a list of steps for the
// PatternMatcher, so that a pattern used in a loop is read only once.
//
// Every single-character class becomes a table of the 256 byte values it
// accepts, runs of plain characters become one piece of text, and everything
// about captures that follows from the pattern alone (how many are open,
// which one a ')' closes, whether a back-reference names a finished one) is
// settled here. A fault in the pattern becomes a step of its own at the place
// where it stands: it is reported only when a match gets that far, as the
// string library reports it.
//
// A program lives in one block of memory that the caller provides (sizeFor
// says how large); it holds no pointers, owns nothing and can be copied or
// dropped as bytes.
class PatternProgram
{
public:
    static constexpr int maxCaptures = 32;

    struct ByteSet
    {
        std::uint64_t words[4];

        bool has(unsigned char c) const { return (words[c >> 6] >> (c & 63)) & 1; }
        void add(unsigned char c) { words[c >> 6] |= std::uint64_t(1) << (c & 63); }
    };

    enum class Fault : std::uint8_t
    {
        endsWithEscape,
        missingBracket,
        missingFrontierSet,
        missingBalanceArguments,
        invalidPatternCapture,
        invalidCaptureIndex,
        tooManyCaptures,
    };

    struct Step
    {
        enum Kind : std::uint8_t
        {
            // One character: a given byte, any byte, or one of a set.
            byte,
            any,
            set,
            // Several given bytes in a row, from the program's text.
            text,
            balance,
            frontier,
            backReference,
            openCapture,
            closeCapture,
            // '$' as the last character of the pattern.
            atEnd,
            // The end of the pattern: a match.
            done,
            fault,
        };
        enum Repeat : std::uint8_t
        {
            once,
            optional,   // ?
            manyOrNone, // *
            oneOrMany,  // +
            fewest,     // -
        };

        Kind kind;
        Repeat repeat;
        // The capture of openCapture, closeCapture and backReference; for a
        // fault of a capture index, the digit; for done, how many captures
        // the pattern has.
        std::uint8_t capture;
        // The byte that whatever follows this step must begin with, if
        // there is one (nextByte is then 1), which lets a run skip the
        // lengths that cannot work.
        std::uint8_t hasNext;
        std::uint8_t nextByte;
        // byte: the byte; balance: the opening byte; openCapture: 1 for a
        // position capture; fault: the Fault.
        std::uint8_t small;
        std::uint16_t spare;
        // set, frontier: the set's index; text: where it starts in the
        // program's text; balance: the closing byte.
        std::uint32_t value;
        // text: its length.
        std::uint32_t length;
    };

    // The bytes a program of this pattern needs.
    static std::size_t sizeFor(const char* pattern, std::size_t length);
    // Builds the program of the pattern in the memory given, which must be
    // sizeFor(pattern, length) bytes, aligned for any object.
    static const PatternProgram* build(void* memory, const char* pattern, std::size_t length);

    // Whether the pattern has nothing special to the language at all, so
    // that it can be searched for as plain text (find does).
    bool isPlain() const { return plain; }
    // The pattern the program was built from.
    const char* pattern() const { return reinterpret_cast<const char*>(this) + patternAt; }
    std::size_t patternLength() const { return patternBytes; }

    // The bytes a match can start with, when the pattern's first step needs
    // one of them; a search can skip every other place at once.
    bool hasFirstBytes() const { return firstKnown; }
    const ByteSet& firstBytes() const { return first; }

    const Step* steps() const
    {
        return reinterpret_cast<const Step*>(reinterpret_cast<const char*>(this) + stepsAt);
    }
    const ByteSet& setAt(std::uint32_t index) const
    {
        return reinterpret_cast<const ByteSet*>(reinterpret_cast<const char*>(this) + setsAt)[index];
    }
    const unsigned char* textAt(std::uint32_t offset) const
    {
        return reinterpret_cast<const unsigned char*>(this) + textsAt + offset;
    }

    // The set of bytes that the class letter after '%' stands for; a
    // character that names no class stands for itself.
    static const ByteSet& classOf(unsigned char letter);

private:
    friend class PatternCompiler;
    PatternProgram() = default;

    std::uint32_t stepCount = 0;
    std::uint32_t setCount = 0;
    std::size_t patternBytes = 0;
    std::size_t stepsAt = 0;
    std::size_t setsAt = 0;
    std::size_t textsAt = 0;
    std::size_t patternAt = 0;
    bool plain = false;
    bool firstKnown = false;
    ByteSet first = {};
};
