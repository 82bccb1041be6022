#include "MeteredLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ScriptBudget.h"

#include <lua.hpp>

// Every function here may raise a Lua error (a long jump) at any call into
// Lua; nothing on the C stack between them may need a destructor. Upvalue 1
// of each is the budget, as light userdata.
namespace {

// Work charged at once by the loops that charge as they go.
constexpr long long chargeBatch = 1024;

ScriptBudget& budgetOf(lua_State* state)
{
    return *static_cast<ScriptBudget*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Takes the work off the budget before it is done; once the budget is
// spent, the script gets its error instead.
void charge(lua_State* state, long long units)
{
    if (units > 0 && !budgetOf(state).charge(state, units)) ScriptBudget::raiseSpent(state);
}

long long copyUnits(std::size_t bytes)
{
    return static_cast<long long>(bytes / ScriptBudget::bytesPerUnit);
}

// string.rep(s, n [, sep]): the whole result is sized first, then filled by
// copying what is filled already, so that n pieces take log n copies.
int repeat(lua_State* state)
{
    std::size_t pieceLength = 0;
    std::size_t separatorLength = 0;
    const char* const piece = luaL_checklstring(state, 1, &pieceLength);
    const int count = luaL_checkint(state, 2);
    const char* const separator = luaL_optlstring(state, 3, "", &separatorLength);
    if (count <= 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    // The first piece, then count - 1 periods of separator and piece.
    const std::size_t period = pieceLength + separatorLength;
    const std::size_t largest = ~std::size_t(0) >> 1;
    if (period < pieceLength || period >= largest / static_cast<std::size_t>(count))
        return luaL_error(state, "resulting string too large");
    const std::size_t total = pieceLength + period * static_cast<std::size_t>(count - 1);

    luaL_Buffer buffer;
    char* const out = luaL_buffinitsize(state, &buffer, total);
    charge(state, copyUnits(total));
    std::memcpy(out, piece, pieceLength);
    char* const periods = out + pieceLength;
    const std::size_t periodsLength = total - pieceLength;
    if (periodsLength > 0) {
        std::memcpy(periods, separator, separatorLength);
        std::memcpy(periods + separatorLength, piece, pieceLength);
        for (std::size_t filled = period; filled < periodsLength;) {
            const std::size_t copied = std::min(filled, periodsLength - filled);
            std::memcpy(periods + filled, periods, copied);
            filled += copied;
        }
    }
    luaL_pushresultsize(&buffer, total);
    return 1;
}

// The message handler of the call to the library's format: an error that
// format raised itself gets the name and the place of the script's call, as
// when the script calls the library's function. Upvalue 2: that function.
int formatError(lua_State* state)
{
    lua_Debug frame;
    if (lua_type(state, 1) != LUA_TSTRING || !lua_getstack(state, 1, &frame)) return 1;
    lua_getinfo(state, "f", &frame);
    const bool raisedByFormat = lua_rawequal(state, -1, lua_upvalueindex(2)) != 0;
    lua_pop(state, 1);
    if (!raisedByFormat) return 1;
    // Above the handler: format, the function here, the script.
    luaL_where(state, 3);
    luaL_gsub(state, lua_tostring(state, 1), "to '?'", "to 'format'");
    lua_concat(state, 2);
    return 1;
}

// string.format: its work follows the length of the format and of the
// strings it is given; charged before the library's own function (upvalue
// 2) runs.
int format(lua_State* state)
{
    const int argumentCount = lua_gettop(state);
    std::size_t bytes = 0;
    for (int i = 1; i <= argumentCount; ++i)
        if (lua_type(state, i) == LUA_TSTRING) bytes += lua_rawlen(state, i);
    // %q may write up to four bytes for one.
    charge(state, argumentCount + copyUnits(bytes) * 4);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushcclosure(state, formatError, 2);
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, 1);
    lua_insert(state, 1);
    if (lua_pcall(state, argumentCount, LUA_MULTRET, 1) != LUA_OK) return lua_error(state);
    lua_remove(state, 1);
    return lua_gettop(state);
}

// table.concat(t [, sep [, i [, j]]]): each value is charged, with the
// bytes it adds, before it is added.
int concat(lua_State* state)
{
    std::size_t separatorLength = 0;
    const char* const separator = luaL_optlstring(state, 2, "", &separatorLength);
    luaL_checktype(state, 1, LUA_TTABLE);
    const long long first = luaL_optint(state, 3, 1);
    const long long last = lua_isnoneornil(state, 4) ? luaL_len(state, 1) : luaL_checkint(state, 4);

    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    long long owed = 0;
    for (long long index = first; index <= last; ++index) {
        lua_rawgeti(state, 1, static_cast<int>(index));
        std::size_t length = 0;
        if (!lua_isstring(state, -1) || !lua_tolstring(state, -1, &length))
            return luaL_error(state, "invalid value (%s) at index %d in table for 'concat'",
                              luaL_typename(state, -1), static_cast<int>(index));
        owed += MeteredLibrary::unitsPerJoinedValue + copyUnits(length + separatorLength);
        if (owed >= chargeBatch) {
            charge(state, owed);
            owed = 0;
        }
        luaL_addvalue(&buffer);
        if (index < last) luaL_addlstring(&buffer, separator, separatorLength);
    }
    charge(state, owed);
    luaL_pushresult(&buffer);
    return 1;
}

// The length of the table argument as the library's table functions see it:
// its __len asked, once.
int lengthOf(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    return luaL_len(state, 1);
}

// Moves t[from .. to] one place up (step 1) or down (step -1), charged first.
// The element that the move overwrites must be saved by the caller.
void move(lua_State* state, long long from, long long to, int step)
{
    if (from > to) return;
    charge(state, (to - from + 1) * MeteredLibrary::unitsPerMovedElement);
    // Up from the top end, down from the bottom end, so that nothing is
    // overwritten before it has moved.
    const long long start = step > 0 ? to : from;
    const long long end = step > 0 ? from - 1 : to + 1;
    for (long long index = start; index != end; index -= step) {
        lua_rawgeti(state, 1, static_cast<int>(index));
        lua_rawseti(state, 1, static_cast<int>(index + step));
    }
}

// table.insert(t, [pos,] value).
int insert(lua_State* state)
{
    const long long firstFree = static_cast<long long>(lengthOf(state)) + 1;
    long long position = firstFree;
    if (lua_gettop(state) == 3) {
        position = luaL_checkint(state, 2);
        luaL_argcheck(state, 1 <= position && position <= firstFree, 2, "position out of bounds");
        move(state, position, firstFree - 1, 1);
    } else if (lua_gettop(state) != 2) {
        return luaL_error(state, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(state, 1, static_cast<int>(position));
    return 0;
}

// table.remove(t [, pos]): the value at pos, the ones above it moved down.
int remove(lua_State* state)
{
    const long long length = lengthOf(state);
    const long long position = luaL_optint(state, 2, static_cast<int>(length));
    // The length itself is always accepted, also for an empty table (0).
    if (position != length)
        luaL_argcheck(state, 1 <= position && position <= length + 1, 1, "position out of bounds");
    lua_rawgeti(state, 1, static_cast<int>(position));
    move(state, position + 1, length, -1);
    lua_pushnil(state);
    lua_rawseti(state, 1, static_cast<int>(std::max(position, length)));
    return 1;
}

// table.sort as a heap sort on the table itself: n log n comparisons at
// most whatever the order function does, each one charged. Stack: 1 the
// table, 2 the order function or nil, 3 the value being sifted, 4 and 5
// the children it is compared with.
class HeapSort
{
public:
    explicit HeapSort(lua_State* state) : state(state), ordered(!lua_isnil(state, 2)) {}

    void run(long long count)
    {
        for (long long root = count / 2; root >= 1; --root) {
            lua_rawgeti(state, 1, static_cast<int>(root));
            siftDown(root, count);
        }
        // The largest goes to the end; what was there sifts down from the top.
        for (long long end = count; end > 1; --end) {
            lua_rawgeti(state, 1, static_cast<int>(end));
            lua_rawgeti(state, 1, 1);
            lua_rawseti(state, 1, static_cast<int>(end));
            siftDown(1, end - 1);
        }
    }

private:
    // a < b, for the values at the two stack indices.
    bool less(int a, int b)
    {
        charge(state, MeteredLibrary::unitsPerComparison);
        if (!ordered) return lua_compare(state, a, b, LUA_OPLT) != 0;
        lua_pushvalue(state, 2);
        lua_pushvalue(state, a);
        lua_pushvalue(state, b);
        lua_call(state, 2, 1);
        const bool result = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        return result;
    }

    // The value on top of the stack goes into the heap t[hole .. end] from
    // hole down, each larger child moving up into the place above it.
    void siftDown(long long hole, long long end)
    {
        const int value = lua_gettop(state);
        for (long long child = hole * 2; child <= end; child = hole * 2) {
            lua_rawgeti(state, 1, static_cast<int>(child));
            if (child < end) {
                lua_rawgeti(state, 1, static_cast<int>(child + 1));
                if (less(value + 1, value + 2)) {
                    lua_remove(state, value + 1);
                    ++child;
                } else {
                    lua_pop(state, 1);
                }
            }
            if (!less(value, value + 1)) {
                lua_pop(state, 1);
                break;
            }
            lua_rawseti(state, 1, static_cast<int>(hole));
            hole = child;
        }
        lua_rawseti(state, 1, static_cast<int>(hole));
    }

    lua_State* const state;
    const bool ordered;
};

int sort(lua_State* state)
{
    const long long count = lengthOf(state);
    if (!lua_isnoneornil(state, 2)) luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    luaL_checkstack(state, 8, "");
    HeapSort(state).run(count);
    return 0;
}

// Resumes the coroutine (stack index 1) with the arguments above it through
// the library's resume (upvalue 2), on the running call's budget. Leaves
// what that resume returns.
int resumeMetered(lua_State* state, lua_State* coroutine)
{
    ScriptBudget& budget = budgetOf(state);
    const bool metered = coroutine && coroutine != state && budget.running();
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, 1);
    if (metered) budget.enter(coroutine);
    const int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    if (metered) budget.leave();
    if (status != LUA_OK) lua_error(state);
    return lua_gettop(state);
}

// coroutine.resume(co, ...).
int resume(lua_State* state)
{
    lua_State* const coroutine = lua_tothread(state, 1);
    luaL_argcheck(state, coroutine, 1, "coroutine expected");
    return resumeMetered(state, coroutine);
}

// The function that coroutine.wrap returns: resumes its coroutine (upvalue
// 3) and returns what it yields or returns; its error goes on, a message
// with the place of the call in front.
int resumeWrapped(lua_State* state)
{
    lua_State* const coroutine = lua_tothread(state, lua_upvalueindex(3));
    lua_pushvalue(state, lua_upvalueindex(3));
    lua_insert(state, 1);
    const int results = resumeMetered(state, coroutine);
    if (lua_toboolean(state, 1)) return results - 1;
    if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

// coroutine.wrap(f).
int wrap(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_State* const coroutine = lua_newthread(state);
    lua_pushvalue(state, 1);
    lua_xmove(state, coroutine, 1);
    lua_pushcclosure(state, resumeWrapped, 3);
    return 1;
}

// Sets library[name] to the function with the budget, and the entry it
// replaces when keepOld, as upvalues.
void replace(lua_State* state, ScriptBudget& budget, const char* library, const char* name,
             lua_CFunction function, bool keepOld)
{
    lua_getglobal(state, library);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushlightuserdata(state, &budget);
    if (keepOld) lua_getfield(state, -2, name);
    lua_pushcclosure(state, function, keepOld ? 2 : 1);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}

} // namespace

void MeteredLibrary::install(lua_State* state, ScriptBudget& budget)
{
    replace(state, budget, LUA_STRLIBNAME, "rep", repeat, false);
    replace(state, budget, LUA_STRLIBNAME, "format", format, true);
    replace(state, budget, LUA_TABLIBNAME, "concat", concat, false);
    replace(state, budget, LUA_TABLIBNAME, "insert", insert, false);
    replace(state, budget, LUA_TABLIBNAME, "remove", remove, false);
    replace(state, budget, LUA_TABLIBNAME, "sort", sort, false);
    // wrap resumes through the library's resume too: it is set first.
    lua_getglobal(state, LUA_COLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushlightuserdata(state, &budget);
    lua_getfield(state, -2, "resume");
    lua_pushvalue(state, -2);
    lua_pushvalue(state, -2);
    lua_pushcclosure(state, wrap, 2);
    lua_setfield(state, -4, "wrap");
    lua_pushcclosure(state, resume, 2);
    lua_setfield(state, -2, "resume");
    lua_pop(state, 1);
}
