/*
 * These tests drive the process-wide script runtime through a level state of its own. Each test
 * also gets a fresh console, a test watchdog clock and a sleep handler that records parked threads
 * rather than scheduling them. Output is compared byte for byte with the pieces that framed builds
 * from a colour and a text. The tests cover the library sandbox, the refusal of binary chunks,
 * error reporting, the Lua 5.1 functions, runThread and sleep, protected calls of hooks that game
 * code anchors, per-call and per-tick budgets, finalizers, the memory ceiling and operators on
 * bound objects. TearDown undoes each context push and closes the state.
 */
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "ScriptApi.h"
#include "ScriptManager.h"
#include "TestSupport.h"
#include "WatchdogClock.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>
#include <luabind/function.hpp>
#include <luabind/object.hpp>
#include <luabind/scope.hpp>

#ifdef __SANITIZE_ADDRESS__
// luabind raises an operator's error with a class name still held in a
// std::string that Lua's long jump never frees (tools/lsan.supp names it).
// The leak report can name luabind only from whole stacks: libstdc++ keeps
// no frame pointers.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {

// Each console piece is 0xFF, the four colour components each scaled from 0..1 to a byte, the
// text, then 0xFE. For example, a component of 1.0 gives 255 and 0.5 gives 127 after truncation.
std::string framed(const std::string& text, const Vec<4, float>& colour)
{
    std::string piece = "\xFF";
    for (int i = 0; i < 4; ++i)
        piece += static_cast<char>(static_cast<unsigned char>(colour[i] * 255.0f));
    return piece + text + "\xFE";
}

std::string white(const std::string& text)
{
    return framed(text, ScriptManager::scriptWhite);
}
std::string error(const std::string& text)
{
    return framed(text, ScriptManager::errorColour);
}

// The line printed once a single call has used up its own budget; tickSpent below is the line for
// a tick's shared budget.
const std::string budgetSpent = error("SCRIPT ERROR: Skript wegen zu langer Laufzeit abgebrochen!\n");

// What game code does with a function a script hands it: keep it for later.
luabind::object keptHook;
void keepHook(const luabind::object& function)
{
    // anchor ties the function to the state that lasts. The hook stays callable after the thread
    // that handed it over has ended and been collected.
    keptHook = ScriptManager::anchor(function);
}
void callKeptHook()
{
    // Reached from Lua through callKept, so this protected call is nested inside a running chunk.
    // It must not give the chunk a fresh count.
    ScriptManager::inst().callProtected(keptHook);
}

// Leaves no room on the calling stack, as a script deep inside its own calls
// can, then calls the kept hook with ten arguments.
int callKeptHookOnAFullStack(lua_State* state)
{
    // The filler takes up the stack, so callProtected has to make room for the hook and its ten
    // arguments by itself.
    const int filler = 100000;
    lua_checkstack(state, filler);
    for (int i = 0; i < filler; ++i)
        lua_pushinteger(state, i);
    // The pusher pushes 1 to 10 and returns their count. The kept hook sums them: 1 + 2 + ... + 10
    // = 55.
    ScriptManager::inst().callProtected(keptHook, [](lua_State* hookState) {
        for (int i = 1; i <= 10; ++i)
            lua_pushinteger(hookState, i);
        return 10;
    });
    // No results; the filler values are dropped when the C function returns.
    return 0;
}

// A chunk that runs until its budget is spent.
struct BudgetCase
{
    // Names the case in failure messages.
    const char* where;
    // The chunk that expectOutOfBudget runs.
    const char* code;
};

// The runtime is one per process; every test gets a fresh console and its
// own level state, and leaves the runtime as it found it.
class ScriptManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without its window the engine has no video and no fonts to give.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        ASSERT_EQ(engine.getError(), 0) << "the engine did not start: no window";
        // The context gets the engine and its logger; its other parts are null.
        context = std::make_unique<GameContext>(&engine, &engine.getLogger(), nullptr, nullptr, nullptr);
        console = std::make_unique<Console>(*context);
        scripts.setConsole(console.get());
        // A fresh state with the runtime's libraries. In this fixture "level" is that state, not a
        // Level object.
        level = scripts.createState();
        // The state's global "level" makes it a level's, as runThread and
        // sleep ask; a level whose file is missing is enough for that.
        owner = std::make_unique<Level>(context.get(), "no such file.level", true);
        // From here on the state counts as a level's for runThread and sleep.
        ScriptApi::setLevelGlobal(level, owner.get());
        // The test clock is the watchdog's time source in this state, so scripts are stopped by
        // the instruction count unless a test spends time on the clock.
        test::WatchdogClock::registerIn(level);
        // Parked threads wait in sleepers; the tests wake them with resumeThread.
        scripts.setSleepHandler(
            level, [this](lua_State* thread, float seconds) { sleepers.emplace_back(thread, seconds); });
        // Output from the set-up is not part of printed().
        mark();
    }

    void TearDown() override
    {
        // SetUp may have skipped before making the state.
        if (!level) return;
        // keptHook is a global that refers into this state, so it is emptied before the state is
        // closed.
        keptHook = luabind::object();
        // Pops exactly the contexts this test pushed, so the shared context stack is as SetUp
        // found it.
        for (; pushed > 0; --pushed)
            scripts.popContext();
        // Closing runs the remaining finalizers, which may print, so the console is detached only
        // afterwards. The state is also closed before the Level its global refers to is destroyed.
        scripts.closeState(level);
        owner.reset();
        scripts.setConsole(nullptr);
    }

    // Output printed since the last mark (tests stay below the console's
    // thirty lines, so nothing scrolls away in between).
    std::string printed() const { return console->getOutput().substr(marked); }
    void mark() { marked = console->getOutput().size(); }

    // Runs code in the fixture's state; executeString without a state runs in the current context
    // instead.
    void run(const std::string& code) { scripts.executeString(code, level); }

    void pushContext(lua_State* state)
    {
        // Every push is counted in pushed so that TearDown can undo it.
        scripts.pushContext(state);
        ++pushed;
    }

    // The game-side functions that store and call a script's function.
    void bindKeepHook()
    {
        // keep and callKept are bound into this state only. The full-stack caller is registered as
        // a raw C function.
        luabind::module(level)[luabind::def("keep", &keepHook), luabind::def("callKept", &callKeptHook)];
        lua_register(level, "callKeptOnAFullStack", callKeptHookOnAFullStack);
    }

    // One error line from where the chunk was stopped, then the budget's.
    static std::string budgetReason()
    {
        // The tail of the stopping error line after the chunk's name: the line number and the
        // reason, the 0xFE that closes that line, then the whole budgetSpent line.
        return ":1: Rechenzeit \xFC"
               "berschritten\n\xFE" +
               budgetSpent;
    }
    // Runs a chunk and checks that the output is one stopped call. It must start with an
    // error-framed "LUA ERROR: [string \"", end with the reason and the budget line, and contain
    // no second LUA ERROR and no "not reached". The stack must be empty afterwards.
    void expectOutOfBudget(const BudgetCase& c)
    {
        const std::string stopped = error("LUA ERROR: [string \"");
        const std::string reason = budgetReason();
        mark();
        run(c.code);
        const std::string output = printed();
        // Both sides drop their last byte: stopped ends with the 0xFE that closes its piece, while
        // the real line goes on with the chunk's name.
        EXPECT_EQ(output.substr(0, stopped.size() - 1), stopped.substr(0, stopped.size() - 1)) << c.where;
        ASSERT_GE(output.size(), reason.size()) << c.where;
        EXPECT_EQ(output.substr(output.size() - reason.size()), reason) << c.where;
        // The search starts past the first prefix, so only a second error line is found.
        EXPECT_EQ(output.find("LUA ERROR", stopped.size()), std::string::npos) << c.where;
        EXPECT_EQ(output.find("not reached"), std::string::npos) << c.where;
        EXPECT_EQ(lua_gettop(level), 0) << c.where;
    }

    luabind::object global(const char* name)
    {
        lua_getglobal(level, name);
        luabind::object value(luabind::from_stack(level, -1));
        lua_pop(level, 1);
        return value;
    }

    lua_State* globalThread(const char* name)
    {
        lua_getglobal(level, name);
        // lua_tothread gives null when the global is no thread.
        lua_State* const thread = lua_tothread(level, -1);
        lua_pop(level, 1);
        return thread;
    }

    // Only the count stops a script, unless the test moves the clock on.
    test::WatchdogClock clock;
    Engine engine;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Console> console;
    std::unique_ptr<Level> owner;
    ScriptManager& scripts = ScriptManager::inst();
    lua_State* level = nullptr;
    // Each thread and seconds that the sleep handler received, in order.
    std::vector<std::pair<lua_State*, float>> sleepers;
    std::string::size_type marked = 0;
    int pushed = 0;
};

} // namespace

