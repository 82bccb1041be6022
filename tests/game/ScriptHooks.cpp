// The typed calls of the objects' hooks and the counter: the arguments reach
// the script as the objects it knows, self first.
#include <string>

#include <gtest/gtest.h>

#include "Console.h"
#include "GameObject.h"
#include "LevelTesting.h"
#include "ScriptManager.h"
#include "ScriptObj_Counter.h"

#include <lua.hpp>
#include <luabind/class.hpp>
#include <luabind/object.hpp>

namespace {

// A minimal game object for the hooks to receive; the scripts read only its id.
class Thing : public GameObject
{
public:
    Thing(Level* level, const std::string& id) : GameObject(level, nullptr, true, id)
    {
        // A sphere of radius one at the centre and a mass of one.
        addSphere(Vec2f(0.0f, 0.0f), 1.0f);
        setMass(1);
    }
    const char* getType() const override { return "Thing"; }
};

std::string white(const std::string& text)
{
    // The frame that print's output carries in the console: a 0xFF byte, four colour bytes (all
    // 0xFF here), the text, then a closing 0xFE.
    return "\xFF\xFF\xFF\xFF\xFF" + text + "\xFE";
}

class ScriptHooksTest : public test::ConsoleLevelTest
{
protected:
    void SetUp() override
    {
        ConsoleLevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loadText("<Level name=\"Hooks\"><Objects/></Level>");
        // spawn takes the raw pointer. The fixture keeps copies only to pass them to hooks.
        a = level->spawn(new Thing(level.get(), "a"));
        b = level->spawn(new Thing(level.get(), "b"));
        // both prints self's id and the other's id, or nil for no other. one prints its argument
        // count and the first argument's id. counter stores its argument count and first argument
        // in globals for C++ to read. number is a global that is no function.
        scripts.executeString("function both(self, other) print(self.id, other and other.id or other) end\n"
                              "function one(...) print(select('#', ...), (...).id) end\n"
                              "function counter(...) count, got = select('#', ...), ... end\n"
                              "number = 5",
                              state());
        // Output from the set-up is left out of printed().
        mark = console->getOutput().size();
        EXPECT_EQ(console->getOutput().find("ERROR"), std::string::npos) << console->getOutput();
    }

    lua_State* state() const { return level->getScriptState(); }

    // Copies a global into a luabind object and pops it again, so the stack stays empty. The test
    // checks this with lua_gettop after the calls.
    luabind::object global(const char* name) const
    {
        lua_getglobal(state(), name);
        luabind::object value(luabind::from_stack(state(), -1));
        lua_pop(state(), 1);
        return value;
    }

    std::string printed()
    {
        // Returns the output since the last call and moves the mark, so each check sees only its
        // own call's lines.
        const std::string text = console->getOutput().substr(mark);
        mark = console->getOutput().size();
        return text;
    }

    ScriptManager& scripts = ScriptManager::inst();
    Thing* a = nullptr; // owned by the level
    Thing* b = nullptr;
    std::string::size_type mark = 0;
};

} // namespace

TEST_F(ScriptHooksTest, ObjectHooksGetTheirObjectsSelfFirst)
{
    scripts.callFunction(global("both"), a, b);
    EXPECT_EQ(printed(), white("a") + white("\t") + white("b") + white("\n"));
    // A null object pointer reaches the script as nil, which the "or other" branch prints.
    scripts.callFunction(global("both"), b, nullptr);
    EXPECT_EQ(printed(), white("b") + white("\t") + white("nil") + white("\n"));
    // select('#', ...) shows that exactly one argument, the object, was passed.
    scripts.callFunction(global("one"), a);
    EXPECT_EQ(printed(), white("1") + white("\t") + white("a") + white("\n"));

    // Values that are no functions are left alone.
    scripts.callFunction(global("number"), a, b);
    // A missing global and an empty object both give a nil value. Like the number, neither may
    // print or leave anything on the stack.
    scripts.callFunction(global("missing"), a);
    scripts.callFunction(luabind::object(), a);
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptHooksTest, TheCounterHookGetsTheCounter)
{
    // The counter's class as the script API registers it, where it does not
    // yet.
    lua_getglobal(state(), "Counter");
    // lua_isnil tells whether the API bound Counter already; the pop leaves the stack as before.
    const bool bound = !lua_isnil(state(), -1);
    lua_pop(state(), 1);
    if (!bound) luabind::module(state())[luabind::class_<ScriptObj_Counter>("Counter")];

    // The counter is made with an empty callback object.
    ScriptObj_Counter* const counter = level->createCounter(0, 1, 1.0f, luabind::object());
    scripts.callFunction(global("counter"), counter);
    EXPECT_EQ(printed(), "");
    // A count of 1 shows the counter is passed alone. got comes back as the same C++ pointer, so
    // the script received the object itself.
    EXPECT_EQ(luabind::object_cast<int>(global("count")), 1);
    EXPECT_EQ(luabind::object_cast<ScriptObj_Counter*>(global("got")), counter);
}

TEST_F(ScriptHooksTest, AFailingHookIsReported)
{
    // The hook concatenates self.id with a nil other, so it raises at run time.
    scripts.executeString("function broken(self, other) return self.id .. other end", state());
    scripts.callFunction(global("broken"), a, nullptr);
    // A failing hook prints two error-framed lines: luabind's exception, then the Lua error. Lua
    // shortens the chunk's source to its first part followed by "...".
    EXPECT_EQ(printed(), "\xFF\xFF\x7F\x7F\xFFLUABIND EXCEPTION: lua runtime error\n\xFE"
                         "\xFF\xFF\x7F\x7F\xFFLUA ERROR: [string \"function broken(self, other) return self.id .."
                         "..\"]:1: attempt to concatenate local 'other' (a nil value)\n\xFE");
}
