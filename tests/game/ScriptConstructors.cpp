// The constructors of the script classes, reached as the __init field of a
// class or of an instance: only a new instance of the constructor's own class
// (or of a script class derived from it, while its construction runs) gets
// through; anything else is a Lua error, never a write through the wrong
// object.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Console.h"
#include "LevelTesting.h"
#include "ScriptManager.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>

namespace {

using test::ConsoleLevelTest;
using test::luaTrue;
using test::runLua;

const std::string levelWithObjects = R"(<Level name="Constructors" type="Standard">
    <Objects>
        <Object type="Player" id="player" x="0" y="0"/>
        <Object type="Enemy_Eraser" id="eraser" x="40" y="0"/>
        <Object type="Dummy" id="marker" x="5" y="5"/>
    </Objects>
</Level>)";

// Collects a line per wrong case in "failures"; checks that the wrong first
// argument is as it was afterwards.
const char* const luaChecks = R"lua(
failures = {}
function fail(text) failures[#failures + 1] = text end
function described(value)
    if type(value) == "string" then return "'" .. value .. "'" end
    return type(value)
end
argumentLists = {{}, {5}, {5, 6}, {5, 6, 7}, {5, 6, 7, 8}, {Vec2r(1, 2)}}
-- Calls the constructor with the first argument and each list of further
-- arguments; each call must fail.
function refuses(init, first, what)
    for _, arguments in ipairs(argumentLists) do
        local ok = pcall(function() return init(first, table.unpack(arguments)) end)
        if ok then fail(what .. " with " .. #arguments .. " more arguments was accepted") end
    end
end
)lua";

// Fixture for the constructor tests: every test starts on the three-object level, with the Lua
// helpers fail, described, argumentLists and refuses already defined in the level's state.
class ScriptConstructorsTest : public ConsoleLevelTest
{
protected:
    void SetUp() override
    {
        ConsoleLevelTest::SetUp();
        // When the base's SetUp has skipped the test or failed fatally, nothing is loaded yet, so
        // SetUp stops before it touches the level.
        if (IsSkipped() || HasFatalFailure()) return;
        loadText(levelWithObjects);
        // An unplayable level would make every later check meaningless, so the test stops here.
        ASSERT_TRUE(level->isPlayable());
        runLua(*level, luaChecks);
        // refuses is the last global that luaChecks defines, so finding it shows that the whole
        // chunk ran; if it did not, the console's output says why.
        ASSERT_TRUE(luaTrue(*level, "refuses ~= nil")) << console->getOutput();
    }

    // Every class bound into the level's state, by its Lua name.
    std::vector<std::string> boundClasses()
    {
        std::vector<std::string> names;
        lua_State* const state = level->getScriptState();
        // Each registry entry's second is a class_rep; its name() is the global the class is
        // reached by, and the test looks each one up in _G.
        for (const auto& entry : luabind::detail::class_registry::get_registry(state)->get_classes())
            names.emplace_back(entry.second->name());
        return names;
    }

    std::string failures()
    {
        // Joins the failures in Lua and empties the table, so a second call starts from nothing.
        // If failures was never made, the chunk fails and failureText stays nil.
        runLua(*level, "failureText = table.concat(failures, '\\n')  failures = {}");
        lua_State* const state = level->getScriptState();
        lua_getglobal(state, "failureText");
        const char* const text = lua_tostring(state, -1);
        // lua_tostring gives null for a nil failureText. The result then carries the console's
        // output rather than an empty string, so EXPECT_EQ against "" still fails.
        std::string result = text ? text : "(the checks did not run: " + console->getOutput() + ")";
        // The text was copied into result first: the pointer from lua_tostring is only good while
        // the value is on the stack. The pop leaves the stack as it was.
        lua_pop(state, 1);
        return result;
    }
};

// One instance of each class that scripts can have one of here (the sound
// classes have none in a game without sound).
const char* const instances = R"lua(
counter = level:createCounter(0, 1, 10, nil)
instanceOf = {
    Vec2r = Vec2r(1, 2), Vec3r = Vec3r(1, 2, 3), Vec4r = Vec4r(1, 2, 3, 4),
    Object = marker, Damagable = player, Armed = player, Player = player, Enemy = eraser,
    Level = level, ScriptObject = counter, Counter = counter,
}
)lua";