TEST_F(ScriptManagerTest, StatesGetOnlyTheSafeLibraries)
{
    // Every argument, separator and newline is a piece of its own, so each line is six nil pieces
    // with five tab pieces between them and a newline piece.
    run("print(io, dofile, loadfile, require, package.loadlib, debug)"
        "print(os.execute, os.remove, os.rename, os.exit, os.getenv, os.tmpname)");
    EXPECT_EQ(printed(), white("nil") + white("\t") + white("nil") + white("\t") + white("nil") +
                             white("\t") + white("nil") + white("\t") + white("nil") + white("\t") +
                             white("nil") + white("\n") + white("nil") +
                             white("\t") + white("nil") + white("\t") + white("nil") + white("\t") +
                             white("nil") + white("\t") + white("nil") + white("\t") + white("nil") +
                             white("\n"));

    mark();
    run("print(type(string.format), type(table.concat), type(math.floor), type(coroutine.wrap),"
        "      type(os.clock), type(os.time), type(os.date), type(pcall), type(setmetatable))");
    // The libraries that stay must still be there.
    EXPECT_EQ(printed(), white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\n"));
}

TEST_F(ScriptManagerTest, BinaryChunksAreRefusedEverywhere)
{
    // string.dump still works, but no loader runs its result: load, load with mode "b" and
    // loadstring all return nil. Text chunks still load, even with an environment of their own.
    run("local binary = string.dump(function() return 1 end)"
        "print(load(binary) == nil, load(binary, 'x', 'b') == nil, loadstring(binary) == nil)"
        "print(load('return 2 + x', 'text', 't', {x = 3})(), loadstring('return 5')())");
    EXPECT_EQ(printed(), white("true") + white("\t") + white("true") + white("\t") + white("true") +
                             white("\n") + white("5") + white("\t") + white("5") + white("\n"));

    // Text chunks load under the modes that Lua's load takes; no mode lets a
    // precompiled one through, whole or read in pieces.
    mark();
    // pieces turns its arguments into a reader that load calls, one argument per call and then
    // nil. The binary is also given split after three bytes, so it must be refused when it comes
    // in parts. A reader that returns a table, or one that raises, must fail with an error
    // message.
    run(R"lua(
local failed = {}
local function check(condition, what) if not condition then failed[#failed + 1] = what end end
local binary = string.dump(function() return 1 end)
local function pieces(...) local list, i = {...}, 0 return function() i = i + 1 return list[i] end end
local function refusal(...) return select(2, load(...)) end
check(refusal("return 1", "=x", "b") == "attempt to load a text chunk (mode is 'b')", "text under b")
check(refusal(pieces("return 1"), "=x", "b") == "attempt to load a text chunk (mode is 'b')", "read under b")
check(refusal("return 1", "=x", "") == "attempt to load a text chunk (mode is '')", "text under no mode")
check(load("return 1", "=x", "t")() == 1 and load("return 1", "=x", "tb")() == 1, "text under t")
check(load(pieces("return ", 1))() == 1 and load(pieces("", "error()"))() == nil, "a chunk in pieces")
for _, mode in ipairs({"b", "bt", "t"}) do
    check(load(binary, "=x", mode) == nil and load(pieces(binary), "=x", mode) == nil and
          load(pieces(binary:sub(1, 3), binary:sub(4)), "=x", mode) == nil, "binary under " .. mode)
end
check(refusal(pieces(binary)):find("binary chunk", 1, true) ~= nil, "the refusal says why")
check(refusal(pieces(1, binary)):find("binary chunk", 1, true) == nil, "only the first piece tells")
check(refusal(pieces({})) ~= nil and refusal(function() local none = nil return none.x end):find("index") ~= nil,
      "a reader that fails")
print(#failed == 0 and "modes" or table.concat(failed, "; "))
)lua");
    EXPECT_EQ(printed(), white("modes") + white("\n"));

    // The dump is returned as the chunk's result and stays on the stack (see
    // ChunkResultsStayOnTheStackForLuainfo). lua_tolstring reads it with its length, so zero bytes
    // inside it survive.
    run("return string.dump(function() print('ran') end)");
    size_t length = 0;
    const char* bytes = lua_tolstring(level, -1, &length);
    ASSERT_NE(bytes, nullptr);
    const std::string binary(bytes, length);
    lua_settop(level, 0);
    mark();
    // The dumped bytes are passed as source code: they must be refused, and the function inside
    // must not run.
    run(binary);
    EXPECT_EQ(printed().find("ran"), std::string::npos);
    EXPECT_NE(printed().find("binary chunk"), std::string::npos) << printed();
    const std::string prefix = error("LUA ERROR: ");
    // The last byte is left out of the comparison because the error line goes on past the prefix.
    EXPECT_EQ(printed().substr(0, prefix.size() - 1), prefix.substr(0, prefix.size() - 1));
}

TEST_F(ScriptManagerTest, LuabindWorksWithoutTheRemovedLibraries)
{
    // class is luabind's, and it must set itself up and construct without the removed libraries.
    run("print(type(class))");
    EXPECT_EQ(printed(), white("function") + white("\n"));
    mark();
    run("class 'Thing'  function Thing:__init(n) self.n = n end  print(Thing(7).n)");
    EXPECT_EQ(printed(), white("7") + white("\n"));
}

TEST_F(ScriptManagerTest, ErrorsBecomeColouredConsoleLines)
{
    struct Case
    {
        const char* code;
        std::string output;
    };
    // With several arguments, error reports the strings and numbers joined by tabs, leaves the
    // table out and lets the chunk go on ("after"). _ALERT and _ERRORMESSAGE each print an error
    // line. sleep outside a level is reported, and the chunk goes on.
    const Case cases[] = {
        {"x = = 1", error("LUA ERROR: [string \"x = = 1\"]:1: unexpected symbol near '='\n")},
        {"local t = nil; t.x = 1",
         error(
             "LUA ERROR: [string \"local t = nil; t.x = 1\"]:1: attempt to index local 't' (a nil value)\n")},
        {"error('a', 1, {}, 'b') print('after')",
         error("LUA ERROR: a\t1\tb\n") + white("after") + white("\n")},
        {"_ALERT('alert') _ERRORMESSAGE('message')",
         error("LUA ERROR: alert\n") + error("LUA ERROR: message\n")},
        {"tostring = function() return {} end print(1)",
         error("LUA ERROR: [string \"tostring = function() return {} end print(1)\"]:1: "
               "'tostring' must return a string to 'print'\n")},
        {"runThread(function() end)", error("SCRIPT ERROR: runThread kann nur innerhalb eines Levels "
                                            "aufgerufen werden!\n")},
        {"sleep(1) print('on')",
         error("SCRIPT ERROR: sleep kann nur innerhalb eines Levels aufgerufen werden!\n") + white("on") +
             white("\n")},
    };
    for (const Case& c : cases) {
        // A new state without the level global for each case, so runThread and sleep are refused
        // and nothing carries over between cases.
        lua_State* const outside = scripts.createState(); // a state without a level
        mark();
        scripts.executeString(c.code, outside);
        EXPECT_EQ(printed(), c.output) << c.code;
        // Every kind of error leaves the stack empty.
        EXPECT_EQ(lua_gettop(outside), 0) << c.code;
        scripts.closeState(outside);
    }
}

TEST_F(ScriptManagerTest, PrintSeparatesItsArgumentsWithTabs)
{
    run("print()");
    // With no arguments print writes only the newline piece.
    EXPECT_EQ(printed(), white("\n"));
    mark();
    run("print(1, nil, 'a')");
    EXPECT_EQ(printed(), white("1") + white("\t") + white("nil") + white("\t") + white("a") + white("\n"));
}

// print takes what a __tostring returns, and nothing but a string will do.
TEST_F(ScriptManagerTest, PrintRefusesATostringThatGivesNoString)
{
    const std::string refused = "'tostring' must return a string to 'print'";
    struct Case
    {
        const char* what;
        const char* code;
        // Null means the refusal must be printed instead of any value.
        const char* shown; // null: refused
    };
    const Case cases[] = {
        {"a __tostring that returns a number", "print(setmetatable({}, {__tostring = function() return 5 end}))",
         nullptr},
        {"a __tostring that returns nil", "print(setmetatable({}, {__tostring = function() end}))", nullptr},
        {"a __tostring that returns a table", "print(setmetatable({}, {__tostring = function() return {} end}))",
         nullptr},
        {"a __tostring that returns true", "print(setmetatable({}, {__tostring = function() return true end}))",
         nullptr},
        {"a __tostring that returns a string",
         "print(setmetatable({}, {__tostring = function() return 'shown' end}))", "shown"},
        {"a tostring of the script's own that returns a number", "tostring = function() return 7 end  print('a')",
         nullptr},
        {"a tostring of the script's own", "tostring = function() return 'own' end  print(1)", "own"},
        {"a number", "print(2.5)", "2.5"},
    };
    for (const Case& c : cases) {
        // A new state per case, so a script's own tostring does not reach the next case. It is
        // closed before the output is read.
        lua_State* const state = scripts.createState();
        mark();
        scripts.executeString(c.code, state);
        scripts.closeState(state);
        if (c.shown) {
            EXPECT_EQ(printed(), white(c.shown) + white("\n")) << c.what;
        } else {
            EXPECT_NE(printed().find(refused), std::string::npos) << c.what << ": " << printed();
            // An empty white piece would mean print wrote something for a value it refused.
            EXPECT_EQ(printed().find(white("")), std::string::npos) << c.what << ": nothing is printed";
        }
    }
}

// A script written for Lua 5.1 finds the functions that 5.2 dropped, with
// their 5.1 meaning.
TEST_F(ScriptManagerTest, TheFunctionsOfLua51AreThere)
{
    // table.getn reads the raw length and asks no __len, so the table whose __len gives 9 counts
    // 0. math.mod truncates toward zero: -7 mod 3 is -1, and 5.5 mod 2 is 1.5. gfind is gmatch
    // itself, and gcinfo is within 64 of collectgarbage('count'). For getfenv and setfenv, level 1
    // is the calling function and level 2 its caller. module builds dotted names through tables,
    // fails over a global that is no table, runs its options in order and keeps an existing _NAME.
    run(R"lua(
local failed = {}
local function check(condition, what) if not condition then failed[#failed + 1] = what end end

local t = {10, 20, 30}
check(table.getn(t) == 3, "table.getn")
check(table.getn(setmetatable({}, {__len = function() return 9 end})) == 0, "table.getn asks no __len")
check(not pcall(table.getn, "abc"), "table.getn of a string")
check(math.mod(7, 3) == 1 and math.mod(-7, 3) == -1 and math.mod(5.5, 2) == 1.5, "math.mod")
local words = {}
for word in string.gfind("eins zwei drei", "%a+") do words[table.getn(words) + 1] = word end
check(table.concat(words, ",") == "eins,zwei,drei", "string.gfind")
local pairsFound = {}
for key, value in string.gfind("a=1, b=2", "(%w+)=(%w+)") do pairsFound[#pairsFound + 1] = key .. value end
check(table.concat(pairsFound, " ") == "a1 b2", "string.gfind with captures")
check(string.gfind == string.gmatch, "string.gfind is gmatch")
check(type(gcinfo()) == "number" and gcinfo() > 0 and math.abs(gcinfo() - collectgarbage("count")) < 64,
      "gcinfo")

-- Environments.
local function reader() return answer end
local env = {answer = 42}
check(setfenv(reader, env) == reader, "setfenv returns the function")
check(reader() == 42 and getfenv(reader) == env, "setfenv on a function")
check(answer == nil and getfenv(1) == _G, "the chunk keeps its environment")
check(getfenv() == _G and getfenv(0) == _G and getfenv(print) == _G, "getfenv of levels and C functions")
local function pure(n) return n + 1 end
local pureEnv = {}
check(getfenv(pure) == _G and setfenv(pure, pureEnv) == pure and pure(1) == 2 and getfenv(pure) == pureEnv,
      "a function without globals")
local function own() setfenv(1, {x = "own"}) return x end
check(own() == "own" and x == nil, "setfenv of the calling function")
local function caller() local e = getfenv(2) return e end
local callerEnv = {caller = caller}
local function wrapped() local e = caller() return e end
setfenv(wrapped, callerEnv)
check(wrapped() == callerEnv, "getfenv of level 2")
local co = coroutine.create(function() return value end)
local function refused(f, text) local ok, message = pcall(f) return not ok and message:find(text, 1, true) ~= nil end
check(refused(function() getfenv(co) end, "bad argument #1 to 'getfenv' (number expected, got thread)") and
      refused(function() setfenv(co, {}) end, "bad argument #1 to 'setfenv' (number expected, got thread)"),
      "a thread")
check(refused(function() setfenv(nil, {}) end, "bad argument #1 to 'setfenv' (number expected, got nil)"),
      "setfenv of nil")
check(not pcall(setfenv, print, {}) and not pcall(setfenv, 0, {}), "setfenv refuses C functions and level 0")
check(not pcall(setfenv, reader, 5) and not pcall(setfenv, reader), "setfenv needs a table")
check(not pcall(getfenv, 100) and not pcall(getfenv, -1) and not pcall(getfenv, {}), "getfenv of no function")

-- Modules.
local function defineTools() module("brim.tools")  function twice(n) return 2 * n end end
defineTools()
check(brim.tools.twice(4) == 8 and twice == nil, "module")
check(brim.tools._NAME == "brim.tools" and brim.tools._PACKAGE == "brim." and brim.tools._M == brim.tools,
      "module fields")
local function seeAll(m) setmetatable(m, {__index = _G}) end
local function defineGreeter() module("greeter", seeAll)  function hello() return string.upper("hi") end end
defineGreeter()
check(greeter.hello() == "HI" and greeter._PACKAGE == "", "module with an option")
local function extendGreeter() module("greeter")  function bye() return "bye" end end
extendGreeter()
check(greeter.hello ~= nil and greeter.bye() == "bye", "module again")
taken = 5
check(not pcall(function() module("taken") end) and taken == 5, "module over a global that is no table")
check(not pcall(module, "fromC") and type(fromC) == "table", "module from a C function, made first")
-- A function that calls module looks up its globals in the module from then
-- on; the ones below call it again.
local module = module
local function defineMore() module("brim.more.deep") end
brim.keep = 1
defineMore()
check(brim.more.deep._PACKAGE == "brim.more." and brim.keep == 1 and brim.tools.twice(1) == 2,
      "module through tables that are there")
check(not pcall(function() module("taken.inner") end) and taken == 5, "a part of the name is no table")
check(not pcall(function() module("brim.tools.twice.x") end), "a part of the name is a function")
local function openKept() module("kept") return _M end
local kept1 = openKept()
kept = nil
check(openKept() == kept1 and kept == nil, "module finds the modules it made before the globals")
preset = {_NAME = "mine"}
local function openPreset() module("preset") end
openPreset()
check(preset._NAME == "mine" and preset._M == nil and preset._PACKAGE == nil, "a module with a name keeps it")
local order = {}
local function openOrdered()
    module("ordered", function(m) order[#order + 1] = m end, function(m) order[#order + 1] = m._NAME end)
end
openOrdered()
check(order[1] == ordered and order[2] == "ordered", "the options in their order, given the module")
check(not pcall(module) and not pcall(function() module({}) end), "module needs a name")

-- Proxies.
local p = newproxy(true)
check(type(p) == "userdata" and type(getmetatable(p)) == "table", "newproxy(true)")
getmetatable(p).__index = function(_, key) return key .. "!" end
local q = newproxy(p)
check(p.hey == "hey!" and getmetatable(q) == getmetatable(p) and q.ho == "ho!", "newproxy of a proxy")
check(getmetatable(newproxy()) == nil and getmetatable(newproxy(false)) == nil, "newproxy without metatable")
check(not pcall(newproxy, {}) and not pcall(newproxy, 5) and not pcall(newproxy, newproxy()) and
      not pcall(newproxy, Vec2r(1, 2)), "newproxy of no proxy")

print(#failed == 0 and "all there" or table.concat(failed, "; "))
)lua");
    EXPECT_EQ(printed(), white("all there") + white("\n"));
}

// The 5.1 functions hand out nothing that the state does not have already,
// and change the environment of Lua functions only.
TEST_F(ScriptManagerTest, TheFunctionsOfLua51StayInsideTheSandbox)
{
    // Every function in _G and the listed libraries must report _G as its environment and refuse
    // setfenv. So must every stack level that getfenv reaches, and a bound function. Threads are
    // refused by both, and the removed library entries stay nil.
    run(R"lua(
local failed = {}
local function check(condition, what) if not condition then failed[#failed + 1] = what end end
local function walk(container, name)
    for key, value in pairs(container) do
        if type(value) == "function" then
            check(getfenv(value) == _G, name .. "." .. tostring(key) .. ": getfenv")
            check(not pcall(setfenv, value, {}), name .. "." .. tostring(key) .. ": setfenv")
        end
    end
end
walk(_G, "_G")
for _, library in ipairs({"string", "table", "math", "coroutine", "os", "package"}) do walk(_G[library], library) end
for level = 0, 3 do
    local ok, env = pcall(getfenv, level)
    check(not ok or env == _G, "level " .. level)
end
pcall(function()
    local level = 1
    while true do
        local ok, env = pcall(getfenv, level)
        if not ok then break end
        check(env == _G, "stack level " .. level)
        level = level + 1
    end
end)
check(getfenv(Vec2r.__init) == _G and not pcall(setfenv, Vec2r.__init, {}), "a bound function")
check(not pcall(getfenv, coroutine.create(print)) and not pcall(setfenv, coroutine.create(print), {}),
      "a thread")
check(io == nil and debug == nil and require == nil and package.loadlib == nil and package.path == nil,
      "the removed libraries")
print(#failed == 0 and "inside" or table.concat(failed, "; "))
)lua");
    EXPECT_EQ(printed(), white("inside") + white("\n"));
}

// The functions that the runtime puts in place of Lua's, or beside them,
// raise their argument errors as the stock ones do: with the script's line
// and the name the script called them by.
TEST_F(ScriptManagerTest, ArgumentErrorsNameTheFunctionAndTheLine)
{
    // The pattern strips the "[string ...]:N: " prefix of the script's line, and the rest must
    // equal the expected text exactly. The 'compile' case shows the name comes from how the script
    // called the function, not from the function itself. A missing second argument to setmetatable
    // gets the same "nil or table expected".
    run(R"lua(
local failed = {}
local function message(f) local ok, text = pcall(f) return ok and "no error" or text end
local protected = setmetatable({}, {__metatable = "mine"})
local cases = {
    {function() load({}) end, "bad argument #1 to 'load' (function expected, got table)"},
    {function() load("return 1", {}) end, "bad argument #2 to 'load' (string expected, got table)"},
    {function() load("return 1", "name", {}) end, "bad argument #3 to 'load' (string expected, got table)"},
    {function() loadstring(true) end, "bad argument #1 to 'loadstring' (function expected, got boolean)"},
    {function() local compile = load  compile() end, "bad argument #1 to 'compile' (function expected, got no value)"},
    {function() setmetatable(1, {}) end, "bad argument #1 to 'setmetatable' (table expected, got number)"},
    {function() setmetatable({}) end, "bad argument #2 to 'setmetatable' (nil or table expected)"},
    {function() setmetatable({}, 5) end, "bad argument #2 to 'setmetatable' (nil or table expected)"},
    {function() setmetatable(protected, {}) end, "cannot change a protected metatable"},
    {function() string.gfind() end, "bad argument #1 to 'gfind' (string expected, got no value)"},
    {function() table.getn(1) end, "bad argument #1 to 'getn' (table expected, got number)"},
    {function() getfenv({}) end, "bad argument #1 to 'getfenv' (number expected, got table)"},
    {function() module() end, "bad argument #1 to 'module' (string expected, got no value)"},
}
for i, case in ipairs(cases) do
    local text = message(case[1])
    if text:match('^%[string "[^"]*"%]:%d+: (.*)$') ~= case[2] then failed[#failed + 1] = i .. ": " .. text end
end
print(#failed == 0 and "named" or table.concat(failed, "; "))
)lua");
    EXPECT_EQ(printed(), white("named") + white("\n"));
}

TEST_F(ScriptManagerTest, ChunkResultsStayOnTheStackForLuainfo)
{
    pushContext(level);
    // Without a state, executeString runs in the current context, here the pushed level state. The
    // chunk's two results are left on the stack for printStackInfo to count.
    scripts.executeString("return 1, 2");
    EXPECT_EQ(lua_gettop(level), 2);
    mark();
    scripts.printStackInfo();
    EXPECT_EQ(printed(), white("Stack: 2") + white("\n"));
}

TEST_F(ScriptManagerTest, ContextSwitchesArePrinted)
{
    lua_State* const main = scripts.getCurrentState();
    // Popping an empty context stack prints nothing and keeps the main state current.
    scripts.popContext(); // nothing to pop
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(scripts.getCurrentState(), main);

    pushContext(level);
    EXPECT_EQ(scripts.getCurrentState(), level);
    // Each real push and each pop prints one line in the context colour.
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour));

    mark();
    scripts.popContext();
    // The test did its own pop, so TearDown must not pop again.
    --pushed;
    EXPECT_EQ(scripts.getCurrentState(), main);
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour));
}

TEST_F(ScriptManagerTest, EmptyCodeAndNoConsoleDoNothing)
{
    // Empty code prints nothing.
    run("");
    scripts.setConsole(nullptr);
    // With no console, print and error write nowhere, and nothing from this run appears once the
    // console is back.
    run("print('quiet') error('quiet')");
    scripts.setConsole(console.get());
    EXPECT_EQ(printed(), "");
}

TEST_F(ScriptManagerTest, SleepingThreadsAreResumedByTheLevel)
{
    // runThread passes 'x' and 'y' to the function. The thread runs up to its first sleep, is
    // handed to the handler with 2 seconds, and the chunk carries on with " back" before the
    // thread does more.
    run("log = ''"
        "runThread(function(a, b)"
        "    log = log .. a .. b  thread = coroutine.running()"
        "    sleep(2)  log = log .. ' mid'"
        "    sleep(0.5)  log = log .. ' end'"
        "end, 'x', 'y')"
        "log = log .. ' back'");
    lua_State* const thread = globalThread("thread");
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(sleepers.size(), 1u);
    // The pair compares the thread pointer and the exact float.
    EXPECT_EQ(sleepers[0], std::make_pair(thread, 2.0f));
    EXPECT_TRUE(scripts.isScriptThread(thread));
    EXPECT_EQ(printed(), "");

    // Each resume runs the thread to its next sleep, which parks it again, here with 0.5 seconds.
    scripts.resumeThread(thread);
    ASSERT_EQ(sleepers.size(), 2u);
    EXPECT_EQ(sleepers[1], std::make_pair(thread, 0.5f));
    EXPECT_TRUE(scripts.isScriptThread(thread));

    scripts.resumeThread(thread);
    // A thread that has ended is released at once.
    EXPECT_FALSE(scripts.isScriptThread(thread));
    EXPECT_EQ(sleepers.size(), 2u);
    run("print(log)");
    EXPECT_EQ(printed(), white("xy back mid end") + white("\n"));

    // Resuming a released thread does nothing: it is not run and not parked again.
    scripts.resumeThread(thread); // released: not touched again
    EXPECT_EQ(sleepers.size(), 2u);
}

TEST_F(ScriptManagerTest, ThreadsThatDoNotSleepAreNotKept)
{
    run("runThread(function() finished = coroutine.running() end)"
        "runThread(function() failed = coroutine.running()  local t = nil  t.x = 1 end)"
        "runThread()");
    // Threads that end or fail without sleeping print nothing; the only line is runThread's
    // refusal of no arguments.
    EXPECT_EQ(printed(), error("SCRIPT ERROR: runThread erwartet mindestens einen Parameter!\n"));
    EXPECT_FALSE(scripts.isScriptThread(globalThread("finished")));
    EXPECT_FALSE(scripts.isScriptThread(globalThread("failed")));
    EXPECT_TRUE(sleepers.empty());
}

// Lua's own yield rules decide where sleep may suspend: outside a coroutine
// it is an error in the script. Wherever it suspends, in a thread of
// runThread's or in a coroutine of the script's own, that coroutine goes to
// the level; the script that resumed it sees a yield with no values, and
// may not resume it while it sleeps.
TEST_F(ScriptManagerTest, SleepHandsTheSleepingCoroutineToTheLevel)
{
    const std::string refused = "cannot resume a sleeping coroutine";
    struct Case
    {
        const char* where;
        const char* code;
        std::string shown;
        std::size_t parked;
        std::string woken; // printed once the level has woken every sleeper
    };
    // own coroutine: the first resume sees a yield with no values, so print shows only true, and
    // the second resume is refused because the coroutine is parked. wrapped: f() returns zero
    // values, and pcall(f) then fails. The last case parks the inner coroutine and the outer
    // thread, two in all.
    const Case cases[] = {
        {"level script", "sleep(1) print('on')",
         error("LUA ERROR: attempt to yield from outside a coroutine\n"), 0, ""},
        {"own coroutine",
         "local co = coroutine.create(function(a) print(a, sleep(1)) end)"
         "print(coroutine.resume(co, 'x'))  print(coroutine.resume(co))",
         white("true") + white("\n") + white("false") + white("\t") + white(refused) + white("\n"), 1,
         white("x") + white("\n")},
        {"wrapped inside a thread",
         "runThread(function() local f = coroutine.wrap(function() sleep(1) print('woken') end)"
         "    print(select('#', f()))  print((pcall(f))) end)",
         white("0") + white("\n") + white("false") + white("\n"), 1, white("woken") + white("\n")},
        {"a thread that the script resumes",
         "runThread(function() t = coroutine.running() sleep(1) print('on') end)  print(coroutine.resume(t))",
         white("false") + white("\t") + white(refused) + white("\n"), 1, white("on") + white("\n")},
        {"a thread and a coroutine it resumed",
         "runThread(function() coroutine.wrap(function() sleep(1) print('inner') end)()"
         "    sleep(1) print('outer') end)",
         "", 2, white("inner") + white("\n") + white("outer") + white("\n")},
    };
    for (const Case& c : cases) {
        sleepers.clear();
        mark();
        run(c.code);
        EXPECT_EQ(printed(), c.shown) << c.where;
        ASSERT_EQ(sleepers.size(), c.parked) << c.where;
        // A copy, because resuming may park threads again and append to sleepers while the loop
        // runs over them.
        const auto asleep = sleepers;
        mark();
        for (const auto& sleeper : asleep) {
            EXPECT_EQ(sleeper.second, 1.0f) << c.where;
            scripts.resumeThread(sleeper.first);
        }
        EXPECT_EQ(printed(), c.woken) << c.where;
        // None of the woken coroutines calls sleep again, so the list keeps its size.
        EXPECT_EQ(sleepers.size(), c.parked) << c.where << ": none sleeps again";
        for (const auto& sleeper : asleep)
            EXPECT_FALSE(scripts.isScriptThread(sleeper.first)) << c.where;
    }
}

// Where runThread and sleep may be used is told by the state's global
// "level", not by who owns the state.
TEST_F(ScriptManagerTest, RunThreadAndSleepNeedTheGlobalLevel)
{
    // level = nil removes the global, so both calls are refused with their lines while the chunk
    // goes on.
    run("level = nil  runThread(function() print('ran') end)  sleep(1)  print('on')");
    EXPECT_EQ(printed(),
              error("SCRIPT ERROR: runThread kann nur innerhalb eines Levels aufgerufen werden!\n") +
                  error("SCRIPT ERROR: sleep kann nur innerhalb eines Levels aufgerufen werden!\n") +
                  white("on") + white("\n"));
    EXPECT_TRUE(sleepers.empty());
}

TEST_F(ScriptManagerTest, SleepInAHookIsAnError)
{
    run("function hook() sleep(1) print('on') end");
    lua_getglobal(level, "hook");
    luabind::object hook(luabind::from_stack(level, -1));
    lua_pop(level, 1);
    mark();
    // A hook called through callProtected runs outside any coroutine, so its sleep fails. The
    // error is reported and the rest of the hook does not run.
    scripts.callProtected(hook);
    EXPECT_NE(printed().find("attempt to yield from outside a coroutine"), std::string::npos) << printed();
    EXPECT_EQ(printed().find(white("on")), std::string::npos) << printed();
    EXPECT_TRUE(sleepers.empty());
}

TEST_F(ScriptManagerTest, AThreadThatCannotYieldIsNotParked)
{
    // A sort comparator is a C call boundary: the yield fails and ends the
    // thread instead of leaving the level a thread that never slept.
    run("runThread(function() t = coroutine.running()"
        "    table.sort({3, 1, 2}, function(a, b) sleep(1) return a < b end) end)");
    // The failed yield ends the thread, so nothing is parked and the thread is not kept.
    EXPECT_TRUE(sleepers.empty());
    EXPECT_FALSE(scripts.isScriptThread(globalThread("t")));
}

TEST_F(ScriptManagerTest, AThreadThatYieldsByItselfIsNotHandedToTheLevel)
{
    // A plain coroutine.yield leaves the thread suspended and still kept by the runtime, but the
    // sleep handler never receives it.
    run("runThread(function() t = coroutine.running() coroutine.yield(1, 2) end)");
    EXPECT_TRUE(sleepers.empty());
    EXPECT_TRUE(scripts.isScriptThread(globalThread("t")));
}

TEST_F(ScriptManagerTest, ClosingAStateForgetsItsThreads)
{
    lua_State* const other = scripts.createState();
    std::vector<lua_State*> parked;
    // A second state with a handler of its own, so its parked thread can be told apart from the
    // fixture's.
    scripts.setSleepHandler(other, [&](lua_State* thread, float) { parked.push_back(thread); });
    ScriptApi::setLevelGlobal(other, owner.get());
    scripts.executeString("runThread(function() sleep(1) end)", other);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(scripts.isScriptThread(parked[0]));
    scripts.closeState(other);
    // Closing the state drops the runtime's record of its threads.
    EXPECT_FALSE(scripts.isScriptThread(parked[0]));
    scripts.resumeThread(parked[0]); // must not touch the closed state
}

TEST_F(ScriptManagerTest, AThreadStartsInTheCallingStateWhateverContextIsCurrent)
{
    lua_State* const other = scripts.createState();
    pushContext(other);
    // With the other state current, runThread still runs the function on the calling state's
    // globals: x is 'mine' both before and after the sleep.
    run("x = 'mine'  runThread(function() print(x) sleep(1) print(x) end)");
    ASSERT_EQ(sleepers.size(), 1u);
    scripts.resumeThread(sleepers[0].first);
    // The first line is the context line of the push.
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour) + white("mine") +
                             white("\n") + white("mine") + white("\n"));
    // Popped and closed here, so TearDown pops and closes only its own.
    scripts.popContext();
    --pushed;
    scripts.closeState(other);
}

TEST_F(ScriptManagerTest, ProtectedCallsIgnoreValuesThatAreNoFunctions)
{
    run("calls = 0  function count(a, b) calls = calls + a + b end");
    // A number, a string that names a function, nil and a table: callProtected must not call any
    // of them. In particular, the string is not looked up as a global name.
    const char* const values[] = {"return 1", "return 'count'", "return nil", "return {}"};
    for (const char* value : values) {
        run(value);
        // The chunk leaves its result on the stack. It is wrapped and the stack cleared, so the
        // check below sees only what callProtected leaves.
        luabind::object hook(luabind::from_stack(level, -1));
        lua_settop(level, 0);
        scripts.callProtected(hook, [](lua_State* state) {
            lua_pushinteger(state, 1);
            lua_pushinteger(state, 2);
            return 2;
        });
        EXPECT_EQ(lua_gettop(level), 0) << value;
    }
    scripts.callProtected(luabind::object());

    lua_getglobal(level, "count");
    luabind::object count(luabind::from_stack(level, -1));
    lua_pop(level, 1);
    // The one real call adds 1 + 2, so calls ends at 3.
    scripts.callProtected(count, [](lua_State* state) {
        lua_pushinteger(state, 1);
        lua_pushinteger(state, 2);
        return 2;
    });
    run("print(calls)");
    EXPECT_EQ(printed(), white("3") + white("\n"));
}

TEST_F(ScriptManagerTest, AFailingCallIsReportedAndTheGameGoesOn)
{
    run("function broken() local t = nil  t.x = 1 end");
    lua_getglobal(level, "broken");
    luabind::object broken(luabind::from_stack(level, -1));
    lua_pop(level, 1);
    // The failure is printed as two error lines, luabind's exception then the Lua error with its
    // place, and the stack is left empty.
    scripts.callProtected(broken);
    EXPECT_EQ(printed(), error("LUABIND EXCEPTION: lua runtime error\n") +
                             error("LUA ERROR: [string \"function broken() local t = nil  t.x = 1 end\"]:1: "
                                   "attempt to index local 't' (a nil value)\n"));
    EXPECT_EQ(lua_gettop(level), 0);

    mark();
    // reportException prints any std::exception's what() as one luabind line.
    scripts.reportException(std::runtime_error("unable to make cast"));
    EXPECT_EQ(printed(), error("LUABIND EXCEPTION: unable to make cast\n"));
}

TEST_F(ScriptManagerTest, ThreadsTakeAnyNumberOfArguments)
{
    // A new thread has room for a few dozen values; the rest must be made.
    for (const int count : {40, 10000}) {
        // 10000 arguments are far past a new thread's room, so runThread must grow the thread's
        // stack. select(count, ...) shows that the last argument arrived.
        run("local t = {}  for i = 1, " + std::to_string(count) +
            " do t[i] = i end"
            "  runThread(function(...) print(select('#', ...), (select(" +
            std::to_string(count) + ", ...))) end, table.unpack(t))");
        EXPECT_EQ(printed(),
                  white(std::to_string(count)) + white("\t") + white(std::to_string(count)) + white("\n"))
            << count;
        mark();
    }
    // A C function as the thread's body gets all forty arguments too.
    run("runThread(print, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,"
        "          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40)");
    std::string expected;
    for (int i = 1; i <= 40; ++i)
        expected += (i > 1 ? white("\t") : "") + white(std::to_string(i));
    EXPECT_EQ(printed(), expected + white("\n"));
}

TEST_F(ScriptManagerTest, AProtectedCallMakesRoomForItsArguments)
{
    bindKeepHook();
    // The kept hook sums its ten arguments; see callKeptHookOnAFullStack.
    run("keep(function(...) local sum = 0  for _, n in ipairs({...}) do sum = sum + n end print(sum) end)"
        "callKeptOnAFullStack()");
    EXPECT_EQ(printed(), white("55") + white("\n"));
}

TEST_F(ScriptManagerTest, AnchoredHooksOutliveTheThreadThatStoredThem)
{
    bindKeepHook();
    struct Case
    {
        const char* how;
        const char* code;
        bool sleeps;
    };
    const Case cases[] = {
        {"ended at once", "runThread(function() keep(function(a) print('hook', a) end) end)", false},
        {"ended after a sleep", "runThread(function() sleep(1) keep(function(a) print('hook', a) end) end)",
         true},
    };
    for (const Case& c : cases) {
        sleepers.clear();
        run(c.code);
        if (c.sleeps) {
            ASSERT_EQ(sleepers.size(), 1u) << c.how;
            scripts.resumeThread(sleepers[0].first);
        }
        // The hook was stored from inside a runThread thread that has ended since.
        ASSERT_TRUE(keptHook.is_valid()) << c.how;
        // The anchored object belongs to the fixture's state, not to the thread.
        EXPECT_EQ(keptHook.interpreter(), level) << c.how;
        // The thread is gone; collecting frees its memory.
        run("collectgarbage()  collectgarbage()");
        mark();
        scripts.callProtected(keptHook, [](lua_State* state) {
            lua_pushinteger(state, 7);
            return 1;
        });
        EXPECT_EQ(printed(), white("hook") + white("\t") + white("7") + white("\n")) << c.how;
        // A copy of the anchored object stays callable after the original is emptied and a
        // collection runs.
        const luabind::object copy = keptHook;
        keptHook = luabind::object();
        run("collectgarbage()");
        scripts.callProtected(copy, [](lua_State* state) {
            lua_pushinteger(state, 8);
            return 1;
        });
        EXPECT_EQ(printed(), white("hook") + white("\t") + white("7") + white("\n") + white("hook") +
                                 white("\t") + white("8") + white("\n"))
            << c.how;
        mark();
    }

    // Anchoring an empty object gives an empty one, and an object already on the main state stays
    // there.
    EXPECT_FALSE(ScriptManager::anchor(luabind::object()).is_valid());
    run("x = 1");
    const luabind::object onMain = global("x");
    EXPECT_EQ(ScriptManager::anchor(onMain).interpreter(), level);
}

TEST_F(ScriptManagerTest, OnlyTheBooleanTrueCountsAsTrue)
{
    struct Case
    {
        const char* value;
        bool result;
        std::string output;
    };
    // Only a first result that is the boolean true counts; later results are ignored, and 1,
    // 'true' and {} are false. Values that are no functions (true, nil) give false with no output.
    // A function that raises gives false and is reported like any failed call.
    const Case cases[] = {
        {"function() return true end", true, ""},
        {"function() return true, false end", true, ""},
        {"function() return false end", false, ""},
        {"function() end", false, ""},
        {"function() return nil end", false, ""},
        {"function() return 1 end", false, ""},
        {"function() return 'true' end", false, ""},
        {"function() return {} end", false, ""},
        {"function() local t = nil  t.x = 1  return true end", false,
         error("LUABIND EXCEPTION: lua runtime error\n") +
             error("LUA ERROR: [string \"value = function() local t = nil  t.x = 1  re...\"]:1: attempt to "
                   "index local 't' (a nil value)\n")},
        {"true", false, ""},
        {"nil", false, ""},
    };
    for (const Case& c : cases) {
        run(std::string("value = ") + c.value);
        mark();
        // Each call must leave the stack empty and print only what its case expects.
        EXPECT_EQ(scripts.callProtectedBoolean(global("value")), c.result) << c.value;
        EXPECT_EQ(printed(), c.output) << c.value;
        EXPECT_EQ(lua_gettop(level), 0) << c.value;
    }
    EXPECT_FALSE(scripts.callProtectedBoolean(luabind::object()));

    run("function over(interval) return interval > 1 end");
    // Makes an argument pusher for a number of seconds: over(2.0) is true and over(0.5) is false.
    const auto interval = [](float seconds) {
        return [seconds](lua_State* state) {
            lua_pushnumber(state, seconds);
            return 1;
        };
    };
    EXPECT_TRUE(scripts.callProtectedBoolean(global("over"), interval(2.0f)));
    EXPECT_FALSE(scripts.callProtectedBoolean(global("over"), interval(0.5f)));
}

TEST_F(ScriptManagerTest, AClosedStateLeavesTheContextStack)
{
    lua_State* const main = scripts.getCurrentState();
    lua_State* const other = scripts.createState();
    pushContext(other);
    pushContext(level);
    // Closing a state removes it from the context stack wherever it is: other, below level, goes,
    // so one pop returns to main.
    scripts.closeState(other);
    EXPECT_EQ(scripts.getCurrentState(), level);
    scripts.popContext();
    --pushed;
    EXPECT_EQ(scripts.getCurrentState(), main);

    // Closed before it was popped: the current state is the one below.
    lua_State* const closedFirst = scripts.createState();
    pushContext(closedFirst);
    // The top context is closed, so main is current again. Nothing is left to pop, so pushed is
    // set to 0.
    scripts.closeState(closedFirst);
    EXPECT_EQ(scripts.getCurrentState(), main);
    pushed = 0;
    mark();
    scripts.executeString("print('still here')");
    EXPECT_EQ(printed(), white("still here") + white("\n"));
}

TEST_F(ScriptManagerTest, ACallThatNeverEndsRunsOutOfBudget)
{
    bindKeepHook();
    // In each case the chunk must stop with one error line and then the budget line.
    const BudgetCase cases[] = {
        {"chunk", "while true do end"},
        {"chunk catching the error", "while true do pcall(function() while true do end end) end"},
        // Each call into the game and back must not start the count afresh.
        {"chunk calling a hook again and again", "keep(function() end)  while true do callKept() end"},
        // The thread fails in silence as threads do; the chunk that started
        // it is out of budget too.
        {"thread started by a chunk", "runThread(function() while true do end end)  print('not reached')"},
    };
    for (const BudgetCase& c : cases)
        expectOutOfBudget(c);
    const std::string reason = budgetReason();

    // keep stores a looping function, which C++ then calls outside any chunk. The stop is reported
    // as a luabind exception, then the Lua error with the reason, then the budget line. The substr
    // takes the reason without its closing 0xFE, which error() adds back.
    run("keep(function() while true do end end)");
    const std::string hookStopped = error("LUABIND EXCEPTION: lua runtime error\n") +
                                    error("LUA ERROR: [string \"keep(function() while true do end end)\"]" +
                                          reason.substr(0, reason.find('\xFE'))) +
                                    budgetSpent;
    mark();
    scripts.callProtected(keptHook);
    EXPECT_EQ(printed(), hookStopped);
    mark();
    // The boolean call gives false and prints the same lines.
    EXPECT_FALSE(scripts.callProtectedBoolean(keptHook));
    EXPECT_EQ(printed(), hookStopped);

    // After its sleep the thread loops when resumed. It is stopped with only the budget line,
    // since threads fail silently, and it is released.
    run("runThread(function() t = coroutine.running()  sleep(1)  while true do end end)");
    ASSERT_EQ(sleepers.size(), 1u);
    mark();
    scripts.resumeThread(sleepers[0].first);
    EXPECT_EQ(printed(), budgetSpent);
    EXPECT_FALSE(scripts.isScriptThread(globalThread("t")));

    // The game goes on, and the next call has its whole budget again.
    mark();
    // A call after a stop has its whole budget again.
    run("print('on')");
    EXPECT_EQ(printed(), white("on") + white("\n"));
}

TEST_F(ScriptManagerTest, AStopIsReportedTheSameWhateverStoppedIt)
{
    // Each script calls spendTime(amount) where it is to be stopped. With no
    // amount it runs until the count stops it; with one far past every time
    // bound, the watchdog stops it right there.
    bindKeepHook();
    const BudgetCase cases[] = {
        {"chunk", "while true do spendTime(amount) end"},
        {"in a hook that the chunk calls", "keep(function() spendTime(amount) end)  while true do callKept() end"},
        {"in a hook called through pcall",
         "keep(function() spendTime(amount) end)  while true do pcall(callKept) end"},
        {"in a hook called from a coroutine",
         "keep(function() spendTime(amount) end)  coroutine.wrap(function() while true do callKept() end end)()"},
        {"in a coroutine", "coroutine.wrap(function() while true do spendTime(amount) end end)()"},
        {"in a metamethod",
         "local t = setmetatable({}, {__index = function() spendTime(amount) return 1 end})"
         "  while true do local x = t.x end"},
        {"in a pcall", "while true do pcall(function() while true do spendTime(amount) end end) end"},
        {"in a finaliser",
         "setmetatable({}, {__gc = function() while true do spendTime(amount) end end})  collectgarbage()"
         "  while true do spendTime(amount) end"},
    };
    for (const BudgetCase& c : cases) {
        // The console keeps its last lines only: a new one for each case.
        scripts.setConsole(nullptr);
        console = std::make_unique<Console>(*context);
        scripts.setConsole(console.get());
        std::string output[2];
        for (const char* amount : {"nil", "1e12"}) {
            run(std::string("amount = ") + amount);
            expectOutOfBudget(c);
            // "nil" begins with 'n' and goes to index 0; "1e12" goes to index 1.
            output[amount[0] == 'n' ? 0 : 1] = printed();
        }
        // The watchdog's stop must print exactly what the count's stop prints.
        EXPECT_EQ(output[1], output[0]) << c.where;
    }

    // The same for a hook that the game calls in a tick.
    // (Short enough for the chunk's whole text to be its name.)
    const char* const hook = "keep(function() while 1 do S(a) end end)";
    // The alias keeps the hook's text short enough to be shown whole.
    run("S = spendTime");
    run(hook);
    const std::string reason = budgetReason();
    // After beginTick, a call stopped inside the tick prints this line rather than budgetSpent.
    const std::string tickSpentLine = error("SCRIPT ERROR: Skripte wegen zu langer Laufzeit bis zum n\xE4"
                                            "chsten Takt angehalten!\n");
    const std::string hookStopped =
        error("LUABIND EXCEPTION: lua runtime error\n") +
        error("LUA ERROR: [string \"" + std::string(hook) + "\"]" + reason.substr(0, reason.find('\xFE'))) +
        tickSpentLine;
    for (const char* amount : {"nil", "1e12"}) {
        run(std::string("a = ") + amount);
        // Each amount starts a new tick, whose shared budget the kept hook then spends.
        scripts.beginTick(level);
        mark();
        scripts.callProtected(keptHook);
        EXPECT_EQ(printed(), hookStopped) << amount;
    }
}

namespace {

// The hook of the thread that calls it, before and after it moves the
// watchdog's clock far past every bound; the watchdog has looked at the new
// time by then, and found the call out of time.
struct SeenHook
{
    int mask;
    int count;
    // Two hooks are equal when their mask and count are.
    bool operator==(const SeenHook& other) const { return mask == other.mask && count == other.count; }
};
// Plain globals, because spendAllTime is a bare lua_CFunction with nowhere else to keep them.
SeenHook hookBefore{}, hookAfter{};
test::WatchdogClock* spentClock = nullptr;

int spendAllTime(lua_State* state)
{
    hookBefore = {lua_gethookmask(state), lua_gethookcount(state)};
    // spend returns false when the watchdog has not looked at the new time. The call then raises
    // its own error, which the test's output checks do not accept.
    if (!spentClock->spend(1'000'000'000'000LL)) return luaL_error(state, "the watchdog did not look");
    // If the watchdog had touched this thread's hook, hookAfter would differ from hookBefore.
    hookAfter = {lua_gethookmask(state), lua_gethookcount(state)};
    return 0;
}

} // namespace

TEST_F(ScriptManagerTest, TheWatchdogOnlyMarksACallAndTheScriptStopsItself)
{
    // The watchdog runs beside the interpreter, which frees the threads
    // that a script leaves while it runs: it touches none of them, not even
    // their hooks. The script's thread sees that its time is up as the
    // function that spent it returns, and stops the script right there.
    spentClock = &clock;
    lua_register(level, "spendAllTime", spendAllTime);
    // Once spendAllTime returns, the script must stop before reached is set. In the pcall case the
    // pcall must not catch the stop either, so the assignment after it does not run.
    const BudgetCase cases[] = {
        {"chunk", "spendAllTime()  reached = true"},
        {"in a coroutine", "coroutine.wrap(function() spendAllTime()  reached = true end)()"},
        {"in a pcall", "pcall(function() spendAllTime()  reached = true end)  reached = true"},
    };
    for (const BudgetCase& c : cases) {
        hookBefore = hookAfter = {};
        expectOutOfBudget(c);
        EXPECT_EQ(luabind::type(global("reached")), LUA_TNIL) << c.where;
        // A nonzero mask shows that a hook was in place to stop the script.
        EXPECT_NE(hookBefore.mask, 0) << c.where;
        EXPECT_TRUE(hookAfter == hookBefore) << c.where;
    }
    // The pointer is cleared so that no later test reaches this fixture's clock after it is gone.
    spentClock = nullptr;
}

TEST_F(ScriptManagerTest, ABacktrackingPatternRunsOutOfBudget)
{
    // A pattern runs no instructions while it matches; its steps are counted
    // all the same.
    const BudgetCase cases[] = {
        {"find", "string.find(string.rep('a', 3000), string.rep('.-', 6) .. 'b')  print('not reached')"},
        {"match as a method", "local s = string.rep('a', 3000)  s:match(string.rep('.-', 6) .. 'b')"},
        {"gmatch", "for x in string.gmatch(string.rep('a', 3000), string.rep('.-', 6) .. 'b') do end"},
        {"gsub", "string.gsub(string.rep('a', 3000), string.rep('.-', 6) .. 'b', 'x')"},
        {"caught by pcall",
         "while true do pcall(string.find, string.rep('a', 3000), string.rep('.-', 6) .. 'b') end"},
        {"in a coroutine",
         "coroutine.wrap(function() string.find(string.rep('a', 3000), string.rep('.-', 6) .. 'b') end)()"},
        {"plain search of a long text",
         "local s = string.rep('a', 1000000)  local t = string.rep('a', 100000) .. 'b'"
         "  while true do s:find(t, 1, true) end"},
        {"many small patterns", "local s = string.rep('a', 200) .. 'b'  while true do s:find('a-b') end"},
    };
    for (const BudgetCase& c : cases)
        expectOutOfBudget(c);

    // The game goes on.
    mark();
    // 'o(.)' captures "n", so the pattern functions still work.
    run("print(('on'):match('o(.)'))");
    EXPECT_EQ(printed(), white("n") + white("\n"));
}

TEST_F(ScriptManagerTest, EveryCallHasABudgetOfItsOwn)
{
    // Most of a budget each: together they would be far over it.
    const long long iterations = ScriptManager::instructionBudget * 4 / 5;
    for (int i = 0; i < 3; ++i)
        run("for i = 1, " + std::to_string(iterations) + " do end  print('done')");
    EXPECT_EQ(printed(),
              white("done") + white("\n") + white("done") + white("\n") + white("done") + white("\n"));
}

namespace {

const std::string tickSpent = error("SCRIPT ERROR: Skripte wegen zu langer Laufzeit bis zum n\xE4"
                                    "chsten Takt angehalten!\n");

std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    // Moving on by one counts overlapping occurrences as well.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Lowers the memory ceiling for one test.
class CeilingOf
{
public:
    // Whatever ends the test, the destructor puts back defaultMemoryCeiling.
    explicit CeilingOf(std::size_t bytes) { ScriptManager::inst().setMemoryCeiling(bytes); }
    ~CeilingOf() { ScriptManager::inst().setMemoryCeiling(ScriptManager::defaultMemoryCeiling); }
};

} // namespace

TEST_F(ScriptManagerTest, ATickSharesOneBudgetAmongAllItsCalls)
{
    // Twenty timers, each far under the budget of its own call, and a
    // sleeping thread: together they are far over the tick's.
    run("calls = 0\n"
        "function busy() calls = calls + 1  for i = 1, 1000000 do end  return true end\n"
        "runThread(function() sleep(1)  print('woken') end)");
    ASSERT_EQ(sleepers.size(), 1u);
    const long long perTimer = 1000000;
    // Twenty timers of 1000000 iterations each must be more than the tick's budget, or the test
    // would check nothing.
    ASSERT_GT(20 * perTimer, ScriptManager::tickBudget);

    for (int tick = 0; tick < 2; ++tick) {
        run("calls = 0");
        mark();
        // Each tick, a fresh shared budget is begun; the timers run until it is spent.
        scripts.beginTick(level);
        int kept = 0;
        for (int timer = 0; timer < 20; ++timer)
            kept += scripts.callProtectedBoolean(global("busy")) ? 1 : 0;
        // The thread parked last; sleepers is cleared so that parking it again can be seen.
        lua_State* const thread = sleepers.back().first;
        sleepers.clear();
        scripts.resumeThread(thread);

        const std::string output = printed();
        EXPECT_EQ(occurrences(output, tickSpent), 1u) << tick;
        EXPECT_EQ(occurrences(output, "SCRIPT ERROR"), 1u) << tick;
        EXPECT_EQ(output.find("woken"), std::string::npos) << tick;
        // The timer that ran out failed; those skipped were not run and stay.
        EXPECT_EQ(kept, 19) << tick;
        // The calls that finish, plus the one stopped part way, give tickBudget / perTimer + 1.
        // Depending on where the stop falls, calls can be one fewer.
        run("expected = " + std::to_string(ScriptManager::tickBudget / perTimer + 1) +
            "  print(calls == expected or calls == expected - 1)");
        // Only the output after the part checked above is compared.
        EXPECT_EQ(printed().substr(output.size()), white("true") + white("\n")) << tick;
        // The thread sleeps on into the next tick.
        ASSERT_EQ(sleepers.size(), 1u) << tick;
        // A thread skipped for lack of budget is parked again with 0 seconds and is woken in the
        // next tick.
        EXPECT_EQ(sleepers[0].second, 0.0f) << tick;
        EXPECT_TRUE(scripts.isScriptThread(sleepers[0].first)) << tick;
    }

    // A tick with room to spare runs everything.
    scripts.beginTick(level);
    mark();
    lua_State* const thread = sleepers.back().first;
    scripts.resumeThread(thread);
    EXPECT_EQ(printed(), white("woken") + white("\n"));
}

TEST_F(ScriptManagerTest, ABacktrackingPatternStopsOnlyItsTick)
{
    run("function hostile() return string.find(string.rep('a', 3000), string.rep('.-', 6) .. 'b') end\n"
        "function fine() print('ran') return true end");
    scripts.beginTick(level);
    mark();
    // The stopped pattern makes hostile give false and prints the reason and the tick line.
    EXPECT_FALSE(scripts.callProtectedBoolean(global("hostile")));
    // Skipped for the rest of the tick: kept, and not run.
    EXPECT_TRUE(scripts.callProtectedBoolean(global("fine")));
    std::string output = printed();
    EXPECT_NE(output.find("Rechenzeit \xFC"
                          "berschritten"),
              std::string::npos)
        << output;
    EXPECT_EQ(occurrences(output, tickSpent), 1u);
    EXPECT_EQ(output.find("ran"), std::string::npos);

    // The next tick's script work runs.
    scripts.beginTick(level);
    mark();
    EXPECT_TRUE(scripts.callProtectedBoolean(global("fine")));
    // The next tick's fresh budget runs fine again.
    EXPECT_EQ(printed(), white("ran") + white("\n"));
}

TEST_F(ScriptManagerTest, FinalizersRunOnTheBudget)
{
    struct Case
    {
        const char* what;
        const char* code;
        bool budgetSpent;
    };
    // Finalizers that end print bye. One that loops, fifty that loop, or one that catches the stop
    // with pcall must each print the budget line exactly once. In "one put in later" the table had
    // a __gc when setmetatable ran, so the replacement is the one that runs. newproxy(p) shares
    // p's metatable.
    const Case cases[] = {
        {"a finalizer that ends", "setmetatable({}, {__gc = function() print('bye') end})", false},
        {"a finalizer that loops", "setmetatable({}, {__gc = function() while true do end end})", true},
        {"many that loop",
         "for i = 1, 50 do setmetatable({}, {__gc = function() while true do end end}) end", true},
        {"one put in later",
         "local mt = {__gc = function() end}  setmetatable({}, mt)"
         "mt.__gc = function() while true do end end",
         true},
        {"a proxy's that ends",
         "local p = newproxy(true)  getmetatable(p).__gc = function() print('bye') end",
         false},
        {"a proxy's that loops",
         "local p = newproxy(true)  getmetatable(p).__gc = function() while true do end end  newproxy(p)", true},
        {"one that catches the error",
         "setmetatable({}, {__gc = function() while true do pcall(function() while true do end end) end end})",
         true},
    };
    for (const Case& c : cases) {
        // A separate state per case, whose close runs its finalizers.
        lua_State* const other = scripts.createState();
        // Every finalizer is left to the close: a collection step of the set-
        // up itself would run some of them, and spend the budget, before the
        // mark.
        scripts.executeString(std::string("collectgarbage('stop')  ") + c.code, other);
        mark();
        scripts.closeState(other);
        EXPECT_EQ(printed(), c.budgetSpent ? budgetSpent : white("bye") + white("\n")) << c.what;
    }

    // A collection inside a call runs them on that call's budget, which
    // stops the call as well.
    mark();
    // The collection inside the call runs the finalizer on the call's budget, so the call stops
    // before "not reached"; the next call has a full budget.
    run("setmetatable({}, {__gc = function() while true do end end})  collectgarbage()  print('not reached')");
    const std::string output = printed();
    EXPECT_EQ(output.find("not reached"), std::string::npos);
    EXPECT_EQ(occurrences(output, budgetSpent), 1u);
    mark();
    run("print('on')");
    EXPECT_EQ(printed(), white("on") + white("\n"));
}

TEST_F(ScriptManagerTest, AScriptCannotGrowItsHeapPastTheCeiling)
{
    // A ceiling of 16 << 20 bytes, 16 MiB.
    const CeilingOf ceiling(std::size_t(16) << 20);
    bindKeepHook();
    struct Case
    {
        const char* what;
        const char* code;
        std::string failure;
    };
    // Each case grows the heap until an allocation fails. A chunk reports "not enough memory", and
    // pcall catches it as a plain message. A hook is reported with both lines. A thread fails
    // silently, and its chunk goes on to print "on".
    const Case cases[] = {
        {"chunk", "t = {}  while true do t[#t + 1] = {} end", error("LUA ERROR: not enough memory\n")},
        {"chunk catching the error",
         "local ok, message = pcall(function() local t = {}  while true do t[#t + 1] = ('x'):rep(100) .. #t end end)"
         "  print(ok, message)",
         white("false") + white("\t") + white("not enough memory") + white("\n")},
        {"hook", "keep(function() t = {}  while true do t[#t + 1] = {} end end)  callKept()",
         error("LUABIND EXCEPTION: lua runtime error\n") + error("LUA ERROR: not enough memory\n")},
        {"thread", "runThread(function() local t = {}  while true do t[#t + 1] = {} end end)  print('on')",
         white("on") + white("\n")},
    };
    for (const Case& c : cases) {
        mark();
        run(c.code);
        EXPECT_EQ(printed(), c.failure) << c.what;
        // The program's own work is never refused, even on a full heap; once
        // the script lets go, it runs again.
        lua_pushnil(level);
        lua_setglobal(level, "t");
        lua_gc(level, LUA_GCCOLLECT, 0);
        mark();
        // A 1000000-byte string shows that the script can allocate again.
        run("print(#('x'):rep(1000000))");
        EXPECT_EQ(printed(), white("1000000") + white("\n")) << c.what;
    }
}

TEST_F(ScriptManagerTest, OperatorsOnBoundObjectsWithOtherOperandsAreLuaErrors)
{
    // One instance of every bound class; empty ones will do, since none of
    // these operations may reach the object.
    std::vector<std::string> classes;
    // Each registered class gets an instance made without its constructor, in the globals
    // instance0, instance1 and so on. Its name is stored at the same index in classes.
    for (const auto& entry : luabind::detail::class_registry::get_registry(level)->get_classes()) {
        luabind::detail::push_new_instance(level, entry.second);
        const std::string name = "instance" + std::to_string(classes.size());
        lua_setglobal(level, name.c_str());
        classes.push_back(entry.second->name());
    }
    // Too few classes here would mean the registry was not read.
    ASSERT_GE(classes.size(), 20u);
    // And a real vector, and an object of a class the script made itself.
    run("vector = Vec2r(1, 2)"
        "class 'Scripted'  function Scripted:__init() end  scripted = Scripted()");

    struct Operator
    {
        const char* left;
        const char* right;
    };
    // left is always empty. Each operator is tried as subject op operand and as operand op
    // subject.
    const Operator operators[] = {{"", " .. "}, {"", " + "}, {"", " - "}, {"", " * "},
                                  {"", " / "},  {"", " < "}, {"", " <= "}};
    const char* const operands[] = {"1", "'Spieler: '", "nil"};
    std::vector<std::string> subjects;
    for (std::size_t i = 0; i < classes.size(); ++i)
        subjects.push_back("instance" + std::to_string(i));
    subjects.push_back("vector");
    subjects.push_back("scripted");

    // The console keeps a few lines only: the script collects what went
    // wrong and prints it once.
    std::string checks = "wrong = ''\n";
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        const std::string& subject = subjects[s];
        // Registry instances are named by their class in failure text; vector and scripted by
        // their global.
        const std::string what = s < classes.size() ? classes[s] : subject;
        std::vector<std::string> expressions;
        // Unary minus is tried only on the two real objects.
        if (s >= classes.size()) expressions.push_back("-" + subject); // empty instances have no value
        for (const Operator& op : operators)
            for (const char* operand : operands) {
                expressions.push_back(op.left + subject + op.right + operand);
                expressions.push_back(op.left + std::string(operand) + op.right + subject);
            }
        // What a vector defines with a number is checked below.
        const std::set<std::string> defined = {"-vector", "vector * 1", "1 * vector", "vector / 1"};
        for (const std::string& expression : expressions)
            if (!defined.count(expression))
                checks += "if pcall(function() return " + expression + " end) then wrong = wrong .. [[" + what +
                          ": " + expression + "; ]] end\n";
        // Equality with another kind of value never asks the object.
        for (const char* operand : operands)
            checks += "if " + subject + " == " + operand + " or " + operand + " == " + subject +
                      " then wrong = wrong .. [[" + what + " == " + operand + "; ]] end\n";
    }
    mark();
    // All checks run as one chunk, and "[]" means no expression was accepted.
    run(checks + "print('[' .. wrong .. ']')");
    EXPECT_EQ(printed(), white("[]") + white("\n"));

    // What the classes define still works, from either side.
    mark();
    // v is (1, 2): 2 * v has x 2, v * 2 has y 4, v / 2 has x 0.5, -v has y -2, v + v has x 2, v -
    // v has y 0, and v equals a new Vec2r(1, 2).
    run("local v = Vec2r(1, 2)"
        "print((2 * v).x, (v * 2).y, (v / 2).x, (-v).y, (v + v).x, (v - v).y, v == Vec2r(1, 2))");
    EXPECT_EQ(printed(), white("2") + white("\t") + white("4") + white("\t") + white("0.5") + white("\t") +
                             white("-2") + white("\t") + white("2") + white("\t") + white("0") + white("\t") +
                             white("true") + white("\n"));
}

TEST_F(ScriptManagerTest, AFailedCallTellsWhereAndWhy)
{
    bindKeepHook();
    struct Case
    {
        const char* what;
        const char* code;
        std::string detail;
    };
    const Case cases[] = {
        {"run-time error", "function failing()\n  local t = nil\n\n  t.x = 1\nend",
         "[string \"function failing()...\"]:4: attempt to index local 't' (a nil value)"},
        {"error of a bound function", "function failing()\n  return Vec2r(1, 2) .. 'x'\nend",
         "[string \"function failing()...\"]:2: class Vec2r: no __concat operator defined."},
    };
    for (const Case& c : cases) {
        run(c.code);
        const std::string expected =
            error("LUABIND EXCEPTION: lua runtime error\n") + error("LUA ERROR: " + c.detail + "\n");
        mark();
        scripts.callProtected(global("failing"));
        // callProtected and callProtectedBoolean report the same two lines, and neither leaves
        // anything on the stack.
        EXPECT_EQ(printed(), expected) << c.what;
        mark();
        EXPECT_FALSE(scripts.callProtectedBoolean(global("failing"))) << c.what;
        EXPECT_EQ(printed(), expected) << c.what;
        EXPECT_EQ(lua_gettop(level), 0) << c.what;
    }
}
