// The library functions that charge their work behave as the stock
// library's: the same results, the same errors with the same messages.
#include <string>

#include <gtest/gtest.h>

#include "MeteredLibrary.h"
#include "ScriptManager.h"
#include "WorkPrices.h"

#include <lua.hpp>

namespace {

// Runs the chunk in a protected call; its results, or its error, as text.
std::string outcome(lua_State* state, const std::string& code)
{
    // The stack height is saved so that only the values this call pushes count as results, and so
    // the stack can be put back to it at the end.
    const int top = lua_gettop(state);
    std::string text;
    // The "t" mode accepts only source text, not precompiled chunks. The chunk name "=case" is
    // used as it stands in error positions, so messages read "case:1: ..." in both states. If
    // loading fails, the short-circuit skips lua_pcall, and the load error is the value on top.
    if (luaL_loadbufferx(state, code.data(), code.size(), "=case", "t") != LUA_OK ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != LUA_OK) {
        // The error value need not be a string (a table thrown by error, for instance), and
        // lua_tostring then gives null. That case is written as "(no text)" rather than read
        // through a null pointer.
        text = std::string("error: ") + (lua_tostring(state, -1) ? lua_tostring(state, -1) : "(no text)");
    } else {
        // Each result is rendered as Lua's tostring would, honouring __tostring, and is followed
        // by a bar. Two results 1 and 'a' give "1|a|", and a chunk with no results gives the empty
        // string.
        for (int i = top + 1; i <= lua_gettop(state); ++i) {
            text += std::string(luaL_tolstring(state, i, nullptr)) + "|";
            // luaL_tolstring pushes its string. Popping it right away keeps lua_gettop at the last
            // result, so the loop bound and the index i keep pointing at results only.
            lua_pop(state, 1);
        }
    }
    // This drops the results or the error message, so repeated calls on one state do not pile
    // values onto its stack.
    lua_settop(state, top);
    return text;
}

// Each test gets a fresh pair of states: a plain one with every standard library, and one built by
// ScriptManager with its metered library. Results are compared between them as text.
class MeteredLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stock = luaL_newstate();
        luaL_openlibs(stock);
        // ASSERT_NE can only end SetUp, not the test fixture's life, so TearDown still runs after
        // a failed creation.
        ours = ScriptManager::inst().createState();
        ASSERT_NE(ours, nullptr);
    }
    void TearDown() override
    {
        // The metered state is handed back to the manager that made it, not closed directly.
        ScriptManager::inst().closeState(ours);
        lua_close(stock);
    }

    lua_State* stock = nullptr;
    lua_State* ours = nullptr;
};

