// The functions of Lua 5.1 that level scripts find in every state: what each
// gives, the errors it raises, and that the loops among them are charged.
#include <string>

#include <gtest/gtest.h>

#include "ScriptManager.h"

#include <lua.hpp>

namespace {

class Lua51FunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = ScriptManager::inst().createState();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override { ScriptManager::inst().closeState(state); }

    // The chunk's results joined by '|', or "error: " and its message.
    std::string outcome(const std::string& code)
    {
        std::string text;
        if (luaL_loadbufferx(state, code.data(), code.size(), "=case", "t") != LUA_OK ||
            lua_pcall(state, 0, LUA_MULTRET, 0) != LUA_OK) {
            text = std::string("error: ") + (lua_tostring(state, -1) ? lua_tostring(state, -1) : "(no text)");
        } else {
            for (int i = 1; i <= lua_gettop(state); ++i) {
                text += std::string(luaL_tolstring(state, i, nullptr)) + "|";
                lua_pop(state, 1);
            }
        }
        lua_settop(state, 0);
        return text;
    }

    lua_State* state = nullptr;
};

TEST_F(Lua51FunctionsTest, GiveWhatLua51Gives)
{
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        // table.foreach: every pair, until a call returns something.
        {"local seen = {} table.foreach({a = 1, b = 2, 3}, function(k, v) seen[#seen + 1] = tostring(k) .. '=' .. v end)"
         " table.sort(seen) return table.concat(seen, ',')",
         "1=3,a=1,b=2|"},
        {"return table.foreach({10, 20, 30}, function(k, v) if v == 20 then return k end end)", "2|"},
        {"return table.foreach({10, 20}, function(k, v) return false end)", "false|"},
        {"return table.foreach({}, print)", ""},
        {"return table.foreach({1}, 'x')", "error: case:1: bad argument #2 to 'foreach' (function expected, got string)"},
        {"return table.foreach(nil, print)", "error: case:1: bad argument #1 to 'foreach' (table expected, got nil)"},
        {"return table.foreach({1}, function() undefinedFunction() end)",
         "error: case:1: attempt to call global 'undefinedFunction' (a nil value)"},
        // table.foreachi: 1 to the raw length, in order.
        {"local s = '' table.foreachi({'a', 'b', 'c'}, function(i, v) s = s .. i .. v end) return s", "1a2b3c|"},
        {"return table.foreachi({5, 6, 7}, function(i, v) if v > 5 then return v * 10 end end)", "60|"},
        {"local n = 0 table.foreachi(setmetatable({1, 2}, {__len = function() return 10 end}),"
         " function() n = n + 1 end) return n",
         "2|"},
        {"local t = {1, 2, 3} local n = 0 table.foreachi(t, function(i) n = n + 1 t[#t + 1] = i end) return n, #t",
         "3|6|"},
        {"return table.foreachi({1}, nil)", "error: case:1: bad argument #2 to 'foreachi' (function expected, got nil)"},
        // table.getn and table.setn.
        {"return table.getn({1, 2, 3}), table.getn({})", "3|0|"},
        {"return table.setn({}, 3)", "error: case:1: 'setn' is obsolete"},
        {"return table.setn(3)", "error: case:1: bad argument #1 to 'setn' (table expected, got number)"},
        // table.maxn.
        {"return table.maxn({[3] = 1, [7.5] = 2, x = 3}), table.maxn({})", "7.5|0|"},
        // What the libraries keep of 5.1.
        {"return unpack({1, 2, 3})", "1|2|3|"},
        {"return loadstring('return 1 + 1')()", "2|"},
        {"return math.pow(2, 10), math.log10(1000), math.mod(7, 3), math.fmod(7, 3)", "1024|3|1|1|"},
        {"return math.ldexp(1, 4), math.frexp(8), math.floor(math.cosh(0))", "16|0.5|1|"},
        {"return string.gfind == string.gmatch, type(gcinfo()), type(module), type(getfenv), type(setfenv)",
         "true|number|function|function|function|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
}

TEST_F(Lua51FunctionsTest, ModuleWalksDottedNames)
{
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        // The missing tables on the way are made, those there are used.
        {"local function f() module('one.two.three') end f()"
         " return type(one), type(one.two), type(one.two.three), one.two.three._NAME",
         "table|table|table|one.two.three|"},
        {"existing = {kept = 1} local function f() module('existing.inner') end f()"
         " return existing.kept, existing.inner._PACKAGE",
         "1|existing.|"},
        // A part that holds something else ends the walk; what lies before
        // it stays as it was.
        {"a = {b = 5} local ok, e = pcall(function() module('a.b.c') end) return ok, e, a.b",
         "false|case:1: name conflict for module 'a.b.c'|5|"},
        {"x = {} local ok = pcall(function() module('x.y.z') end) return ok, type(x.y), type(x.y.z)",
         "true|table|table|"},
        // Fields are looked up raw: __index is never asked.
        {"proxy = setmetatable({}, {__index = function() return 7 end})"
         " local function f() module('proxy.part') end f() return type(rawget(proxy, 'part'))",
         "table|"},
        // Empty parts are names too.
        {"local function f() module('dots..end.') end f() return type(dots['']), type(dots[''].end_ or dots[''])",
         "table|table|"},
        {"local function f() module('') end f() return type(_G['']), _G['']._NAME, _G['']._PACKAGE", "table|||"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
}

TEST_F(Lua51FunctionsTest, PackageHasWhatModuleNeedsAndNoLoader)
{
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        // The 5.1 idiom of a module file, its name passed to the chunk.
        {"loadstring('module(..., package.seeall)  function hello() return type(print) end')('greeter')"
         " return greeter.hello(), package.loaded.greeter == greeter, greeter._NAME, rawget(greeter, "
         "'print')",
         "function|true|greeter|nil|"},
        {"local function f() module('twice', package.seeall) x = 1 end f() local first = twice f()"
         " return first == twice, twice.x, getmetatable(twice).__index == _G",
         "true|1|true|"},
        // A module that package.loaded holds already is taken from there.
        {"package.loaded.m = {x = 1} local function f() module('m') end f()"
         " return rawget(_G, 'm'), package.loaded.m._NAME, package.loaded.m.x",
         "nil|m|1|"},
        {"return package.loaded._G == _G, package.loaded.string == string, package.loaded.table == table,"
         " package.loaded.package == package, package.loaded.os == os",
         "true|true|true|true|true|"},
        // seeall keeps a metatable that is there.
        {"local t = setmetatable({}, {__call = function() return 'called' end}) package.seeall(t)"
         " return t(), t.tostring == tostring",
         "called|true|"},
        {"return package.seeall(5)",
         "error: case:1: bad argument #1 to 'seeall' (table expected, got number)"},
        // Nothing finds or loads a file or a native library.
        {"return require, package.path, package.cpath, package.loadlib, package.loaders, package.searchers,"
         " package.preload, package.searchpath",
         "nil|nil|nil|nil|nil|nil|nil|nil|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
}

TEST_F(Lua51FunctionsTest, TheirLoopsAreCharged)
{
    // Each round visits 10^4 values (with a function of one instruction, or
    // none), or walks a name of 10^4 parts: the visits themselves are
    // charged, at least `least` units a round, so the budget of one call ends
    // the loop after a bounded number of rounds (long before the watchdog
    // would).
    const struct
    {
        const char* call;
        long long least;
    } cases[] = {
        {"table.foreachi(t, nothing)", 10 * 10000},
        {"table.foreach(t, nothing)", 10 * 10000},
        {"table.maxn(t)", 5 * 10000},
        {"(function() module(name .. rounds) end)()", 10 * 10000},
    };
    for (const auto& c : cases) {
        ScriptManager::inst().executeString(std::string("t = {}  for i = 1, 1e4 do t[i] = i end  rounds = 0"
                                                        "  name = string.rep('m', 1e4, '.')  function nothing() end"
                                                        "  while true do ") +
                                                c.call + "  rounds = rounds + 1 end",
                                            state);
        lua_getglobal(state, "rounds");
        const long long rounds = lua_tointeger(state, -1);
        lua_settop(state, 0);
        EXPECT_GT(rounds, 0) << c.call;
        EXPECT_LE(rounds, ScriptBudget::instructionBudget / c.least) << c.call;
    }
}

} // namespace
