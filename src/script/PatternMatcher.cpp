/*
 * Runs a compiled pattern program over one subject without recursion: `run` walks the steps and,
 * where a repeat could have taken another length, pushes a retry onto the `retries` array, popping
 * back to the latest one when a way fails. `search` tries each start offset in turn, `matchAt`
 * tries just one, and `findPlain` looks for literal text. The work done is counted in units and
 * handed to `charge` in batches, and through `report` to the optional meter. Once the meter
 * refuses, `outcome` stays `stopped` and every later call returns at once, while a match or a
 * malformed pattern is reset by the next call.
 */
#include "PatternMatcher.h"

#include <cstdio>
#include <cstring>
#include <string.h>
#include <type_traits>

#include "WorkPrices.h"

// The binding raises Lua errors (long jumps) with a matcher on the C stack.
static_assert(std::is_trivially_destructible<PatternMatcher>::value,
              "a long jump must not skip a destructor");

namespace {

using Step = PatternProgram::Step;

using WorkPrices::bytesPerStep;
using WorkPrices::testedBytesPerStep;

// A `byte` step takes only its own byte and a `set` step only the members of its set; every other
// kind reaching here (the `any` step) takes every byte.
bool accepts(const PatternProgram& program, const Step& step, unsigned char c)
{
    switch (step.kind) {
    case Step::byte:
        return c == step.small;
    case Step::set:
        return program.setAt(step.value).has(c);
    default:
        return true;
    }
}

// Gives the string library's messages. `invalidCaptureIndex` falls out of the switch to the bare
// text, which `failWith` then extends with the index.
const char* faultText(PatternProgram::Fault fault)
{
    switch (fault) {
    case PatternProgram::Fault::endsWithEscape:
        return "malformed pattern (ends with '%')";
    case PatternProgram::Fault::missingBracket:
        return "malformed pattern (missing ']')";
    case PatternProgram::Fault::missingFrontierSet:
        return "missing '[' after '%f' in pattern";
    case PatternProgram::Fault::missingBalanceArguments:
        return "malformed pattern (missing arguments to '%b')";
    case PatternProgram::Fault::invalidPatternCapture:
        return "invalid pattern capture";
    case PatternProgram::Fault::tooManyCaptures:
        return "too many captures";
    case PatternProgram::Fault::invalidCaptureIndex:
        break;
    }
    return "invalid capture index";
}

} // namespace

// `subjectEnd` points one past the last byte; `meter` may be null, and `report` then counts every
// charge as paid.
PatternMatcher::PatternMatcher(const char* subject, std::size_t subjectLength, Meter meter,
                               void* meterContext)
    : subject(reinterpret_cast<const unsigned char*>(subject)), subjectEnd(this->subject + subjectLength),
      meter(meter), meterContext(meterContext)
{
}

// Tries the pattern at one offset only, which must be at most the subject length; `start` and
// `end` change only on a match.
PatternMatcher::Outcome PatternMatcher::matchAt(const PatternProgram& program, std::size_t at)
{
    // Setting `outcome` to `matched` first lets any change made inside `run` show as a stop or a
    // malformed pattern.
    if (outcome == Outcome::stopped) return outcome;
    outcome = Outcome::matched;
    const unsigned char* const found = run(program, subject + at);
    if (outcome != Outcome::matched) return outcome;
    if (!found) return Outcome::noMatch;
    start = at;
    end = static_cast<std::size_t>(found - subject);
    return Outcome::matched;
}

// Offsets run up to the length itself, so an empty match right after the last byte can be found;
// anchored, only `from` is tried.
PatternMatcher::Outcome PatternMatcher::search(const PatternProgram& program, std::size_t from, bool anchored)
{
    if (outcome == Outcome::stopped) return outcome;
    outcome = Outcome::matched;
    const std::size_t length = static_cast<std::size_t>(subjectEnd - subject);
    // The first-byte skip is used only when unanchored, since an anchored search must not move its
    // start.
    const bool skips = !anchored && program.hasFirstBytes();
    for (std::size_t at = from; at <= length; ++at) {
        // False means either no candidate is left or the meter stopped the match; `outcome` tells
        // these apart.
        if (skips && !skipToCandidate(program, at))
            return outcome == Outcome::stopped ? outcome : Outcome::noMatch;
        const unsigned char* const found = run(program, subject + at);
        if (outcome != Outcome::matched) return outcome;
        if (found) {
            start = at;
            end = static_cast<std::size_t>(found - subject);
            return Outcome::matched;
        }
        if (anchored) break;
    }
    return Outcome::noMatch;
}