// Every case runs in both states and must give identical text, error messages included. A
// bad-argument message names the function, and numbers its argument, according to how the call
// reached it. The cases that call through a local, a table field, method syntax or pcall therefore
// check that these agree too.
TEST_F(MeteredLibraryTest, BehavesAsTheStockLibrary)
{
    // State carries over from case to case within each state. The collectgarbage('setpause') and
    // ('setstepmul') cases rely on both states seeing the same sequence: each case's first call
    // reports the default, and its second reports the 200 just set.
    const char* const cases[] = {
        // string.rep
        "return string.rep('ab', 3), string.rep('ab', 3, ', '), string.rep('x', 0), string.rep('x', -2)",
        "return string.rep('', 5, ''), #string.rep('abc', 1000, '-'), string.rep('a', 1, 'sep')",
        "return string.rep('x', 2.7), ('yz'):rep(2)",
        "return string.rep()",
        "return string.rep('x')",
        "return string.rep('x', 'y')",
        "return string.rep('x', 2, {})",
        // string.format
        "return string.format('%d-%s-%q-%5.2f', 3, 'a', 'b\\n\"c', 1.5)",
        "return string.format('%s', setmetatable({}, {__tostring = function() return 'me' end}))",
        "return string.format('%d', 'x')",
        "return string.format('%y', 1)",
        "return string.format()",
        "return string.format('%s')",
        "return string.format('%s', setmetatable({}, {__tostring = function() undefinedFunction() end}))",
        "return ('%d'):format(4)",
        "return ('%d'):format('x')",
        "return ('%d'):format()",
        "return ('%d %d'):format(1, 'x')",
        "local f = string.format return f('%d', 'x')",
        "local t = {fmt = string.format} return t.fmt('%s %d', 'a', {})",
        "return pcall(string.format, '%d', 'x')",
        "return string.format('%99.99f', 1e308) == string.format('%99.99f', 1e308), #string.format('%99.99f', 1e308)",
        "return string.format('%5s|%-5s|%.2s|%5.1f|%x|%c|%%|%q', 'a', 'b', 'xyz', 2.25, 255, 65, 'a\\0b')",
        "return string.format('%-099d', 1)",
        "return string.format('%100d', 1)",
        "return string.format('%.100f', 1)",
        "return string.format('%', 1)",
        "return string.format('%10.3s', setmetatable({}, {__tostring = function() return 'long text' end}))",
        // table.concat
        "return table.concat({1, 2, 'three'}), table.concat({1, 2, 3}, ', '), table.concat({1, 2, 3}, '-', "
        "2, 3)",
        "return table.concat({}), table.concat({1, 2}, ',', 3, 2), table.concat({[0] = 'z', 'a'}, '', 0, 1)",
        "return table.concat({1, {}, 3})",
        "return table.concat({1, 2}, ',', 1, 3)",
        "return table.concat('x')",
        "return table.concat({}, {})",
        "return table.concat(setmetatable({}, {__len = function() return 2 end, __index = function() return "
        "'i' end}))",
        "local t = setmetatable({'a', 'b'}, {__len = function() return 1 end}) return table.concat(t)",
        // table.insert and table.remove
        "local t = {1, 2, 3} table.insert(t, 'x') table.insert(t, 1, 'y') table.insert(t, 3, 'z')"
        " return table.concat(t, ',')",
        "local t = {1, 2, 3} table.insert(t, 5, 'x') return #t",
        "local t = {1, 2, 3} table.insert(t, 0, 'x') return #t",
        "local t = {1, 2, 3} table.insert(t, 4, 'x') return table.concat(t, ',')",
        "table.insert({}, 1, 2, 3)",
        "table.insert({})",
        "table.insert(nil, 1)",
        "table.insert({}, 'a', 1)",
        "local t = {1, 2, 3} return table.remove(t), table.remove(t, 1), #t, t[1]",
        "local t = {} return table.remove(t), #t",
        "local t = {[0] = 'zero'} return table.remove(t), t[0]",
        "local t = {1, 2, 3} return table.remove(t, 4), #t",
        "local t = {1, 2, 3} return table.remove(t, 5)",
        "local t = {1, 2, 3} return table.remove(t, 0)",
        "return table.remove(4)",
        "local t = setmetatable({1, 2, 3, 4}, {__len = function() return 2 end})"
        " table.insert(t, 1, 0) return t[1], t[2], t[3], t[4], t[5]",
        // table.sort
        "local t = {5, 2, 8, 1, 9, 3} table.sort(t) return table.concat(t, ',')",
        "local t = {5, 2, 8, 1, 9, 3} table.sort(t, function(a, b) return a > b end) return table.concat(t, "
        "',')",
        "local t = {'b', 'a', 'c'} table.sort(t) return table.concat(t)",
        "local t = {} table.sort(t) local u = {1} table.sort(u) return #t, u[1]",
        "local t = {} for i = 1, 500 do t[i] = (i * 7919) % 1009 end table.sort(t)"
        " for i = 2, 500 do if t[i - 1] > t[i] then return 'unsorted' end end return t[1], t[500]",
        "table.sort({1, 'a', 2})",
        "table.sort({{}, {}})",
        "table.sort({1, 2}, 3)",
        "table.sort()",
        "table.sort({3, 2, 1}, function(a, b) undefinedFunction() end)",
        "local t = {3, 1, 2} table.sort(t, nil) return table.concat(t)",
        "local mt = {__lt = function(a, b) return a.v < b.v end}"
        " local t = {} for i = 1, 20 do t[i] = setmetatable({v = (i * 13) % 20}, mt) end"
        " table.sort(t) local s = '' for i = 1, 20 do s = s .. t[i].v .. ' ' end return s",
        "local t = {} for i = 1, 300 do t[i] = {key = (i * 37) % 101, id = i} end"
        " table.sort(t, function(a, b) return a.key < b.key end)"
        " for i = 2, 300 do if t[i - 1].key > t[i].key then return 'unsorted' end end return t[1].key, t[300].key",
        "local t = {} for i = 1, 257 do t[i] = 258 - i end table.sort(t) return t[1], t[2], t[129], t[257]",
        "local t = {} for i = 1, 100 do t[i] = i % 3 end table.sort(t, function(a, b) return a > b end)"
        " return table.concat(t)",
        "local t = {2, 1} table.sort(t, function(a, b) return a < b end) return t[1], t[2]",
        "local t = setmetatable({}, {__len = function() return 3 end}) t[1] = 3 t[2] = 1 t[3] = 2"
        " table.sort(t) return t[1], t[2], t[3]",
        "table.sort(setmetatable({}, {__len = function() return 2 end}))",
        "local t = {3, 2, 1, 0} table.sort(t, function(a, b) return tostring(a) < tostring(b) end)"
        " return table.concat(t, ',')",
        // collectgarbage
        "return type(collectgarbage('count')), type(collectgarbage('step')), collectgarbage('isrunning')",
        "return collectgarbage(), collectgarbage('collect'), collectgarbage('restart')",
        "return collectgarbage('bogus')",
        "return collectgarbage({})",
        "return collectgarbage('step', 'x')",
        "return collectgarbage('setpause', 200), collectgarbage('setpause', 200)",
        "return collectgarbage('setstepmul', 200), collectgarbage('setstepmul', 200)",
        // table.maxn
        "return table.maxn({}), table.maxn({1, 2, 3}), table.maxn({[1.5] = 1, [-3] = 2, x = 3}), "
        "table.maxn({[10] = 1, 2})",
        "return table.maxn()",
        "return table.maxn('x')",
        // coroutines
        "local f = coroutine.wrap(function(a, b) local c = coroutine.yield(a + b) return c * 2 end)"
        " return f(1, 2), f(10)",
        "local f = coroutine.wrap(function() undefinedFunction() end) return f()",
        "local f = coroutine.wrap(function() local t = setmetatable({}, {__index = function() return {} end})"
        " return t.x .. 1 end) local ok, e = pcall(f) return ok, type(e)",
        "local f = coroutine.wrap(function() end) f() return f()",
        "return coroutine.wrap(1)",
        "local co = coroutine.create(function(x) return x + 1, coroutine.yield(x) end)"
        " return coroutine.resume(co, 1), coroutine.resume(co, 5), coroutine.resume(co), "
        "coroutine.status(co)",
        "return coroutine.resume(coroutine.create(function() undefinedFunction() end))",
        "return coroutine.resume(42)",
        "return coroutine.resume(coroutine.running())",
        "local co co = coroutine.create(function() return coroutine.resume(co) end) return "
        "coroutine.resume(co)",
    };
    // EXPECT rather than ASSERT lets every case run, and each mismatch is reported with the code
    // that caused it.
    for (const char* code : cases)
        EXPECT_EQ(outcome(ours, code), outcome(stock, code)) << code;
}