// Every registered class's __init is called with eight kinds of wrong first argument. A class that
// has a built instance in instanceOf also gets that instance, and its instance's __init gets the
// same calls. Each of the six argument lists must raise every time. Afterwards the objects that
// were passed and the Vec constructors must still work.
TEST_F(ScriptConstructorsTest, EveryBoundConstructorRefusesAnythingButANewInstance)
{
    const std::vector<std::string> names = boundClasses();
    // A floor on the number of bound classes: a registry that came back nearly empty would let the
    // loop pass while checking almost nothing.
    ASSERT_GE(names.size(), 24u);
    // instanceOf and counter must exist before the loop reads them.
    runLua(*level, instances);
    // The C++ names become a Lua table literal. For example, Vec2r and Level give "boundClasses =
    // {'Vec2r', 'Level', }"; Lua accepts the trailing comma.
    std::string list = "boundClasses = {";
    for (const std::string& name : names)
        list += "'" + name + "', ";
    runLua(*level, list + "}");

    // other is the next name in the list, wrapping round: with 24 names, index 24 gives 24 % 24 +
    // 1 = 1. stranger is always an instance of a bound class other than the one checked: Vec2r
    // while Vec3r is checked, Vec3r otherwise. Comparing tostring(class) before and after catches
    // a constructor that wrote into the class object itself.
    runLua(*level, R"lua(
for index, name in ipairs(boundClasses) do
    local class = _G[name]
    if class == nil then fail(name .. " is no global") end
    local other = _G[boundClasses[index % #boundClasses + 1]]
    local shownBefore = tostring(class)
    local constructed = instanceOf[name]
    local stranger = (name == "Vec3r") and Vec2r(9, 9) or Vec3r(9, 9, 9)
    local wrong = {
        {"a table", {}}, {"a number", 5}, {"a string", "x"}, {"nil", nil},
        {"the class itself", class}, {"another class", other},
        {"another bound instance", stranger}, {"a level object", player},
    }
    if constructed then wrong[#wrong + 1] = {"an instance constructed already", constructed} end
    local init = function(...) return class.__init(...) end
    for _, case in ipairs(wrong) do
        refuses(init, case[2], name .. ".__init on " .. case[1])
        if constructed then
            refuses(function(...) return constructed.__init(...) end, case[2],
                    "an instance's __init (" .. name .. ") on " .. case[1])
        end
    end
    if constructed and pcall(function() constructed:__init(5, 6) end) then
        fail(name .. ": instance:__init accepted")
    end
    if tostring(class) ~= shownBefore then fail(name .. " changed: " .. tostring(class)) end
end
-- The objects that were passed are untouched and still work.
if player.id ~= "player" or player.type ~= "Player" then fail("the player changed") end
local v = instanceOf.Vec2r
if v.x ~= 1 or v.y ~= 2 then fail("the constructed Vec2r changed") end
if (Vec2r(5, 6) + Vec2r(1, 1)).x ~= 6 or Vec2r(3).y ~= 3 or Vec2r(Vec2r(1, 2)).y ~= 2 then
    fail("Vec2r no longer constructs")
end
if Vec3r(1, 2, 3).z ~= 3 or Vec4r(1, 2, 3, 4).w ~= 4 then fail("Vec3r or Vec4r no longer construct") end
if not tostring(Vec2r):find("Vec2r") then fail("Vec2r shows as " .. tostring(Vec2r)) end
)lua");
    // The result is empty only if no call of refuses and no later check called fail.
    EXPECT_EQ(failures(), "");
}

// Script classes of every kind: plain, derived from a bound class with and
// without an __init of their own, two deep, and one whose __init is
// assigned after the class was made.
const char* const scriptClasses = R"lua(
class 'Plain'
function Plain:__init(n) self.n = n end
class 'FromVec' (Vec2r)
function FromVec:__init(x, y) Vec2r.__init(self, x, y)  self.tag = 'from' end
class 'Inherits' (Vec2r)
class 'Deeper' (FromVec)
function Deeper:__init() FromVec.__init(self, 7, 8) end
class 'Later' (Vec2r)
Later.__init = function(self) Vec2r.__init(self, 4, 2) end
)lua";

// The luabind idiom: a script class derived from a bound one (or from a
// script class derived so) calls its base's __init on its own new instance.
TEST_F(ScriptConstructorsTest, ScriptClassesConstructThroughTheirBases)
{
    // The script classes are defined in each test's own state before anything uses them.
    runLua(*level, scriptClasses);
    // Deeper reaches Vec2r.__init through FromVec.__init, so it must come out with 7, 8 and
    // FromVec's tag. Inherits has no __init, so its arguments (3, 4) go to Vec2r's. Later's __init
    // was assigned after the class was made and still must run. dot checks that the base's methods
    // survive: (1, 2) with (1, 1) gives 1 + 2 = 3.
    runLua(*level, R"lua(
local plain = Plain(5)
if plain.n ~= 5 then fail("Plain: n = " .. tostring(plain.n)) end
local fromVec = FromVec(1, 2)
if fromVec.x ~= 1 or fromVec.y ~= 2 or fromVec.tag ~= 'from' then fail("FromVec") end
if fromVec:dot(Vec2r(1, 1)) ~= 3 then fail("FromVec lost the base's methods") end
local inherits = Inherits(3, 4)
if inherits.x ~= 3 or inherits.y ~= 4 then fail("Inherits") end
local deeper = Deeper()
if deeper.x ~= 7 or deeper.y ~= 8 or deeper.tag ~= 'from' then fail("Deeper") end
local later = Later()
if later.x ~= 4 then fail("Later") end
made = {Plain = plain, FromVec = fromVec, Inherits = inherits, Deeper = deeper, Later = later}
)lua");
    EXPECT_EQ(failures(), "");
}

// A base's __init accepts an instance only while that instance's own construction runs. Every
// other route must raise: a script class's __init on wrong first arguments, a base constructor on
// a finished instance, a base constructed twice, another class's __init, an instance kept from a
// failed __init, and a class derived from itself.
TEST_F(ScriptConstructorsTest, ScriptClassConstructorsRefuseAnythingButANewInstance)
{
    runLua(*level, scriptClasses);
    // Twice fails on its second Vec2r.__init, which meets a base constructed already. Keeper puts
    // self in the global kept before raising, so kept is an instance whose construction never
    // finished; both constructors must still refuse it. class 'Loop' returns the function that
    // takes a base, and derive(Loop) passes the class itself; Loop must still construct.
    runLua(*level, R"lua(
made = {Plain = Plain(1), FromVec = FromVec(1, 2), Inherits = Inherits(1, 2), Deeper = Deeper()}
for _, name in ipairs({"Plain", "FromVec", "Inherits", "Deeper"}) do
    local class = _G[name]
    local wrong = {
        {"a table", {}}, {"a number", 5}, {"a string", "x"}, {"nil", nil},
        {"the class itself", class}, {"another class", Vec3r}, {"a bound class", Vec2r},
        {"another bound instance", Vec3r(1, 2, 3)}, {"a level object", player},
        {"an instance constructed already", made[name]},
    }
    for _, case in ipairs(wrong) do
        refuses(function(...) return class.__init(...) end, case[2], name .. ".__init on " .. case[1])
    end
end
-- Through the base: an instance of a derived class constructed already, or
-- of a class not derived from it.
refuses(function(...) return Vec2r.__init(...) end, made.FromVec, "Vec2r.__init on a FromVec")
refuses(function(...) return Vec3r.__init(...) end, made.FromVec, "Vec3r.__init on a FromVec")
refuses(function(...) return Vec2r.__init(...) end, made.Plain, "Vec2r.__init on a Plain")
if made.FromVec.x ~= 1 or made.Deeper.x ~= 7 or made.Plain.n ~= 1 then fail("an instance changed") end

-- A base constructed twice, another class's constructor, an instance kept by
-- an __init that failed.
class 'Twice' (Vec2r)
function Twice:__init() Vec2r.__init(self, 1, 2)  Vec2r.__init(self, 3, 4) end
if pcall(Twice) then fail("Twice constructed its base twice") end
class 'Cross' (Vec2r)
Cross.__init = Vec3r.__init
if pcall(Cross, 1, 2, 3) then fail("Cross took Vec3r's constructor") end
class 'Keeper' (Vec2r)
function Keeper:__init() kept = self  assert(false, 'refused') end
if pcall(Keeper) then fail("Keeper") end
refuses(function(...) return Vec2r.__init(...) end, kept, "Vec2r.__init on a failed Keeper")
refuses(function(...) return Keeper.__init(...) end, kept, "Keeper.__init on a failed Keeper")

-- A class made its own base.
local derive = class 'Loop'
derive(Loop)
function Loop:__init() self.fine = true end
local loop = Loop()
if not loop.fine then fail("Loop") end
refuses(function(...) return Vec2r.__init(...) end, loop, "Vec2r.__init on a Loop")
)lua");
    EXPECT_EQ(failures(), "");
}

} // namespace
