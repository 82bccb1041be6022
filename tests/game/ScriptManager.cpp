#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"
#include "ScriptManager.h"

#include <lua.hpp>
#include <luabind/object.hpp>

namespace {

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

// The runtime is one per process; every test gets a fresh console and its
// own level state, and leaves the runtime as it found it.
class ScriptManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scripts.setConsole(&console);
        level = scripts.createState();
        scripts.setSleepHandler(
            level, [this](lua_State* thread, float seconds) { sleepers.emplace_back(thread, seconds); });
        mark();
    }

    void TearDown() override
    {
        for (; pushed > 0; --pushed)
            scripts.popContext();
        scripts.closeState(level);
        scripts.setConsole(nullptr);
    }

    // Output printed since the last mark (tests stay below the console's
    // thirty lines, so nothing scrolls away in between).
    std::string printed() const { return console.getOutput().substr(marked); }
    void mark() { marked = console.getOutput().size(); }

    void run(const std::string& code) { scripts.executeString(code, level); }

    void pushContext(lua_State* state)
    {
        scripts.pushContext(state);
        ++pushed;
    }

    lua_State* globalThread(const char* name)
    {
        lua_getglobal(level, name);
        lua_State* const thread = lua_tothread(level, -1);
        lua_pop(level, 1);
        return thread;
    }

    Engine engine;
    Console console{nullptr, engine};
    ScriptManager& scripts = ScriptManager::inst();
    lua_State* level = nullptr;
    std::vector<std::pair<lua_State*, float>> sleepers;
    std::string::size_type marked = 0;
    int pushed = 0;
};

} // namespace

TEST_F(ScriptManagerTest, StatesGetOnlyTheSafeLibraries)
{
    run("print(io, dofile, loadfile, require, package, debug, module)"
        "print(os.execute, os.remove, os.rename, os.exit, os.getenv, os.tmpname)");
    EXPECT_EQ(printed(), white("nil") + white("\t") + white("nil") + white("\t") + white("nil") +
                             white("\t") + white("nil") + white("\t") + white("nil") + white("\t") +
                             white("nil") + white("\t") + white("nil") + white("\n") + white("nil") +
                             white("\t") + white("nil") + white("\t") + white("nil") + white("\t") +
                             white("nil") + white("\t") + white("nil") + white("\t") + white("nil") +
                             white("\n"));

    mark();
    run("print(type(string.format), type(table.concat), type(math.floor), type(coroutine.wrap),"
        "      type(os.clock), type(os.time), type(os.date), type(pcall), type(setmetatable))");
    EXPECT_EQ(printed(), white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\t") + white("function") + white("\t") +
                             white("function") + white("\n"));
}

TEST_F(ScriptManagerTest, BinaryChunksAreRefusedEverywhere)
{
    run("local binary = string.dump(function() return 1 end)"
        "print(load(binary) == nil, load(binary, 'x', 'b') == nil, loadstring(binary) == nil)"
        "print(load('return 2 + x', 'text', 't', {x = 3})(), loadstring('return 5')())");
    EXPECT_EQ(printed(), white("true") + white("\t") + white("true") + white("\t") + white("true") +
                             white("\n") + white("5") + white("\t") + white("5") + white("\n"));

    run("return string.dump(function() print('ran') end)");
    size_t length = 0;
    const char* bytes = lua_tolstring(level, -1, &length);
    ASSERT_NE(bytes, nullptr);
    const std::string binary(bytes, length);
    lua_settop(level, 0);
    mark();
    run(binary);
    EXPECT_EQ(printed().find("ran"), std::string::npos);
    EXPECT_NE(printed().find("binary chunk"), std::string::npos) << printed();
    const std::string prefix = error("LUA ERROR: ");
    EXPECT_EQ(printed().substr(0, prefix.size() - 1), prefix.substr(0, prefix.size() - 1));
}

