// Finalizers that scripts give their objects: a table's or a proxy's "__gc"
// and a class's or an instance's "__finalize". Lua's collector would run
// them with the debug hooks off, where no budget stops them; they run later,
// at the end of the program's call into the state (or in the collection a
// script asks for), on that call's budget, and when the level unloads, all
// of them on one tick's budget.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "LevelTesting.h"
#include "ScriptApi.h"
#include "ScriptManager.h"

#include <lua.hpp>

namespace {

using test::ConsoleLevelTest;
using test::luaTrue;
using test::runLua;

const char* const tickStopped = "bis zum n\xE4"
                                "chsten Takt angehalten";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each way a script has to get endless code run as a finalizer, made by
// make(): the code that makes one object with it, which the script may
// keep or drop.
const struct Route
{
    const char* what;
    const char* setup;
    const char* make;
} routes[] = {
    {"a script class's __finalize",
     "class 'Hog'  function Hog:__init() end  function Hog:__finalize() while true do end end",
     "Hog()"},
    {"a __finalize set on an instance", "class 'Plain'  function Plain:__init() end",
     "(function() local p = Plain()  p.__finalize = function() while true do end end  return p end)()"},
    {"a __finalize set on a bound class", "Vec2r.__finalize = function() while true do end end",
     "Vec2r(1, 2)"},
    {"a __finalize of a script class's own, beside its base's",
     "class 'Base'  function Base:__init() end  function Base:__finalize() end\n"
     "class 'Derived' (Base)  function Derived:__init() Base.__init(self) end\n"
     "function Derived:__finalize() while true do end end",
     "Derived()"},
    {"a __gc put in after setmetatable", "",
     "(function() local mt = {__gc = function() end}  local t = setmetatable({}, mt)\n"
     "  mt.__gc = function() while true do end end  return t end)()"},
    {"pcall as __gc, with a looping __call", "",
     "setmetatable({}, {__gc = pcall, __call = function() while true do end end})"},
    {"tostring as __gc, with a looping __tostring", "",
     "setmetatable({}, {__gc = tostring, __tostring = function() while true do end end})"},
    {"a proxy's __gc put in later", "",
     "(function() local p = newproxy(true)  getmetatable(p).__gc = function() while true do end end\n"
     "  return p end)()"},
    {"a finalizer that catches the budget's error", "",
     "setmetatable({}, {__gc = function() while true do pcall(function() while true do end end) end end})"},
};

class ScriptFinalizersTest : public ConsoleLevelTest
{
protected:
    lua_State* state() const { return level->getScriptState(); }

    // A level of no objects, and a console of its own: the output keeps
    // only its latest lines.
    void loadEmpty()
    {
        level.reset();
        freshConsole();
        loadText("<Level name=\"Finalizers\"><Objects/></Level>");
    }

    void freshConsole()
    {
        ScriptManager::inst().setConsole(nullptr);
        console.reset();
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
    }

    // A level whose script sets the route up and keeps a timer that counts
    // the ticks it runs in.
    void loadRoute(const Route& route)
    {
        loadEmpty();
        runLua(*level, std::string(route.setup) + "\n"
                                                  "ticks = 0\n"
                                                  "level:addTimerCallback(function() ticks = ticks + 1  return true end, 0)");
        ASSERT_EQ(console->getOutput().find("ERROR"), std::string::npos) << console->getOutput();
    }

    std::string said(std::size_t from) const { return console->getOutput().substr(from); }
};

// In a tick: the collector finds the object while the script allocates (or
// when it asks for a collection); the finalizer spends the tick's budget,
// the tick ends with the budget's one line, and the next tick runs.
TEST_F(ScriptFinalizersTest, AHostileFinalizerEndsItsTick)
{
    for (const Route& route : routes) {
        for (const char* collection : {"collectgarbage()", "for i = 1, 200000 do local t = {i} end"}) {
            SCOPED_TRACE(std::string(route.what) + ", " + collection);
            loadRoute(route);
            runLua(*level, std::string("level:addTimerCallback(function() ") + route.make + "  " + collection +
                               "  return false end, 0)");
            const std::size_t before = console->getOutput().size();
            tick();
            const std::string output = said(before);
            EXPECT_EQ(occurrences(output, tickStopped), 1u) << output;
            tick(2);
            EXPECT_TRUE(luaTrue(*level, "ticks >= 2"));
        }
    }
}

// Kept in a global, the object is finalized when the level unloads: on one
// tick's budget, with its one line.
TEST_F(ScriptFinalizersTest, AHostileFinalizerEndsTheUnload)
{
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        loadRoute(route);
        runLua(*level, std::string("kept = ") + route.make + "\n"
                                                          "for i = 1, 31 do kept = {kept, " + route.make + "} end");
        tick();
        freshConsole();
        level.reset();
        const std::size_t before = 0;
        const std::string output = said(before);
        EXPECT_EQ(occurrences(output, tickStopped), 1u) << output;
    }
}

