#include "StringPatterns.h"

#include <cctype>
#include <cstddef>

#include "PatternMatcher.h"
#include "ScriptManager.h"

#include <lua.hpp>

// Every function here may raise a Lua error (a long jump) at any call into
// Lua, a replacement function's included; nothing on the C stack between
// them may need a destructor. Text is built in Lua's own buffers.
namespace {

bool meter(void* context, long long steps)
{
    return ScriptManager::inst().chargeWork(static_cast<lua_State*>(context), steps);
}

// A byte copied into a result costs a step per this many.
constexpr long long copiedBytesPerStep = 32;

// Raises the Lua error of a malformed pattern or of the spent budget.
void raiseOutcome(lua_State* state, const PatternMatcher& matcher, PatternMatcher::Outcome outcome)
{
    if (outcome == PatternMatcher::Outcome::malformed) luaL_error(state, "%s", matcher.message());
    ScriptManager::raiseBudgetSpent(state);
}

// Raises the error of an outcome that ends the call.
void check(lua_State* state, const PatternMatcher& matcher, PatternMatcher::Outcome outcome)
{
    if (outcome == PatternMatcher::Outcome::malformed || outcome == PatternMatcher::Outcome::stopped)
        raiseOutcome(state, matcher, outcome);
}

void settle(lua_State* state, PatternMatcher& matcher)
{
    if (!matcher.settle()) raiseOutcome(state, matcher, PatternMatcher::Outcome::stopped);
}

// A position argument as an offset: negative ones count from the end, and
// those before the start give 0. One past the end is the length plus one.
std::size_t offsetOf(lua_Integer position, std::size_t length)
{
    if (position >= 0) return static_cast<std::size_t>(position);
    const std::size_t back = static_cast<std::size_t>(-(position + 1)) + 1;
    return back > length ? 0 : length - back + 1;
}

// Capture `index` of the match [from, to); without any captures, index 0 is
// the whole match.
void pushCapture(lua_State* state, const PatternMatcher& matcher, const char* subject, int index,
                 std::size_t from, std::size_t to)
{
    if (index >= matcher.captureCount()) {
        if (index != 0) luaL_error(state, "invalid capture index");
        lua_pushlstring(state, subject + from, to - from);
    } else if (matcher.isUnfinishedCapture(index)) {
        luaL_error(state, "unfinished capture");
    } else if (matcher.isPositionCapture(index)) {
        lua_pushinteger(state, static_cast<lua_Integer>(matcher.captureStart(index)) + 1);
    } else {
        lua_pushlstring(state, subject + matcher.captureStart(index), matcher.captureLength(index));
    }
}

// All captures, or the whole match when there are none and wholeMatch is
// set; says how many values it pushed.
int pushCaptures(lua_State* state, const PatternMatcher& matcher, const char* subject, std::size_t from,
                 std::size_t to, bool wholeMatch)
{
    const int count = matcher.captureCount() == 0 && wholeMatch ? 1 : matcher.captureCount();
    luaL_checkstack(state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(state, matcher, subject, i, from, to);
    return count;
}

int findOrMatch(lua_State* state, bool find)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* const subject = luaL_checklstring(state, 1, &length);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    std::size_t init = offsetOf(luaL_optinteger(state, 3, 1), length);
    if (init < 1) {
        init = 1;
    } else if (init > length + 1) {
        lua_pushnil(state);
        return 1;
    }

    PatternMatcher matcher(subject, length, meter, state);
    if (find && (lua_toboolean(state, 4) || !PatternMatcher::hasSpecials(pattern, patternLength))) {
        const PatternMatcher::Outcome outcome = matcher.findPlain(pattern, patternLength, init - 1);
        check(state, matcher, outcome);
        settle(state, matcher);
        if (outcome != PatternMatcher::Outcome::matched) {
            lua_pushnil(state);
            return 1;
        }
        lua_pushinteger(state, static_cast<lua_Integer>(matcher.matchStart()) + 1);
        lua_pushinteger(state, static_cast<lua_Integer>(matcher.matchEnd()));
        return 2;
    }

    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    for (std::size_t at = init - 1; at <= length; ++at) {
        const PatternMatcher::Outcome outcome = matcher.matchAt(pattern, patternLength, at);
        check(state, matcher, outcome);
        if (outcome == PatternMatcher::Outcome::matched) {
            settle(state, matcher);
            if (!find) return pushCaptures(state, matcher, subject, at, matcher.matchEnd(), true);
            lua_pushinteger(state, static_cast<lua_Integer>(at) + 1);
            lua_pushinteger(state, static_cast<lua_Integer>(matcher.matchEnd()));
            return 2 + pushCaptures(state, matcher, subject, at, matcher.matchEnd(), false);
        }
        if (anchored) break;
    }
    settle(state, matcher);
    lua_pushnil(state);
    return 1;
}

int find(lua_State* state)
{
    return findOrMatch(state, true);
}

int match(lua_State* state)
{
    return findOrMatch(state, false);
}

// The iterator of gmatch: subject, pattern and the offset to go on from are
// its upvalues. A '^' is an ordinary character here: an anchor would stop
// the iteration.
int nextMatch(lua_State* state)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* const subject = lua_tolstring(state, lua_upvalueindex(1), &length);
    const char* const pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
    const std::size_t from = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(3)));

    PatternMatcher matcher(subject, length, meter, state);
    for (std::size_t at = from; at <= length; ++at) {
        const PatternMatcher::Outcome outcome = matcher.matchAt(pattern, patternLength, at);
        check(state, matcher, outcome);
        if (outcome != PatternMatcher::Outcome::matched) continue;
        settle(state, matcher);
        const std::size_t to = matcher.matchEnd();
        // After an empty match the next one starts a character later.
        lua_pushinteger(state, static_cast<lua_Integer>(to == at ? to + 1 : to));
        lua_replace(state, lua_upvalueindex(3));
        return pushCaptures(state, matcher, subject, at, to, true);
    }
    settle(state, matcher);
    return 0;
}

int gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, nextMatch, 3);
    return 1;
}

// The replacement text of gsub for the match [from, to), with "%0" to "%9"
// and "%%" in it.
void addReplacementText(lua_State* state, luaL_Buffer* buffer, PatternMatcher& matcher, const char* subject,
                        std::size_t from, std::size_t to)
{
    std::size_t length = 0;
    const char* const text = lua_tolstring(state, 3, &length);
    if (!matcher.count(1 + static_cast<long long>(length) / copiedBytesPerStep))
        raiseOutcome(state, matcher, PatternMatcher::Outcome::stopped);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '%') {
            luaL_addchar(buffer, text[i]);
            continue;
        }
        ++i;
        const char escaped = i < length ? text[i] : '\0';
        if (!std::isdigit(static_cast<unsigned char>(escaped))) {
            if (escaped != '%') luaL_error(state, "invalid use of '%%' in replacement string");
            luaL_addchar(buffer, escaped);
        } else if (escaped == '0') {
            luaL_addlstring(buffer, subject + from, to - from);
        } else {
            pushCapture(state, matcher, subject, escaped - '1', from, to);
            luaL_addvalue(buffer);
        }
    }
}

void addReplacement(lua_State* state, luaL_Buffer* buffer, PatternMatcher& matcher, const char* subject,
                    std::size_t from, std::size_t to, int replacementType)
{
    switch (replacementType) {
    case LUA_TFUNCTION: {
        lua_pushvalue(state, 3);
        const int count = pushCaptures(state, matcher, subject, from, to, true);
        lua_call(state, count, 1);
        break;
    }
    case LUA_TTABLE:
        pushCapture(state, matcher, subject, 0, from, to);
        lua_gettable(state, 3);
        break;
    default:
        addReplacementText(state, buffer, matcher, subject, from, to);
        return;
    }
    // false or nil keeps the original text.
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, subject + from, to - from);
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    std::size_t added = 0;
    lua_tolstring(state, -1, &added);
    if (!matcher.count(1 + static_cast<long long>(added) / copiedBytesPerStep))
        raiseOutcome(state, matcher, PatternMatcher::Outcome::stopped);
    luaL_addvalue(buffer);
}

int gsub(lua_State* state)
{
    std::size_t length = 0;
    std::size_t patternLength = 0;
    const char* const subject = luaL_checklstring(state, 1, &length);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const int replacementType = lua_type(state, 3);
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    // A negative limit is no limit, as for the library.
    const lua_Integer limit = luaL_optinteger(state, 4, static_cast<lua_Integer>(length) + 1);
    const bool limited = limit >= 0;

    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    PatternMatcher matcher(subject, length, meter, state);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    std::size_t at = 0;
    lua_Integer replaced = 0;
    while (!limited || replaced < limit) {
        const PatternMatcher::Outcome outcome = matcher.matchAt(pattern, patternLength, at);
        check(state, matcher, outcome);
        const bool matched = outcome == PatternMatcher::Outcome::matched;
        const std::size_t to = matched ? matcher.matchEnd() : at;
        if (matched) {
            ++replaced;
            addReplacement(state, &buffer, matcher, subject, at, to, replacementType);
        }
        if (matched && to > at)
            at = to;
        else if (at < length)
            luaL_addchar(&buffer, subject[at++]);
        else
            break;
        if (anchored) break;
    }
    if (!matcher.count(static_cast<long long>(length - at) / copiedBytesPerStep))
        raiseOutcome(state, matcher, PatternMatcher::Outcome::stopped);
    settle(state, matcher);
    luaL_addlstring(&buffer, subject + at, length - at);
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
    if (lua_istable(state, -1)) luaL_setfuncs(state, functions, 0);
    lua_pop(state, 1);
}

} // namespace StringPatterns
