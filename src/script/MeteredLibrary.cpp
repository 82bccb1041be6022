#include "MeteredLibrary.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "OwedWork.h"
#include "ScriptBudget.h"
#include "ScriptCharge.h"
#include "WorkPrices.h"

#include <lua.hpp>

// Every function here may raise a Lua error (a long jump) at any call into
// Lua; nothing on the C stack between them may need a destructor. Upvalue 1
// of each is the budget, as light userdata.
namespace {

ScriptBudget& budgetOf(lua_State* state)
{
    return *static_cast<ScriptBudget*>(lua_touserdata(state, lua_upvalueindex(1)));
}

long long copyUnits(std::size_t bytes)
{
    return static_cast<long long>(bytes / WorkPrices::bytesPerUnit);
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
    ScriptCharge::takeOrRaise(state, copyUnits(total));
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

// The message handler of the call to the library's format. An error that
// format raised itself gets the place of the script's call, as when the
// script calls the library's function; a bad argument is named as the
// script called format: by its name there, and in a method call with the
// string itself as the first argument. Upvalue 2: the library's format.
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
    const char* const message = lua_tostring(state, 1);
    static const char badArgument[] = "bad argument #";
    static const char unnamed[] = " to '?' (";
    char* rest = nullptr;
    const long argument = std::strncmp(message, badArgument, sizeof badArgument - 1) == 0
                              ? std::strtol(message + sizeof badArgument - 1, &rest, 10)
                              : 0;
    if (argument <= 0 || std::strncmp(rest, unnamed, sizeof unnamed - 1) != 0) {
        lua_pushvalue(state, 1);
        lua_concat(state, 2);
        return 1;
    }
    const char* const detail = rest + sizeof unnamed - 1;
    lua_Debug call;
    const bool named = lua_getstack(state, 2, &call) && lua_getinfo(state, "n", &call) && call.name;
    const char* const name = named ? call.name : "string.format";
    if (named && std::strcmp(call.namewhat, "method") == 0) {
        if (argument == 1)
            lua_pushfstring(state, "calling '%s' on bad self (%s", name, detail);
        else
            lua_pushfstring(state, "bad argument #%d to '%s' (%s", static_cast<int>(argument - 1), name, detail);
    } else {
        lua_pushfstring(state, "bad argument #%d to '%s' (%s", static_cast<int>(argument), name, detail);
    }
    lua_concat(state, 2);
    return 1;
}

// What string.format will do for the format at stack index 1 and the
// arguments after it, in units: for each conversion a call of the C
// library's formatting, the bytes that its width, precision and argument
// allow it to write, and the digits of a floating number that it works out,
// which cost more the more there are. A conversion the library refuses ends
// the count; the library raises its error.
class FormatBound
{
public:
    explicit FormatBound(lua_State* state) : state(state) {}

    long long units() const
    {
        std::size_t length = 0;
        const char* at = lua_tolstring(state, 1, &length);
        if (!at) return 0;
        const char* const end = at + length;
        long long total = 0;
        int argument = 1;
        while ((at = static_cast<const char*>(std::memchr(at, '%', end - at))) != nullptr) {
            if (++at == end) break;
            if (*at == '%') {
                ++at;
                continue;
            }
            while (at < end && std::strchr("-+ #0", *at))
                ++at;
            const std::size_t width = digits(at, end);
            std::size_t precision = 0;
            if (at < end && *at == '.') precision = digits(++at, end);
            if (at == end) break;
            total += WorkPrices::conversion + conversion(*at++, ++argument, width, precision);
        }
        return total;
    }

private:
    // A width or a precision; the library takes two digits at most.
    static std::size_t digits(const char*& at, const char* end)
    {
        std::size_t value = 0;
        for (int i = 0; i < 2 && at < end && *at >= '0' && *at <= '9'; ++i, ++at)
            value = value * 10 + static_cast<std::size_t>(*at - '0');
        return value;
    }

    static long long written(std::size_t bytes) { return copyUnits(bytes) * WorkPrices::formattedPair; }