TEST_F(ScriptManagerTest, LuabindWorksWithoutTheRemovedLibraries)
{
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
        lua_State* const outside = scripts.createState(); // a state without a level
        mark();
        scripts.executeString(c.code, outside);
        EXPECT_EQ(printed(), c.output) << c.code;
        EXPECT_EQ(lua_gettop(outside), 0) << c.code;
        scripts.closeState(outside);
    }
}

TEST_F(ScriptManagerTest, PrintSeparatesItsArgumentsWithTabs)
{
    run("print()");
    EXPECT_EQ(printed(), white("\n"));
    mark();
    run("print(1, nil, 'a')");
    EXPECT_EQ(printed(), white("1") + white("\t") + white("nil") + white("\t") + white("a") + white("\n"));
}

TEST_F(ScriptManagerTest, ChunkResultsStayOnTheStackForLuainfo)
{
    pushContext(level);
    scripts.executeString("return 1, 2");
    EXPECT_EQ(lua_gettop(level), 2);
    mark();
    scripts.printStackInfo();
    EXPECT_EQ(printed(), white("Stack: 2") + white("\n"));
}

TEST_F(ScriptManagerTest, ContextSwitchesArePrinted)
{
    lua_State* const main = scripts.getCurrentState();
    scripts.popContext(); // nothing to pop
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(scripts.getCurrentState(), main);

    pushContext(level);
    EXPECT_EQ(scripts.getCurrentState(), level);
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour));

    mark();
    scripts.popContext();
    --pushed;
    EXPECT_EQ(scripts.getCurrentState(), main);
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour));
}

TEST_F(ScriptManagerTest, EmptyCodeAndNoConsoleDoNothing)
{
    run("");
    scripts.setConsole(nullptr);
    run("print('quiet') error('quiet')");
    scripts.setConsole(&console);
    EXPECT_EQ(printed(), "");
}

TEST_F(ScriptManagerTest, SleepingThreadsAreResumedByTheLevel)
{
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
    EXPECT_EQ(sleepers[0], std::make_pair(thread, 2.0f));
    EXPECT_TRUE(scripts.isScriptThread(thread));
    EXPECT_EQ(printed(), "");

    scripts.resumeThread(thread);
    ASSERT_EQ(sleepers.size(), 2u);
    EXPECT_EQ(sleepers[1], std::make_pair(thread, 0.5f));
    EXPECT_TRUE(scripts.isScriptThread(thread));

    scripts.resumeThread(thread);
    EXPECT_FALSE(scripts.isScriptThread(thread));
    EXPECT_EQ(sleepers.size(), 2u);
    run("print(log)");
    EXPECT_EQ(printed(), white("xy back mid end") + white("\n"));

    scripts.resumeThread(thread); // released: not touched again
    EXPECT_EQ(sleepers.size(), 2u);
}

TEST_F(ScriptManagerTest, ThreadsThatDoNotSleepAreNotKept)
{
    run("runThread(function() finished = coroutine.running() end)"
        "runThread(function() failed = coroutine.running()  local t = nil  t.x = 1 end)"
        "runThread()");
    EXPECT_EQ(printed(), error("SCRIPT ERROR: runThread erwartet mindestens einen Parameter!\n"));
    EXPECT_FALSE(scripts.isScriptThread(globalThread("finished")));
    EXPECT_FALSE(scripts.isScriptThread(globalThread("failed")));
    EXPECT_TRUE(sleepers.empty());
}

TEST_F(ScriptManagerTest, SleepOutsideARunThreadThreadSuspendsNothing)
{
    const std::string refused =
        error("SCRIPT ERROR: sleep kann nur in einem mit runThread gestarteten Thread aufgerufen werden!\n");
    struct Case
    {
        const char* where;
        const char* code;
    };
    const Case cases[] = {
        {"level script", "sleep(1) print('on')"},
        {"own coroutine", "coroutine.wrap(function() sleep(1) print('on') end)()"},
        {"coroutine inside a thread", "runThread(function() coroutine.wrap(function() sleep(1) end)()"
                                      "                     print('on') end)"},
        {"thread resumed by the script", "runThread(function() t = coroutine.running() sleep(1)"
                                         "                     sleep(1) print('on') end)"
                                         "coroutine.resume(t)"},
    };
    for (const Case& c : cases) {
        sleepers.clear();
        mark();
        run(c.code);
        EXPECT_EQ(printed(), refused + white("on") + white("\n")) << c.where;
        EXPECT_LE(sleepers.size(), c.where == std::string("thread resumed by the script") ? 1u : 0u)
            << c.where;
    }

    // The thread that the script woke early and let run to its end is
    // forgotten when the level comes for it.
    lua_State* const woken = globalThread("t");
    scripts.resumeThread(woken);
    EXPECT_FALSE(scripts.isScriptThread(woken));
}

