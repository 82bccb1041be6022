// The library functions that charge their work behave as the stock
// library's: the same results, the same errors with the same messages.
#include <string>

#include <gtest/gtest.h>

#include "ScriptManager.h"

#include <lua.hpp>

namespace {

// Runs the chunk in a protected call; its results, or its error, as text.
std::string outcome(lua_State* state, const std::string& code)
{
    const int top = lua_gettop(state);
    std::string text;
    if (luaL_loadbufferx(state, code.data(), code.size(), "=case", "t") != LUA_OK ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != LUA_OK) {
        text = std::string("error: ") + (lua_tostring(state, -1) ? lua_tostring(state, -1) : "(no text)");
    } else {
        for (int i = top + 1; i <= lua_gettop(state); ++i) {
            text += std::string(luaL_tolstring(state, i, nullptr)) + "|";
            lua_pop(state, 1);
        }
    }
    lua_settop(state, top);
    return text;
}

class MeteredLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stock = luaL_newstate();
        luaL_openlibs(stock);
        ours = ScriptManager::inst().createState();
        ASSERT_NE(ours, nullptr);
    }
    void TearDown() override
    {
        ScriptManager::inst().closeState(ours);
        lua_close(stock);
    }

    lua_State* stock = nullptr;
    lua_State* ours = nullptr;
};

TEST_F(MeteredLibraryTest, BehavesAsTheStockLibrary)
{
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
    for (const char* code : cases)
        EXPECT_EQ(outcome(ours, code), outcome(stock, code)) << code;
}

} // namespace