// How often a sort of the table that the expression makes calls its order
// function, in a state.
long long orderCalls(lua_State* state, const std::string& table, const char* order)
{
    // The order fragment is spliced into the comparator's body after the counter is bumped, so the
    // count includes every call, even one whose fragment returns early.
    const std::string code = "local t = " + table + " local calls = 0  table.sort(t, function(a, b) calls = calls + 1 " +
                             order + " end) return calls";
    const std::string text = outcome(state, code);
    // The text is "N|", so the part before the first bar is the count. If the chunk failed, the
    // text starts with "error:", and std::stoll throws, failing the test.
    return std::stoll(text.substr(0, text.find('|')));
}

TEST_F(MeteredLibraryTest, SortsWithAboutAsFewComparisonsAsTheStockLibrary)
{
    // The inputs are: a scramble by a multiplier modulo a prime, already sorted, reversed, only
    // four distinct values, and rising evens interleaved with falling odds (2, 1997, 4, 1995,
    // ...).
    const char* const inputs[] = {
        "{} for i = 1, 100 do t[i] = (i * 7919) % 101 end",
        "{} for i = 1, 1000 do t[i] = (i * 7919) % 1009 end",
        "{} for i = 1, 1000 do t[i] = i end",
        "{} for i = 1, 1000 do t[i] = -i end",
        "{} for i = 1, 1000 do t[i] = i % 4 end",
        "{} for i = 1, 1000 do t[i] = (i % 2 == 0) and i or 2000 - i end",
    };
    for (const char* input : inputs) {
        // orderCalls puts the table after "local t =", so the loop is wrapped in a function that
        // is called at once. For example: "local t = (function() local t = {} for ... end return t
        // end)()".
        const std::string code = std::string("(function() local t = ") + input + " return t end)()";
        // this-> is required here because the local ours is already in scope inside its own
        // initializer and would otherwise name the long long.
        const long long ours = orderCalls(this->ours, code, "return a < b");
        const long long theirs = orderCalls(stock, code, "return a < b");
        // The integer arithmetic allows at most five per cent more calls: 10000 stock calls permit
        // 10500.
        EXPECT_LE(ours, theirs * 21 / 20) << input << ": " << ours << " calls against " << theirs;
    }
}

