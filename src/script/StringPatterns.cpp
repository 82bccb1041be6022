#include "StringPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "PatternMatcher.h"
#include "PatternProgram.h"
#include "ScriptCharge.h"
#include "ScriptManager.h"
#include "WorkPrices.h"

#include <lua.hpp>

// Every function here may raise a Lua error (a long jump) at any call into
// Lua, a replacement function's included; nothing on the C stack between
// them may need a destructor. Text is built in Lua's own buffers, programs
// live in userdata of the state.
namespace {

using Outcome = PatternMatcher::Outcome;

using ScriptCharge::meter;
using WorkPrices::bytesPerStep;

// The programs a state built last, by a hash of their pattern: the first
// upvalue of every function here. The second upvalue is a table that holds
// the programs' userdata at the slot's number, which keeps them alive.
struct ProgramCache
{
    static constexpr std::size_t slots = 64;
    const PatternProgram* programs[slots];
};

constexpr int cacheUpvalue = 1;
constexpr int keeperUpvalue = 2;

std::size_t slotOf(const char* pattern, std::size_t length)
{
    // The length and the bytes at both ends tell most patterns apart; the
    // whole pattern is compared on a hit.
    std::uint32_t hash = 2166136261u ^ static_cast<std::uint32_t>(length);
    const std::size_t ends = length < 12 ? length : 12;
    for (std::size_t i = 0; i < ends; ++i) {
        hash = (hash ^ static_cast<unsigned char>(pattern[i])) * 16777619u;
        hash = (hash ^ static_cast<unsigned char>(pattern[length - 1 - i])) * 16777619u;
    }
    return (hash ^ (hash >> 15)) % ProgramCache::slots;
}

void raiseStopped(lua_State* state)
{
    ScriptManager::raiseBudgetSpent(state);
}

// The program of the pattern, from the cache or built now; its userdata is
// pushed. The caller keeps it on the stack for as long as it uses the
// program: a later pattern that takes the same slot drops the cache's hold,
// and any Lua code that runs meanwhile (a replacement function, a
// metamethod) may compile one and collect.
const PatternProgram& pushProgram(lua_State* state, const char* pattern, std::size_t length)
{
    ProgramCache& cache = *static_cast<ProgramCache*>(lua_touserdata(state, lua_upvalueindex(cacheUpvalue)));
    const std::size_t slot = slotOf(pattern, length);
    const PatternProgram* program = cache.programs[slot];
    const int key = static_cast<int>(slot) + 1;
    if (program && program->patternLength() == length &&
        std::memcmp(program->pattern(), pattern, length) == 0) {
        lua_rawgeti(state, lua_upvalueindex(keeperUpvalue), key);
        return *program;
    }
    if (!meter(state, 1 + static_cast<long long>(length) / bytesPerStep)) raiseStopped(state);
    const std::size_t size = PatternProgram::sizeFor(pattern, length);
    void* const memory = lua_newuserdata(state, size);
    program = PatternProgram::build(memory, pattern, length);
    lua_pushvalue(state, -1);
    lua_rawseti(state, lua_upvalueindex(keeperUpvalue), key);
    cache.programs[slot] = program;
    return *program;
}

// Raises the Lua error of an outcome that ends the call.
void check(lua_State* state, const PatternMatcher& matcher, Outcome outcome)
{
    if (outcome == Outcome::malformed) luaL_error(state, "%s", matcher.message());
    if (outcome == Outcome::stopped) raiseStopped(state);
}

void charge(lua_State* state, PatternMatcher& matcher, long long steps)
{
    if (!matcher.count(steps)) raiseStopped(state);
}

void settle(lua_State* state, PatternMatcher& matcher)
{
    if (!matcher.settle()) raiseStopped(state);
}

// Where a search that a script starts at `init` begins, as an offset into a
// subject of `length` bytes: init counts from 1, a negative one back from
// the end (-1 is the last byte), and one before the first byte means the
// first. False when it lies past the end, where nothing is found; the end
// itself is where an empty pattern still matches.
bool searchStart(lua_Integer init, std::size_t length, std::size_t& offset)
{
    if (init > 0) {
        if (static_cast<std::size_t>(init) > length + 1) return false;
        offset = static_cast<std::size_t>(init) - 1;
        return true;
    }
    // Unsigned negation is defined for every init, the smallest included.
    const std::size_t back = init < 0 ? 0 - static_cast<std::size_t>(init) : length;
    offset = back < length ? length - back : 0;
    return true;
}

// What a match gives a script: a value for each capture in its order (its
// text, or for a position capture its place counted from 1), or, for a
// pattern without captures, the whole match as its one value where one is
// asked for (match, gmatch and gsub's replacements; find asks for none).
class MatchValues
{
public:
    MatchValues(const PatternMatcher& matcher, const char* subject, bool wholeWithoutCaptures)
        : matcher(matcher), subject(subject), wholeWithoutCaptures(wholeWithoutCaptures)
    {
    }

