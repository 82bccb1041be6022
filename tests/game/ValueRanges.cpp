// Numbers far out of the game's scale, from level files and from scripts: a
// refused object with one ERROR line, a refused script value with a Lua
// error that names the member, a body that runs away killed before the
// physics step. The level ticks on in every case; before, ODE's asserts ended
// the program or a tick never finished.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "GameObject.h"
#include "ValueRanges.h"

namespace {

// A floor to fall on and a player, so that contacts, thrust and the
// collision effects all run.
std::string levelWith(const std::string& objects, const std::string& gravity = "<Gravity x=\"0\" y=\"10\"/>")
{
    return "<Level name=\"Ranges\">" + gravity + R"(<Objects>
        <Object type="Player" id="player" x="0" y="-2"/>
        <Object type="Wall" id="floor">
            <Vertex x="-40" y="0"/><Vertex x="40" y="0"/><Vertex x="40" y="8"/><Vertex x="-40" y="8"/>
        </Object>
        <Object type="Accelerator" id="pad" x="10" y="-2"/>)" +
           objects + "</Objects></Level>";
}

std::string wall(const std::string& attributes)
{
    return "<Object type=\"Wall\" id=\"hostile\" dynamic=\"1\" " + attributes +
           "><Vertex x=\"0\" y=\"0\"/><Vertex x=\"2\" y=\"0\"/><Vertex x=\"2\" y=\"2\"/></Object>";
}

class RangesTest : public test::LevelTest
{
protected:
    int errorLines() const
    {
        int count = 0;
        for (const test::LevelLog::Line& line : log->lines)
            if (line.level == LogLevel::ERROR) ++count;
        return count;
    }

    // Two seconds of play with the player's ship thrusting into the field.
    void play()
    {
        for (int i = 0; i < 200; ++i) {
            if (GameObject* ship = level->getObject("player")) ship->setVelocity(Vec2f(20, -5));
            tick();
        }
    }
};

struct HostileAttribute
{
    const char* name;
    std::string objects;
    std::string gravity;
    bool refused; // with one ERROR line; else loaded, without one
};

TEST_F(RangesTest, HostileLevelAttributesAreRefusedAndTheLevelTicks)
{
    const std::string normal = "<Gravity x=\"0\" y=\"10\"/>";
    const std::vector<HostileAttribute> cases = {
        {"gravity", "", "<Gravity x=\"0\" y=\"1e9\"/>", true},
        {"gravityNegative", "", "<Gravity x=\"-1e30\" y=\"10\"/>", true},
        {"eraserFarOut", R"(<Object type="Enemy_Eraser" id="hostile" x="1e10" y="-5"/>)", normal, true},
        {"stationFarOut", R"(<Object type="Enemy_AAStation" id="hostile" x="5" y="1e30"/>)", normal, true},
        {"garageFarOut", R"(<Object type="Garage" id="hostile" x="-1e30" y="-3"/>)", normal, true},
        {"velocity", R"(<Object type="Enemy_Eraser" id="hostile" x="5" y="-5" velocityX="1e20"/>)", normal,
         true},
        {"velocityHuge", wall("velocityY=\"1e38\""), normal, true},
        {"wallRadius", wall("radius=\"1e12\""), normal, true},
        {"wallMass", wall("mass=\"1e30\""), normal, true},
        {"wallShift", wall("shift=\"1e30\""), normal, true},
        {"vertexFarOut",
         R"(<Object type="Wall" id="hostile"><Vertex x="0" y="0"/><Vertex x="1e9" y="0"/></Object>)", normal,
         true},
        {"acceleratorStrength", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" strength="1e12"/>)",
         normal, true},
        {"acceleratorSpeed", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" targetSpeed="1e12"/>)",
         normal, true},
        {"acceleratorRadius", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" radius="1e12"/>)",
         normal, true},
        {"spin", wall("x=\"-5\" y=\"-3\" angularVelocity=\"1e37\""), normal, true},
        {"angle", wall("angle=\"1e30\""), normal, true},
        {"movementFriction", wall("movementFriction=\"-1\""), normal, true},
        {"rotationFriction", wall("rotationFriction=\"-0.5\""), normal, true},
        {"tinyButFine", wall("x=\"1e-300\" y=\"-3\" velocityX=\"-1e-300\""), normal, false},
        // Radius 0 and images of size 0 or below are taken: ODE takes a
        // sphere or capsule of radius 0, and an image has no body.
        {"wallRadiusZero", wall("radius=\"0\""), normal, false},
        {"staticWallRadiusZero",
         R"(<Object type="Wall" id="hostile" radius="0"><Vertex x="-5" y="-1"/><Vertex x="5" y="-1"/></Object>)",
         normal, false},
        {"acceleratorRadiusZero", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" radius="0"/>)", normal,
         false},
        {"imageSizeZero", R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="0"/>)", normal, false},
        {"imageSizeNegative", R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="-3" sizeY="-1"/>)",
         normal, false},
        {"imageSizeHuge", R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="1e30"/>)", normal, true},
    };
    for (const HostileAttribute& c : cases) {
        SCOPED_TRACE(c.name);
        loadText(levelWith(c.objects, c.gravity));
        ASSERT_TRUE(level->isPlayable());
        if (c.objects.empty()) {
            // Gravity: a refused component keeps 0.
            EXPECT_EQ(level->getGravity().x(), 0.0f);
            EXPECT_TRUE(level->getGravity().y() == 0 || level->getGravity().y() == 10);
        } else {
            EXPECT_EQ(level->getObject("hostile") == nullptr, c.refused);
        }
        EXPECT_EQ(errorLines(), c.refused ? 1 : 0);
        play();
        EXPECT_NE(level->getObject("floor"), nullptr);
        log->lines.clear();
    }
}