// Moves `from` to the next byte in the program's first-byte set and charges one unit plus one per
// `testedBytesPerStep` bytes passed over. At or past the end it returns false without charging, so
// with the skip the empty tail offset is never tried.
bool PatternMatcher::skipToCandidate(const PatternProgram& program, std::size_t& from)
{
    const unsigned char* const begin = subject + from;
    if (begin >= subjectEnd) return false;
    const PatternProgram::ByteSet& first = program.firstBytes();
    const unsigned char* found = begin;
    long long cost = 1;
    while (found < subjectEnd && !first.has(*found))
        ++found;
    cost += (found - begin) / testedBytesPerStep;
    // The scan is charged even when it ran off the end, and then the search ends.
    if (!charge(cost) || found == subjectEnd) return false;
    from = static_cast<std::size_t>(found - subject);
    return true;
}

// Finds literal text with `memmem`, with no captures. The length test first keeps `length - from`
// from being outrun by the text.
PatternMatcher::Outcome PatternMatcher::findPlain(const char* text, std::size_t textLength, std::size_t from)
{
    if (outcome == Outcome::stopped) return outcome;
    outcome = Outcome::matched;
    captured = 0;
    const std::size_t length = static_cast<std::size_t>(subjectEnd - subject);
    const void* const found =
        textLength > length - from ? nullptr : memmem(subject + from, length - from, text, textLength);
    // The search reads the subject up to the end of the hit, or all of it.
    const std::size_t read =
        found
            ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - subject) - from + textLength
            : length - from;
    // A refused charge ends the call with whatever outcome `charge` left behind.
    if (!charge(1 + static_cast<long long>(read + textLength) / bytesPerStep)) return outcome;
    if (!found) return Outcome::noMatch;
    start = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - subject);
    end = start + textLength;
    return Outcome::matched;
}

// The result of `charge` is ignored; only whether the matcher has stopped is told.
bool PatternMatcher::count(long long steps)
{
    charge(steps);
    return outcome != Outcome::stopped;
}

// Pays off whatever `unreported` still holds, as after the last batch.
bool PatternMatcher::settle()
{
    return report(unreported.settle());
}

// Once stopped, nothing more reaches the meter. Zero steps or a missing meter count as paid, and a
// meter that answers false stops the matcher for good.
bool PatternMatcher::report(long long steps)
{
    if (outcome == Outcome::stopped) return false;
    if (!meter || steps == 0 || meter(meterContext, steps)) return true;
    outcome = Outcome::stopped;
    return false;
}

// A fault step keeps its fault kind in `small` and, for a bad index, the digit character from the
// pattern in `capture`: '5' gives "invalid capture index %5".
void PatternMatcher::failWith(const Step& fault)
{
    outcome = Outcome::malformed;
    const auto kind = static_cast<PatternProgram::Fault>(fault.small);
    problem = faultText(kind);
    if (kind == PatternProgram::Fault::invalidCaptureIndex) {
        std::snprintf(problemText, sizeof problemText, "invalid capture index %%%d", fault.capture - '0');
        problem = problemText;
    }
}

// Counts how many bytes from `s` on the step accepts, for a greedy repeat. An `any` step takes the
// rest of the subject without reading it.
std::size_t PatternMatcher::runLength(const PatternProgram& program, const Step& step,
                                      const unsigned char* s) const
{
    const unsigned char* p = s;
    if (step.kind == Step::any) return static_cast<std::size_t>(subjectEnd - s);
    if (step.kind == Step::byte) {
        const unsigned char c = step.small;
        while (p < subjectEnd && *p == c)
            ++p;
    } else {
        const PatternProgram::ByteSet& set = program.setAt(step.value);
        while (p < subjectEnd && set.has(*p))
            ++p;
    }
    return static_cast<std::size_t>(p - s);
}