    std::size_t from() const { return matcher.matchStart(); }
    std::size_t to() const { return matcher.matchEnd(); }

    int count() const
    {
        if (matcher.captureCount() > 0) return matcher.captureCount();
        return wholeWithoutCaptures ? 1 : 0;
    }

    const char* wholeText() const { return subject + from(); }
    void pushWhole(lua_State* state) const { lua_pushlstring(state, wholeText(), to() - from()); }

    // Every value, in order; says how many.
    int pushAll(lua_State* state) const
    {
        const int values = count();
        luaL_checkstack(state, values, "too many captures");
        for (int index = 0; index < values; ++index)
            push(state, index);
        return values;
    }

    // The value that a replacement's "%1" to "%9" names, counted from 1
    // (a table replacement is indexed with the first).
    void pushNumbered(lua_State* state, int number) const
    {
        if (number < 1 || number > count()) luaL_error(state, "invalid capture index");
        push(state, number - 1);
    }

private:
    // A capture whose ')' the match never reached gives no value.
    void push(lua_State* state, int index) const
    {
        if (matcher.captureCount() == 0) return pushWhole(state);
        if (matcher.isUnfinishedCapture(index)) luaL_error(state, "unfinished capture");
        if (matcher.isPositionCapture(index))
            lua_pushinteger(state, static_cast<lua_Integer>(matcher.captureStart(index)) + 1);
        else
            lua_pushlstring(state, subject + matcher.captureStart(index), matcher.captureLength(index));
    }