    long long conversion(char letter, int argument, std::size_t width, std::size_t precision) const
    {
        // Sign, prefix, point, exponent and the digits of any integer.
        constexpr std::size_t smallNumber = 32;
        using WorkPrices::foundDigit;
        switch (letter) {
        case 'f':
        case 'F': {
            // The digits before the point take a long division each.
            const std::size_t whole = integerDigits(argument);
            return written(std::max(width, whole + precision + smallNumber)) + whole * foundDigit +
                   precision * foundDigit / 4;
        }
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return written(std::max(width, precision + smallNumber)) + precision * foundDigit;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            return written(std::max(width, precision + smallNumber));
        case 's':
            // What __tostring makes was paid for as it was made.
            return written(std::max(width, stringLength(argument)));
        case 'q':
            // A byte may become a backslash and three digits.
            return written(4 * stringLength(argument) + 2);
        default:
            return 0;
        }
    }

    // The digits before the point of a number argument.
    std::size_t integerDigits(int argument) const
    {
        if (lua_type(state, argument) != LUA_TNUMBER) return 0;
        const double magnitude = std::fabs(static_cast<double>(lua_tonumber(state, argument)));
        return magnitude >= 1 && magnitude <= DBL_MAX ? static_cast<std::size_t>(std::log10(magnitude)) + 1 : 1;
    }

    std::size_t stringLength(int argument) const
    {
        return lua_type(state, argument) == LUA_TSTRING ? lua_rawlen(state, argument) : 0;
    }