// Garbage with 32 looping finalizers, found by a collection outside any
// script call (the program's own pushes, setting an object's global): they
// are run by the program's next call into the state, on the tick's budget,
// and the first of them spends it.
TEST_F(ScriptFinalizersTest, FinalizersFoundBetweenCallsShareTheTicksBudget)
{
    loadEmpty();
    runLua(*level, "for i = 1, 32 do setmetatable({}, {__gc = function() while true do end end}) end");
    tick();
    ScriptManager::inst().beginTick(state());
    const std::size_t before = console->getOutput().size();
    lua_gc(state(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(said(before), "") << "no script code runs in the collection";
    ScriptApi::clearGlobal(state(), "nobody");
    EXPECT_EQ(occurrences(said(before), tickStopped), 1u) << said(before);

    // The rest wait; each later tick runs what its budget allows.
    for (int i = 0; i < 40; ++i)
        tick();
    const std::string output = said(before);
    EXPECT_LE(occurrences(output, tickStopped), 33u);
    EXPECT_EQ(output.find("LUA ERROR"), std::string::npos) << output;
}

// Ordinary finalizers run as Lua 5.2 and 5.1 scripts expect them to, once,
// only later than the collector finds them.
TEST_F(ScriptFinalizersTest, OrdinaryFinalizersStillRun)
{
    const struct
    {
        const char* what;
        const char* code;
        const char* printed;
    } cases[] = {
        {"a table's", "setmetatable({}, {__gc = function(t) print('table', type(t)) end})  collectgarbage()",
         "table\ttable"},
        {"a proxy's, put in after newproxy",
         "local p = newproxy(true)  getmetatable(p).__gc = function(q) print('proxy', type(q)) end\n"
         "p = nil  collectgarbage()",
         "proxy\tuserdata"},
        {"a shared proxy metatable's",
         "local p = newproxy(true)  getmetatable(p).__gc = function() print('proxy') end\n"
         "local q = newproxy(p)  p, q = nil, nil  collectgarbage()",
         "proxy\nproxy"},
        {"a script class's __finalize",
         "class 'Thing'  function Thing:__init(n) self.n = n end\n"
         "function Thing:__finalize() print('thing', self.n) end  Thing(7)  collectgarbage()",
         "thing\t7"},
        {"a derived class's, which luabind finds first",
         "class 'A'  function A:__init() end  function A:__finalize() print('A') end\n"
         "class 'B' (A)  function B:__init() A.__init(self) end  function B:__finalize() print('B') end\n"
         "B()  collectgarbage()",
         "B"},
        {"one that raises", "setmetatable({}, {__gc = function() error2() end})  collectgarbage()  print('on')",
         "on"},
        {"in a table that is collected again after its finalizer kept it",
         "setmetatable({}, {__gc = function(t) print('once')  again = t end})  collectgarbage()\n"
         "again = nil  collectgarbage()  print('done')",
         "once\ndone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loadEmpty();
        const std::size_t before = console->getOutput().size();
        runLua(*level, c.code);
        // Colours are bytes of their own; what is left is the text.
        std::string plain;
        for (std::size_t i = 0; i < said(before).size(); ++i) {
            const unsigned char ch = static_cast<unsigned char>(said(before)[i]);
            if (ch == 0xFF) {
                i += 4;
                continue;
            }
            if (ch != 0xFE) plain += static_cast<char>(ch);
        }
        EXPECT_NE(plain.find(c.printed), std::string::npos) << plain;
    }

    // A __gc put into a table's metatable only after setmetatable is not
    // the table's finalizer (Lua 5.2).
    loadEmpty();
    const std::size_t before = console->getOutput().size();
    runLua(*level, "local mt = {}  setmetatable({}, mt)  mt.__gc = function() print('late') end  collectgarbage()");
    EXPECT_EQ(said(before).find("late"), std::string::npos);
}

// An instance that its __finalize keeps is destroyed all the same; the
// script that holds it reaches nothing that is gone.
TEST_F(ScriptFinalizersTest, AnInstanceKeptByItsFinalizerIsGoneSafely)
{
    loadEmpty();
    runLua(*level, "class 'Thing'  function Thing:__init() self.n = 3 end  function Thing:get() return self.n end\n"
                   "function Thing:__finalize() kept = self end\n"
                   "class 'Hold' (Vec2r)  function Hold:__init() Vec2r.__init(self, 1, 2) end\n"
                   "function Hold:__finalize() held = self end\n"
                   "Thing()  Hold()  collectgarbage()");
    EXPECT_TRUE(luaTrue(*level, "kept ~= nil and held ~= nil"));
    EXPECT_TRUE(luaTrue(*level, "not pcall(function() return kept:get() end)"));
    EXPECT_TRUE(luaTrue(*level, "not pcall(function() return held.x + held.y end)"));
    EXPECT_TRUE(luaTrue(*level, "not pcall(function() kept.n = 1 end)"));
    EXPECT_TRUE(luaTrue(*level, "type(tostring(kept)) == 'string' and type(tostring(held)) == 'string'"));
}

} // namespace