// Returns the end of the match, or null when it fails, stops or meets a malformed pattern; the
// caller tells these apart by `outcome`.
const unsigned char* PatternMatcher::run(const PatternProgram& program, const unsigned char* s)
{
    const Step* const steps = program.steps();
    const unsigned char* const stop = subjectEnd;
    std::uint32_t i = 0;
    // The places to go back to plus the captures passed: what the string
    // library's matcher has as calls on the C stack.
    std::uint32_t depth = 0;
    Retry* top = retries;
    long long work = 0;

    for (;;) {
        // Work is charged once per `meterInterval` units rather than unit by unit, so a long match
        // is still stopped part way through.
        if (work >= meterInterval) {
            if (!charge(work)) return nullptr;
            work = 0;
        }
        ++work;
        const Step& step = steps[i];
        // Each case goes on with `continue`, or leaves the switch when this
        // way through the pattern fails.
        switch (step.kind) {
        case Step::text: {
            const std::size_t n = step.length;
            const unsigned char* const t = program.textAt(step.value);
            // The length test comes first, so neither the byte test nor `memcmp` reads past the
            // subject.
            if (static_cast<std::size_t>(stop - s) < n || *s != *t || std::memcmp(s + 1, t + 1, n - 1) != 0)
                break;
            work += static_cast<long long>(n) / bytesPerStep;
            s += n;
            ++i;
            continue;
        }
        case Step::byte:
        case Step::any:
        case Step::set: {
            const bool one = s < stop && accepts(program, step, *s);
            // A single byte that is not taken leaves no alternative, so no retry is pushed.
            if (step.repeat == Step::once) {
                if (!one) break;
                ++s;
                ++i;
                continue;
            }
            // Taking no byte fails only for `oneOrMany`; the other repeats go on with an empty run
            // and, having no other length to try, push no retry.
            if (!one) {
                if (step.repeat == Step::oneOrMany) break;
                ++i;
                continue;
            }
            // Each retry adds a level, limited like the library's recursion, so the retry array
            // cannot overflow.
            if (depth + 1 >= maxDepth) {
                outcome = Outcome::malformed;
                problem = "pattern too complex";
                return nullptr;
            }
            ++depth;
            Retry& retry = *top++;
            retry.step = i;
            retry.depth = depth;
            // An optional byte is taken first; `at` points past it, so going back steps one byte
            // back.
            if (step.repeat == Step::optional) {
                retry.at = ++s;
            } else if (step.repeat == Step::fewest) {
                retry.at = s;
            } else {
                // A greedy repeat takes the whole run. Bytes tested one by one cost a unit each,
                // while `any`, never read, costs only per `bytesPerStep`; `low` is the shortest
                // run it may shrink to, one byte for `oneOrMany` and none otherwise.
                const std::size_t n = 1 + runLength(program, step, s + 1);
                work += step.kind == Step::any ? static_cast<long long>(n) / bytesPerStep
                                               : static_cast<long long>(n);
                retry.low = step.repeat == Step::oneOrMany ? s + 1 : s;
                s += n;
                retry.at = s;
            }
            ++i;
            continue;
        }
        // Passing a capture adds a level but pushes no retry: going back does not restore it, and
        // it is written again when passed again.
        case Step::openCapture:
        case Step::closeCapture: {
            if (depth + 1 >= maxDepth) {
                outcome = Outcome::malformed;
                problem = "pattern too complex";
                return nullptr;
            }
            ++depth;
            Capture& capture = captures[step.capture];
            const std::size_t offset = static_cast<std::size_t>(s - subject);
            if (step.kind == Step::openCapture) {
                capture.start = offset;
                capture.length = 0;
                // A nonzero `small` marks a position capture, which records a place, not text.
                capture.kind = step.small ? Capture::position : Capture::open;
            } else {
                capture.length = offset - capture.start;
                capture.kind = Capture::text;
            }
            ++i;
            continue;
        }
        // Compares the captured text at the current place; its cost is charged whether or not it
        // matches.
        case Step::backReference: {
            const Capture& capture = captures[step.capture];
            // A place matches no text.
            if (capture.kind == Capture::position) break;
            const std::size_t n = capture.length;
            work += static_cast<long long>(n) / bytesPerStep;
            if (static_cast<std::size_t>(stop - s) < n || std::memcmp(subject + capture.start, s, n) != 0)
                break;
            s += n;
            ++i;
            continue;
        }
        // For `%b()` over "(a(b))c" the count goes 1, 2, 1, 0 at offset 5, and the match goes on
        // at offset 6; with no closing byte this way fails.
        case Step::balance: {
            if (s == stop || *s != step.small) break;
            const unsigned char open = step.small;
            const unsigned char close = static_cast<unsigned char>(step.value);
            const unsigned char* p = s + 1;
            for (int unclosed = 1; p < stop; ++p) {
                // The closing byte is looked at first: with the same byte
                // for both, the next one closes.
                if (*p == close) {
                    if (--unclosed == 0) break;
                } else if (*p == open) {
                    ++unclosed;
                }
            }
            work += p - s;
            if (p == stop) break;
            s = p + 1;
            ++i;
            continue;
        }
        // A frontier holds where the byte before is outside the set and the byte at the current
        // place is in it.
        case Step::frontier: {
            // Outside the subject there is a zero byte on either side.
            const PatternProgram::ByteSet& set = program.setAt(step.value);
            if (set.has(s == subject ? 0 : s[-1]) || !set.has(s == stop ? 0 : *s)) break;
            ++i;
            continue;
        }
        case Step::atEnd:
            if (s != stop) break;
            ++i;
            continue;
        // The final charge is paid before the match is reported; `capture` on this step holds the
        // number of captures.
        case Step::done:
            if (!charge(work)) return nullptr;
            captured = step.capture;
            return s;
        // A malformed pattern is reported only when matching reaches its fault step.
        case Step::fault:
            failWith(step);
            return nullptr;
        }

        // This way failed: go back to the latest place with a way left.
        for (;;) {
            // No retries left means the pattern cannot match from this start; the remaining work
            // is still charged.
            if (top == retries) {
                charge(work);
                return nullptr;
            }
            if (work >= meterInterval) {
                if (!charge(work)) return nullptr;
                work = 0;
            }
            ++work;
            Retry& retry = top[-1];
            const Step& from = steps[retry.step];
            // An optional byte has only the one other way, so its retry is popped.
            if (from.repeat == Step::optional) {
                // Go on without the byte, on the level before it.
                s = retry.at - 1;
                depth = retry.depth - 1;
                i = retry.step + 1;
                --top;
                break;
            }
            // For ".-x" over "aaxb": nothing taken first, 'a' fails against 'x', then the retry
            // takes one byte and `memchr` jumps to offset 2, where the 'x' matches.
            if (from.repeat == Step::fewest) {
                // One byte more, or as many more as it takes to reach the
                // byte that must follow.
                const unsigned char* p = retry.at;
                if (p == stop || !accepts(program, from, *p)) {
                    --top;
                    continue;
                }
                ++p;
                if (from.hasNext && from.kind == Step::any) {
                    const void* const next =
                        std::memchr(p, from.nextByte, static_cast<std::size_t>(stop - p));
                    const unsigned char* const hit = next ? static_cast<const unsigned char*>(next) : stop;
                    work += (hit - p) / bytesPerStep;
                    p = hit;
                } else if (from.hasNext) {
                    const unsigned char* const first = p;
                    while (p < stop && *p != from.nextByte && accepts(program, from, *p))
                        ++p;
                    work += p - first;
                    // The scan halted on a byte the repeat cannot take and that is not the needed
                    // next byte, so no longer run can help.
                    if (p < stop && *p != from.nextByte) {
                        --top;
                        continue;
                    }
                }
                // At the end of the subject the byte that must follow cannot come, so this retry
                // is dropped.
                if (from.hasNext && p == stop) {
                    --top;
                    continue;
                }
                retry.at = p;
            } else {
                // One byte shorter, or as much shorter as it takes to end
                // before the byte that must follow.
                if (retry.at == retry.low) {
                    --top;
                    continue;
                }
                if (from.hasNext) {
                    const std::size_t room = static_cast<std::size_t>(retry.at - retry.low);
                    const void* const last = memrchr(retry.low, from.nextByte, room);
                    const unsigned char* const hit =
                        last ? static_cast<const unsigned char*>(last) : retry.low;
                    work += (retry.at - hit) / bytesPerStep;
                    if (!last) {
                        --top;
                        continue;
                    }
                    retry.at = hit;
                } else {
                    --retry.at;
                }
            }
            // The retry stays on the stack with its new place, so a later failure can try yet
            // another length.
            s = retry.at;
            depth = retry.depth;
            i = retry.step + 1;
            break;
        }
    }
}