    lua_State* const state;
};

// string.format: its work follows what it writes, and the digits it works
// out, which are charged before the library's own function (upvalue 2)
// runs. The format itself is charged before it is read.
int format(lua_State* state)
{
    const int argumentCount = lua_gettop(state);
    std::size_t formatLength = 0;
    if (lua_type(state, 1) == LUA_TSTRING) lua_tolstring(state, 1, &formatLength);
    ScriptCharge::takeOrRaise(state, WorkPrices::formatCall + copyUnits(formatLength));
    const FormatBound bound(state);
    ScriptCharge::takeOrRaise(state, bound.units());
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
    OwedWork owed;
    for (long long index = first; index <= last; ++index) {
        lua_rawgeti(state, 1, static_cast<int>(index));
        std::size_t length = 0;
        if (!lua_isstring(state, -1) || !lua_tolstring(state, -1, &length))
            return luaL_error(state, "invalid value (%s) at index %d in table for 'concat'",
                              luaL_typename(state, -1), static_cast<int>(index));
        ScriptCharge::takeOrRaise(state,
                                  owed.owe(WorkPrices::joinedValue + copyUnits(length + separatorLength)));
        luaL_addvalue(&buffer);
        if (index < last) luaL_addlstring(&buffer, separator, separatorLength);
    }
    ScriptCharge::takeOrRaise(state, owed.settle());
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

// Copies the block t[first .. last] so that it begins at `target`, as one
// move: a block that overlaps its target is copied from the end that the
// target lies beyond. The whole block is charged before a value moves.
void moveBlock(lua_State* state, long long first, long long last, long long target)
{
    const long long count = last - first + 1;
    if (count <= 0 || target == first) return;
    ScriptCharge::takeOrRaise(state, count * WorkPrices::movedElement);
    const bool upwards = target > first;
    for (long long done = 0; done < count; ++done) {
        const long long offset = upwards ? count - 1 - done : done;
        lua_rawgeti(state, 1, static_cast<int>(first + offset));
        lua_rawseti(state, 1, static_cast<int>(target + offset));
    }
}

// The position argument of table.insert or table.remove, where the script
// may name one from `low` to `high`; out of them the error blames the
// argument `blamed`, as the library does.
void requirePosition(lua_State* state, long long position, long long low, long long high, int blamed)
{
    if (position < low || position > high) luaL_argerror(state, blamed, "position out of bounds");
}

// table.insert(t, [pos,] value): the values from pos to the end make room
// one place up.
int insert(lua_State* state)
{
    const long long end = static_cast<long long>(lengthOf(state)) + 1; // the first free place
    const int argumentCount = lua_gettop(state);
    if (argumentCount != 2 && argumentCount != 3)
        return luaL_error(state, "wrong number of arguments to 'insert'");
    long long position = end;
    if (argumentCount == 3) {
        position = luaL_checkint(state, 2);
        requirePosition(state, position, 1, end, 2);
    }
    moveBlock(state, position, end - 1, position + 1);
    lua_rawseti(state, 1, static_cast<int>(position));
    return 0;
}

// table.remove(t [, pos]): the value at pos, taken out; the values above it
// close the gap, and the place they leave at the end is cleared.
int remove(lua_State* state)
{
    const long long length = lengthOf(state);
    const long long position = luaL_optint(state, 2, static_cast<int>(length));
    // The length itself needs no check: an empty table removes at 0.
    if (position != length) requirePosition(state, position, 1, length + 1, 1);
    lua_rawgeti(state, 1, static_cast<int>(position));
    moveBlock(state, position + 1, length, position);
    const long long vacated = position < length ? length : position;
    lua_pushnil(state);
    lua_rawseti(state, 1, static_cast<int>(vacated));
    return 1;
}

// table.sort as a merge sort: the values are taken out of the table, sorted
// in slots of their own and put back, so that an order function that changes
// the table meanwhile changes nothing the sort relies on, and one that fails
// leaves the table as it was. Runs of a few values are sorted by binary
// insertion, then merged in rounds of doubling width; a merge whose halves
// are in order already costs one comparison. Every comparison and every
// move is charged, and no order function, however inconsistent, makes it do
// more than n log n of them.
//
// The slots live on the Lua stack where it has room for them, where values
// are compared and moved where they lie; a table too long for the stack
// keeps them in a table of their own. Either way there are 2n + 1 slots:
// the values, as many to merge into, and one to hold a value being inserted.
// Stack: 1 the table, 2 the order function or nil.

// Slots on the stack from index `base` on.
class StackSlots
{
public:
    StackSlots(lua_State* state, int base) : state(state), base(base) {}

    void push(long long slot) const { lua_pushvalue(state, index(slot)); }
    void pop(long long slot) const { lua_replace(state, index(slot)); }
    void copy(long long from, long long to) const { lua_copy(state, index(from), index(to)); }
    bool less(long long a, long long b) const { return lua_compare(state, index(a), index(b), LUA_OPLT) != 0; }

    static constexpr long long unitsPerMove = WorkPrices::sortMoveOnStack;
    static constexpr long long unitsPerComparison = WorkPrices::sortComparisonOnStack;

private:
    int index(long long slot) const { return base + static_cast<int>(slot); }

    lua_State* const state;
    const int base;
};

// Slots in the table at stack index `table`, from key 1 on.
class TableSlots
{
public:
    TableSlots(lua_State* state, int table) : state(state), table(table) {}

    void push(long long slot) const { lua_rawgeti(state, table, key(slot)); }
    void pop(long long slot) const { lua_rawseti(state, table, key(slot)); }
    void copy(long long from, long long to) const
    {
        push(from);
        pop(to);
    }
    bool less(long long a, long long b) const
    {
        push(a);
        push(b);
        const bool result = lua_compare(state, -2, -1, LUA_OPLT) != 0;
        lua_pop(state, 2);
        return result;
    }

    static constexpr long long unitsPerMove = WorkPrices::sortMoveInTable;
    static constexpr long long unitsPerComparison = WorkPrices::sortComparisonInTable;

private:
    int key(long long slot) const { return static_cast<int>(slot) + 1; }

    lua_State* const state;
    const int table;
};

template <class Slots> class MergeSort
{
public:
    MergeSort(lua_State* state, const Slots& slots, long long count)
        : state(state), slots(slots), count(count), ordered(!lua_isnil(state, 2))
    {
    }

    // Sorts the values in slots 0 .. count - 1; says where the sorted
    // values begin: slot 0 or slot count.
    long long run()
    {
        for (long long low = 0; low < count; low += runLength)
            insertionSort(low, std::min(low + runLength, count));
        long long from = 0;
        long long to = count;
        for (long long width = runLength; width < count; width *= 2) {
            for (long long low = 0; low < count; low += 2 * width)
                merge(from, to, low, std::min(low + width, count), std::min(low + 2 * width, count));
            std::swap(from, to);
        }
        ScriptCharge::takeOrRaise(state, owed.settle());
        return from;
    }

private:
    static constexpr long long runLength = 8;

    void owe(long long units) { ScriptCharge::takeOrRaise(state, owed.owe(units)); }

    bool less(long long a, long long b)
    {
        if (!ordered) {
            owe(Slots::unitsPerComparison);
            return slots.less(a, b);
        }
        owe(WorkPrices::orderCall);
        lua_pushvalue(state, 2);
        slots.push(a);
        slots.push(b);
        lua_call(state, 2, 1);
        const bool result = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        return result;
    }

    void move(long long from, long long to)
    {
        owe(Slots::unitsPerMove);
        slots.copy(from, to);
    }

    // Each value goes after those before it that are not greater, which
    // keeps equal values in their order.
    void insertionSort(long long low, long long high)
    {
        const long long held = 2 * count;
        for (long long next = low + 1; next < high; ++next) {
            long long first = low;
            long long last = next;
            while (first < last) {
                const long long middle = first + (last - first) / 2;
                if (less(next, middle))
                    last = middle;
                else
                    first = middle + 1;
            }
            if (first == next) continue;
            move(next, held);
            for (long long slot = next; slot > first; --slot)
                move(slot - 1, slot);
            move(held, first);
        }
    }

    // Merges the sorted runs low .. middle - 1 and middle .. high - 1 of the
    // slots from `from` on into the same places from `to` on.
    void merge(long long from, long long to, long long low, long long middle, long long high)
    {
        long long left = low;
        long long right = middle;
        long long out = low;
        if (middle < high && less(from + middle, from + middle - 1)) {
            while (left < middle && right < high) {
                if (less(from + right, from + left))
                    move(from + right++, to + out++);
                else
                    move(from + left++, to + out++);
            }
        }
        while (left < middle)
            move(from + left++, to + out++);
        while (right < high)
            move(from + right++, to + out++);
    }

    lua_State* const state;
    const Slots slots;
    const long long count;
    const bool ordered;
    OwedWork owed;
};

// Loads t[1 .. count] into the first count slots, sorts them and stores the
// result back.
template <class Slots> void sortIn(lua_State* state, const Slots& slots, long long count)
{
    ScriptCharge::takeOrRaise(state, count * 2 * Slots::unitsPerMove);
    for (long long slot = 0; slot < count; ++slot) {
        lua_rawgeti(state, 1, static_cast<int>(slot) + 1);
        slots.pop(slot);
    }
    const long long sorted = MergeSort<Slots>(state, slots, count).run();
    for (long long slot = 0; slot < count; ++slot) {
        slots.push(sorted + slot);
        lua_rawseti(state, 1, static_cast<int>(slot) + 1);
    }
}

int sort(lua_State* state)
{
    const long long count = lengthOf(state);
    if (!lua_isnoneornil(state, 2)) luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_settop(state, 2);
    if (count < 2) return 0;
    if (count > (INT_MAX - 2) / 2) return luaL_error(state, "array too big");
    const long long slots = 2 * count + 1;
    // Room for the slots and for the calls of the order function above them.
    if (slots < LUAI_MAXSTACK / 2 && lua_checkstack(state, static_cast<int>(slots) + LUA_MINSTACK)) {
        const int base = lua_gettop(state) + 1;
        lua_settop(state, base + static_cast<int>(slots) - 1);
        sortIn(state, StackSlots(state, base), count);
    } else {
        luaL_checkstack(state, LUA_MINSTACK, "too many values to sort");
        lua_createtable(state, static_cast<int>(slots), 0);
        sortIn(state, TableSlots(state, lua_gettop(state)), count);
    }
    return 0;
}

// Set by install; one runtime installs the library into all its states.
MeteredLibrary::AfterCollection afterCollection = nullptr;

// Set in a state's registry while a script has its collector generational.
char generationalMode;

// What a collection or a step that the script asks for goes through, in
// units; the heap bounds both.
long long collectionUnits(lua_State* state, const char* option, lua_Integer argument)
{
    const long long heapKilobytes = lua_gc(state, LUA_GCCOUNT, 0);
    long long kilobytes = heapKilobytes;
    lua_rawgetp(state, LUA_REGISTRYINDEX, &generationalMode);
    const bool generational = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    if (std::strcmp(option, "step") == 0 && !generational) {
        const long long named = std::max<long long>(argument, MeteredLibrary::leastStepKilobytes);
        const long long multiplied =
            std::min<long long>(named, heapKilobytes) * MeteredLibrary::greatestCollectorStepMultiplier / 100;
        kilobytes = std::min(heapKilobytes, multiplied);
    }
    return kilobytes * WorkPrices::collectedKilobyte;
}

// collectgarbage(option [, argument]): the collector's pace kept within
// what ordinary scripts ask for (a pause of 0 with a huge step multiplier
// would make every allocation a full collection), and a collection that the
// script asks for charged by the part of the heap it goes through. The
// library's own function (upvalue 2) does the rest, with arguments checked
// here so that errors name the function as the script called it.
int collectGarbage(lua_State* state)
{
    static const char* const options[] = {"stop",     "restart",    "collect",   "count",        "step",
                                          "setpause", "setstepmul", "isrunning", "generational", "incremental",
                                          nullptr};
    const char* const option = options[luaL_checkoption(state, 1, "collect", options)];
    lua_Integer argument = luaL_optinteger(state, 2, 0);
    if (std::strcmp(option, "setpause") == 0)
        argument = std::max<lua_Integer>(argument, MeteredLibrary::leastCollectorPause);
    else if (std::strcmp(option, "setstepmul") == 0)
        argument = std::min<lua_Integer>(argument, MeteredLibrary::greatestCollectorStepMultiplier);
    else if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0)
        ScriptCharge::takeOrRaise(state, collectionUnits(state, option, argument));
    else if (std::strcmp(option, "generational") == 0 || std::strcmp(option, "incremental") == 0) {
        lua_pushboolean(state, option[0] == 'g');
        lua_rawsetp(state, LUA_REGISTRYINDEX, &generationalMode);
    }
    lua_settop(state, 0);
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushstring(state, option);
    lua_pushinteger(state, argument);
    lua_call(state, 2, LUA_MULTRET);
    if (afterCollection) afterCollection(state);
    return lua_gettop(state);
}

// Set by install, like afterCollection.
MeteredLibrary::ResumeHooks resumeHooks;

// Resumes the coroutine (stack index 1) with the arguments above it through
// the library's resume (upvalue 2), on the running call's budget, unless the
// runtime says it sleeps. Leaves what that resume returns.
int resumeMetered(lua_State* state, lua_State* coroutine)
{
    if (coroutine && resumeHooks.mayResume && !resumeHooks.mayResume(coroutine)) {
        lua_settop(state, 0);
        lua_pushboolean(state, 0);
        lua_pushliteral(state, "cannot resume a sleeping coroutine");
        return 2;
    }
    ScriptBudget& budget = budgetOf(state);
    const bool metered = coroutine && coroutine != state && budget.running();
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, 1);
    if (metered) budget.enter(coroutine);
    const int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    if (metered) budget.leave();
    if (status != LUA_OK) lua_error(state);
    if (coroutine && resumeHooks.afterYield && lua_status(coroutine) == LUA_YIELD)
        resumeHooks.afterYield(state, coroutine);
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

void MeteredLibrary::install(lua_State* state, ScriptBudget& budget, AfterCollection runAfterCollection,
                             ResumeHooks hooks)
{
    afterCollection = runAfterCollection;
    resumeHooks = hooks;
    replace(state, budget, LUA_STRLIBNAME, "rep", repeat, false);
    replace(state, budget, LUA_STRLIBNAME, "format", format, true);
    replace(state, budget, LUA_TABLIBNAME, "concat", concat, false);
    replace(state, budget, LUA_TABLIBNAME, "insert", insert, false);
    replace(state, budget, LUA_TABLIBNAME, "remove", remove, false);
    replace(state, budget, LUA_TABLIBNAME, "sort", sort, false);
    replace(state, budget, "_G", "collectgarbage", collectGarbage, true);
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