TEST_F(ScriptManagerTest, SleepInAHookIsRefused)
{
    run("function hook() sleep(1) print('on') end");
    lua_getglobal(level, "hook");
    luabind::object hook(luabind::from_stack(level, -1));
    lua_pop(level, 1);
    mark();
    scripts.callProtected(hook);
    EXPECT_EQ(
        printed(),
        error("SCRIPT ERROR: sleep kann nur in einem mit runThread gestarteten Thread aufgerufen werden!\n") +
            white("on") + white("\n"));
    EXPECT_TRUE(sleepers.empty());
}

TEST_F(ScriptManagerTest, AThreadThatCannotYieldIsNotParked)
{
    // A sort comparator is a C call boundary: the yield fails and ends the
    // thread instead of leaving the level a thread that never slept.
    run("runThread(function() t = coroutine.running()"
        "    table.sort({3, 1, 2}, function(a, b) sleep(1) return a < b end) end)");
    EXPECT_TRUE(sleepers.empty());
    EXPECT_FALSE(scripts.isScriptThread(globalThread("t")));
}

TEST_F(ScriptManagerTest, AThreadThatYieldsByItselfIsNotHandedToTheLevel)
{
    run("runThread(function() t = coroutine.running() coroutine.yield(1, 2) end)");
    EXPECT_TRUE(sleepers.empty());
    EXPECT_TRUE(scripts.isScriptThread(globalThread("t")));
}

TEST_F(ScriptManagerTest, ClosingAStateForgetsItsThreads)
{
    lua_State* const other = scripts.createState();
    std::vector<lua_State*> parked;
    scripts.setSleepHandler(other, [&](lua_State* thread, float) { parked.push_back(thread); });
    scripts.executeString("runThread(function() sleep(1) end)", other);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(scripts.isScriptThread(parked[0]));
    scripts.closeState(other);
    EXPECT_FALSE(scripts.isScriptThread(parked[0]));
    scripts.resumeThread(parked[0]); // must not touch the closed state
}

TEST_F(ScriptManagerTest, AThreadStartsInTheCallingStateWhateverContextIsCurrent)
{
    lua_State* const other = scripts.createState();
    pushContext(other);
    run("x = 'mine'  runThread(function() print(x) sleep(1) print(x) end)");
    ASSERT_EQ(sleepers.size(), 1u);
    scripts.resumeThread(sleepers[0].first);
    EXPECT_EQ(printed(), framed("Kontext gewechselt\n", ScriptManager::contextColour) + white("mine") +
                             white("\n") + white("mine") + white("\n"));
    scripts.popContext();
    --pushed;
    scripts.closeState(other);
}

TEST_F(ScriptManagerTest, ProtectedCallsIgnoreValuesThatAreNoFunctions)
{
    run("calls = 0  function count(a, b) calls = calls + a + b end");
    const char* const values[] = {"return 1", "return 'count'", "return nil", "return {}"};
    for (const char* value : values) {
        run(value);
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
    scripts.callProtected(broken);
    EXPECT_EQ(printed(), error("LUABIND EXCEPTION: lua runtime error\n"));
    EXPECT_EQ(lua_gettop(level), 0);

    mark();
    scripts.reportException(std::runtime_error("unable to make cast"));
    EXPECT_EQ(printed(), error("LUABIND EXCEPTION: unable to make cast\n"));
}