// The table is 1..n, and the chunk returns "calls|distinct|". A correct permutation leaves all
// 2000 values present, whatever order results.
TEST_F(MeteredLibraryTest, SortsThroughAnyOrderFunction)
{
    // An order function that contradicts itself, or one that changes the
    // table, still gives a permutation of the values in n log n calls; one
    // that fails leaves the table as it was.
    const long long n = 2000;
    // log2 2000 is about 10.97, so n*11 is roughly n log2 n. The extra n gives slack: 2000*11 +
    // 2000 = 24000 calls at most.
    const long long most = n * 11 + n;
    // The orders are: a random one, always true, always false, a non-strict comparison, and one
    // that appends a value and deletes a random index while sorting. The seed 7 makes the random
    // ones repeat identically each run.
    const char* const orders[] = {
        "return math.random() < 0.5",
        "return true",
        "return false",
        "return a <= b",
        "t[#t + 1] = a  t[math.random(1, #t)] = nil  return a < b",
    };
    for (const char* order : orders) {
        // The distinct count scans indices 1..2000, the same value as n. nil holes left by the
        // mutating order are skipped, and duplicates are counted once.
        const std::string code = std::string("math.randomseed(7) local t = {} for i = 1, ") + std::to_string(n) +
                                 " do t[i] = i end local calls = 0"
                                 " table.sort(t, function(a, b) calls = calls + 1 " +
                                 order +
                                 " end) local seen, distinct = {}, 0"
                                 " for i = 1, 2000 do local v = t[i] if v and not seen[v] then seen[v] = true "
                                 "distinct = distinct + 1 end end return calls, distinct";
        const std::string text = outcome(ours, code);
        const long long calls = std::stoll(text.substr(0, text.find('|')));
        EXPECT_LE(calls, most) << order;
        // Everything after the first bar must be the distinct count alone, "2000|".
        EXPECT_EQ(text.substr(text.find('|') + 1), std::to_string(n) + "|") << order;
    }
    // Too long for the stack: the values wait in a table of their own.
    EXPECT_EQ(outcome(ours, "local t = {} for i = 1, 6e5 do t[i] = (i * 7919) % 600011 end table.sort(t)"
                            " for i = 2, #t do if t[i - 1] > t[i] then return 'unsorted at ' .. i end end"
                            " return #t, t[1], t[6e5]"),
              "600000|1|600010|");
    // The order fails on the first comparison that involves 2. pcall then reports false, and the
    // table must still read 3, 1, 2.
    EXPECT_EQ(outcome(ours, "local t = {3, 1, 2} local ok = pcall(table.sort, t, function(a, b)"
                            " if a == 2 or b == 2 then undefinedFunction() end return a < b end) return ok, table.concat(t)"),
              "false|312|");
    // A yield from inside the order function cannot cross the sort. coroutine.wrap rethrows the
    // error, so pcall sees false with this exact message.
    EXPECT_EQ(outcome(ours, "local t = {3, 1, 2} local co = coroutine.wrap(function() table.sort(t, function(a, b)"
                            " coroutine.yield() return a < b end) end) return pcall(co)"),
              "false|attempt to yield across a C-call boundary|");
}