    const PatternMatcher& matcher;
    const char* const subject;
    const bool wholeWithoutCaptures;
};

// The subject and pattern that find and match get, and where they start.
struct Search
{
    const char* subject = nullptr;
    std::size_t length = 0;
    const char* pattern = nullptr;
    std::size_t patternLength = 0;
    bool anchored = false;
    std::size_t from = 0;
};

// Reads the arguments of find and match; false when the start lies past the
// end of the subject, where nothing is found.
bool readSearch(lua_State* state, Search& search)
{
    search.subject = luaL_checklstring(state, 1, &search.length);
    search.pattern = luaL_checklstring(state, 2, &search.patternLength);
    if (!searchStart(luaL_optinteger(state, 3, 1), search.length, search.from)) return false;
    search.anchored = search.patternLength > 0 && *search.pattern == '^';
    return true;
}

// The program of the search's pattern, without its anchor; pushed as
// pushProgram pushes it.
const PatternProgram& pushProgram(lua_State* state, const Search& search)
{
    return pushProgram(state, search.pattern + search.anchored, search.patternLength - search.anchored);
}

// Raises what stopped the match and settles its count; false when nothing
// was found.
bool matched(lua_State* state, PatternMatcher& matcher, Outcome outcome)
{
    check(state, matcher, outcome);
    settle(state, matcher);
    return outcome == Outcome::matched;
}

int find(lua_State* state)
{
    Search search;
    if (!readSearch(state, search)) {
        lua_pushnil(state);
        return 1;
    }
    PatternMatcher matcher(search.subject, search.length, meter, state);
    const bool plainText = lua_toboolean(state, 4);
    const PatternProgram* const program = plainText ? nullptr : &pushProgram(state, search);
    const Outcome outcome = plainText || (!search.anchored && program->isPlain())
                                ? matcher.findPlain(search.pattern, search.patternLength, search.from)
                                : matcher.search(*program, search.from, search.anchored);
    if (!matched(state, matcher, outcome)) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushinteger(state, static_cast<lua_Integer>(matcher.matchStart()) + 1);
    lua_pushinteger(state, static_cast<lua_Integer>(matcher.matchEnd()));
    return 2 + MatchValues(matcher, search.subject, false).pushAll(state);
}

int match(lua_State* state)
{
    Search search;
    if (!readSearch(state, search)) {
        lua_pushnil(state);
        return 1;
    }
    const PatternProgram& program = pushProgram(state, search);
    PatternMatcher matcher(search.subject, search.length, meter, state);
    const Outcome outcome = matcher.search(program, search.from, search.anchored);
    if (!matched(state, matcher, outcome)) {
        lua_pushnil(state);
        return 1;
    }
    return MatchValues(matcher, search.subject, true).pushAll(state);
}

// The iterator of gmatch; its upvalues are the subject, the program's
// userdata and the offset to go on from. A '^' is an ordinary character
// here: an anchor would stop the iteration.
int nextMatch(lua_State* state)
{
    std::size_t length = 0;
    const char* const subject = lua_tolstring(state, lua_upvalueindex(1), &length);
    const auto& program = *static_cast<const PatternProgram*>(lua_touserdata(state, lua_upvalueindex(2)));
    const std::size_t from = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(3)));
    if (from > length) return 0;

    PatternMatcher matcher(subject, length, meter, state);
    if (!matched(state, matcher, matcher.search(program, from, false))) {
        // Done for good.
        lua_pushinteger(state, static_cast<lua_Integer>(length) + 1);
        lua_replace(state, lua_upvalueindex(3));
        return 0;
    }
    // After an empty match the next one starts a byte later.
    const std::size_t to = matcher.matchEnd();
    lua_pushinteger(state, static_cast<lua_Integer>(to == matcher.matchStart() ? to + 1 : to));
    lua_replace(state, lua_upvalueindex(3));
    return MatchValues(matcher, subject, true).pushAll(state);
}

int gmatch(lua_State* state)
{
    std::size_t patternLength = 0;
    luaL_checkstring(state, 1);
    const char* const pattern = luaL_checklstring(state, 2, &patternLength);
    lua_settop(state, 2);
    pushProgram(state, pattern, patternLength);
    lua_remove(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, nextMatch, 3);
    return 1;
}

// What gsub puts in place of each match.
class Replacement
{
public:
    Replacement(lua_State* state, luaL_Buffer* buffer, PatternMatcher& matcher, const char* subject)
        : state(state), buffer(buffer), matcher(matcher), found(matcher, subject, true),
          type(lua_type(state, 3))
    {
        luaL_argcheck(
            state, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE,
            3, "string/function/table expected");
    }