struct HostileScript
{
    const char* member;
    const char* statement;
};

TEST_F(RangesTest, HostileScriptValuesAreLuaErrorsAndTheLevelTicks)
{
    const std::vector<HostileScript> cases = {
        {"gravity", "level.gravity = Vec2r(0, 1e12)"},
        {"position", "player.position = Vec2r(1e30, 0)"},
        {"velocity", "player.velocity = Vec2r(0, -1e30)"},
        {"angularVelocity", "player.angularVelocity = 1e37"},
        {"movementFriction", "player.movementFriction = -1"},
        {"rotationFriction", "player.rotationFriction = -1"},
        {"mass", "player.mass = 1e30"},
        {"strength", "pad.strength = 1e12"},
        {"targetSpeed", "pad.targetSpeed = -1e30"},
        {"explode", "player:explode(5, 0, 1e30, false, 0)"},
        {"explode", "player:explode(2147483647, 0, 1, false, 0)"},
        {"explode", "player:explode(100000, 0, 1, false, 0)"},
        {"setupWeapon", "player:setupWeapon(1, Vec2r(1e30, 0))"},
    };
    loadText(levelWith(""));
    ASSERT_TRUE(level->isPlayable());
    for (const HostileScript& c : cases) {
        SCOPED_TRACE(c.statement);
        test::runLua(*level, std::string("ok, message = pcall(function() ") + c.statement + " end)");
        EXPECT_TRUE(test::luaTrue(*level, "not ok and type(message) == 'string'"));
        EXPECT_TRUE(test::luaTrue(*level, std::string("message:find('") + c.member + ":', 1, true) ~= nil"));
        for (int i = 0; i < 20; ++i)
            tick();
    }
    play();
    EXPECT_NE(level->getObject("player"), nullptr);
    EXPECT_EQ(level->getGravity().y(), 10.0f);
}

// What the ranges still let through moves the world as asked.
TEST_F(RangesTest, ValuesWithinTheRangesPass)
{
    loadText(levelWith(""));
    ASSERT_TRUE(level->isPlayable());
    test::runLua(*level, "level.gravity = Vec2r(0, 20); player.rotationFriction = 0; "
                         "player.velocity = Vec2r(0, -1000); pad.strength = 2; player.mass = 2");
    EXPECT_EQ(level->getGravity().y(), 20.0f);
    GameObject* ship = level->getObject("player");
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->getRotationFriction(), 0.0f);
    EXPECT_EQ(ship->getVelocity().y(), -1000.0f);
    EXPECT_FLOAT_EQ(ship->getMass(), 2.0f);
}

struct Runaway
{
    const char* name;
    void (*push)(GameObject&);
};

// What the ranges cannot stop, a body pushed beyond the world by forces
// piling up, dies before the step instead of reaching ODE.
TEST_F(RangesTest, BodiesThatLeaveTheWorldAreKilledBeforeTheStep)
{
    const std::vector<Runaway> cases = {
        {"farOut", [](GameObject& o) { o.setPosition(Vec2f(3e6f, 0)); }},
        {"notANumber", [](GameObject& o) { o.setPosition(Vec2f(std::nanf(""), 0)); }},
        {"fast", [](GameObject& o) { o.setVelocity(Vec2f(0, 1e30f)); }},
        {"spinning", [](GameObject& o) { o.setAngularVelocity(1e37f); }},
        {"frictionBelowZero", [](GameObject& o) { o.setFrictions(-1, -1); }},
    };
    for (const Runaway& c : cases) {
        SCOPED_TRACE(c.name);
        loadText(levelWith(wall("x=\"-5\" y=\"-3\"")));
        ASSERT_TRUE(level->isPlayable());
        GameObject* runaway = level->getObject("hostile");
        ASSERT_NE(runaway, nullptr);
        test::runLua(*level, "killed = 0; hostile.onKilled = function() killed = killed + 1 end");
        c.push(*runaway);
        EXPECT_EQ(level->getObjects().size(), 4u);
        play();
        EXPECT_EQ(level->getObject("hostile"), nullptr);
        EXPECT_TRUE(test::luaTrue(*level, "killed == 1"));
        EXPECT_TRUE(log->contains(LogLevel::WARNING, "hostile hat die Welt verlassen"));
        EXPECT_NE(level->getObject("player"), nullptr);
        log->lines.clear();
    }
}

TEST_F(RangesTest, ABlastMakesABoundedNumberOfDebris)
{
    loadText(levelWith(""));
    ASSERT_TRUE(level->isPlayable());
    GameObject* ship = level->getObject("player");
    ASSERT_NE(ship, nullptr);
    const std::size_t before = level->getObjects().size();
    ship->explode(2147483647, 3, 1e30f, 1e30f, false, 0, 0, 0);
    const std::size_t debris = level->getObjects().size() - before;
    EXPECT_EQ(debris, static_cast<std::size_t>(ValueRanges::debrisCount.max));
    tick(10);
}

} // namespace