// The expected values trace the clamping. After setpause(0), the next call reports 200. 300 and
// 500 are then stored as asked. After -5, the next call again reports 200.
TEST_F(MeteredLibraryTest, KeepsTheCollectorsPaceWithinBounds)
{
    // A pause of 0 and a huge step multiplier would make every allocation a
    // full collection; the previous values are returned as the library does.
    EXPECT_EQ(outcome(ours, "return collectgarbage('setpause', 0), collectgarbage('setpause', 300),"
                            " collectgarbage('setpause', 500), collectgarbage('setpause', -5), collectgarbage('setpause', 300)"),
              "200|200|300|500|200|");
    // A multiplier of 2^30 is not kept: the following call reports 200. 150 and 100 are kept and
    // reported back by the call after each.
    EXPECT_EQ(outcome(ours, "return collectgarbage('setstepmul', 2^30), collectgarbage('setstepmul', 150),"
                            " collectgarbage('setstepmul', 100), collectgarbage('setstepmul', 300)"),
              "200|200|150|100|");
}

// Setup and the call are run in an endless loop, so only the budget's exhaustion ends it. The
// global rounds records how many calls finished first.
TEST_F(MeteredLibraryTest, ChargesTheWorkTheyDo)
{
    // Each call charges at least `least` units, so that a loop of them ends
    // with the call's budget after at most budget / least rounds, long before
    // the watchdog would end it.
    const struct
    {
        const char* what;
        const char* setUp;
        const char* call;
        // The least charge expected per call, in budget units. The bound on rounds is the budget
        // divided by this.
        long long least;
    } cases[] = {
        {"a conversion that writes 410 bytes", "", "string.format('%99.99f', 1e308)", 300},
        {"a format of 20 such conversions", "f = string.rep('%99.99f', 20)",
         "string.format(f, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, "
         "1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308)",
         20 * 300},
        {"a collection of a 2 MB heap", "heap = {} for i = 1, 2e4 do heap[i] = {i} end", "collectgarbage()",
         1500 * WorkPrices::collectedKilobyte},
        // A step asked to go through more than the heap is a collection.
        {"a step larger than a 2 MB heap", "heap = {} for i = 1, 2e4 do heap[i] = {i} end",
         "collectgarbage('step', 2^40)", 1500 * WorkPrices::collectedKilobyte},
        {"a step in generational mode",
         "heap = {} for i = 1, 2e4 do heap[i] = {i} end  collectgarbage('generational')",
         "collectgarbage('step')", 1500 * WorkPrices::collectedKilobyte},
    };
    for (const auto& c : cases) {
        // The loop has no exit of its own. rounds is a global, so its count survives the error
        // that stops the script.
        ScriptManager::inst().executeString(std::string(c.setUp) + "  rounds = 0  while true do " + c.call +
                                                "  rounds = rounds + 1 end",
                                            ours);
        lua_getglobal(ours, "rounds");
        const long long rounds = lua_tointeger(ours, -1);
        // Clears whatever the read and executeString left on the stack before the next case.
        lua_settop(ours, 0);
        // At least one round must finish, showing the setup did not already spend the budget and
        // the call itself runs.
        EXPECT_GT(rounds, 0) << c.what;
        // Integer division gives the ceiling. With least 300, a budget of 3,000,000 allows at most
        // 10,000 rounds.
        EXPECT_LE(rounds, ScriptBudget::instructionBudget / c.least) << c.what;
    }
}

} // namespace