    void add()
    {
        if (type == LUA_TNUMBER || type == LUA_TSTRING) return addText();
        if (type == LUA_TFUNCTION) {
            lua_pushvalue(state, 3);
            lua_call(state, found.pushAll(state), 1);
        } else {
            found.pushNumbered(state, 1);
            lua_gettable(state, 3);
        }
        // false or nil keeps the match as it was.
        if (!lua_toboolean(state, -1)) {
            lua_pop(state, 1);
            found.pushWhole(state);
        } else if (!lua_isstring(state, -1)) {
            luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
        }
        std::size_t added = 0;
        lua_tolstring(state, -1, &added);
        charge(state, matcher, 1 + static_cast<long long>(added) / bytesPerStep);
        luaL_addvalue(buffer);
    }

private:
    // The text with "%0" to "%9" and "%%" in it; the plain pieces between
    // them go in whole.
    void addText()
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, 3, &length);
        charge(state, matcher, 1 + static_cast<long long>(length) / bytesPerStep);
        const char* const textEnd = text + length;
        for (;;) {
            const char* const escape = static_cast<const char*>(std::memchr(text, '%', textEnd - text));
            luaL_addlstring(buffer, text, (escape ? escape : textEnd) - text);
            if (!escape) return;
            const char escaped = escape + 1 < textEnd ? escape[1] : '\0';
            text = escape + 2;
            if (escaped == '%') {
                luaL_addchar(buffer, '%');
            } else if (!std::isdigit(static_cast<unsigned char>(escaped))) {
                luaL_error(state, "invalid use of '%%' in replacement string");
            } else if (escaped == '0') {
                luaL_addlstring(buffer, found.wholeText(), found.to() - found.from());
            } else {
                found.pushNumbered(state, escaped - '0');
                luaL_addvalue(buffer);
            }
            if (text > textEnd) return;
        }
    }

    lua_State* const state;
    luaL_Buffer* const buffer;
    PatternMatcher& matcher;
    const MatchValues found;
    const int type;
};

int gsub(lua_State* state)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* const subject = luaL_checklstring(state, 1, &length);
    const char* const pattern = luaL_checklstring(state, 2, &patternLength);
    // A negative limit is no limit.
    const lua_Integer limit = luaL_optinteger(state, 4, static_cast<lua_Integer>(length) + 1);
    PatternMatcher matcher(subject, length, meter, state);
    luaL_Buffer buffer;
    Replacement replacement(state, &buffer, matcher, subject);
    const bool anchored = patternLength > 0 && *pattern == '^';
    // Held above the arguments while the replacements run.
    lua_settop(state, 4);
    const PatternProgram& program = pushProgram(state, pattern + anchored, patternLength - anchored);

    luaL_buffinit(state, &buffer);
    // Everything before `copied` is in the buffer; matches are looked for
    // from `at` on.
    std::size_t copied = 0;
    std::size_t at = 0;
    lua_Integer replaced = 0;
    while ((limit < 0 || replaced < limit) && at <= length) {
        const Outcome outcome = matcher.search(program, at, anchored);
        check(state, matcher, outcome);
        if (outcome != Outcome::matched) break;
        const std::size_t from = matcher.matchStart();
        const std::size_t to = matcher.matchEnd();
        charge(state, matcher, static_cast<long long>(from - copied) / bytesPerStep);
        luaL_addlstring(&buffer, subject + copied, from - copied);
        ++replaced;
        replacement.add();
        // After an empty match the byte at its place stays as it is.
        copied = to;
        at = to > from ? to : to + 1;
        if (anchored) break;
    }
    charge(state, matcher, static_cast<long long>(length - copied) / bytesPerStep);
    settle(state, matcher);
    luaL_addlstring(&buffer, subject + copied, length - copied);
    luaL_pushresult(&buffer);
    lua_pushinteger(state, replaced);
    return 2;
}

} // namespace

namespace StringPatterns {

void install(lua_State* state)
{
    const luaL_Reg functions[] = {
        {"find", find}, {"match", match}, {"gmatch", gmatch}, {"gsub", gsub}, {nullptr, nullptr}};
    lua_getglobal(state, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        auto* const cache = static_cast<ProgramCache*>(lua_newuserdata(state, sizeof(ProgramCache)));
        for (const PatternProgram*& program : cache->programs)
            program = nullptr;
        lua_createtable(state, static_cast<int>(ProgramCache::slots), 0);
        luaL_setfuncs(state, functions, 2);
    }
    lua_pop(state, 1);
}

} // namespace StringPatterns
