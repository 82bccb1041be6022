// Numbers from level files and from scripts: faults (not finite, or what
// ODE asserts on) refused with a log line or a Lua error that names the
// member, everything else used however far out, and a body that runs away
// killed before the physics step. The level ticks on in every case; before,
// ODE's asserts ended the program, or ranges far narrower than the faults
// left out whole objects.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "GameObject.h"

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
    bool built;   // the object "hostile" is in the level after loading
    int errors;   // ERROR lines of the load
    int warnings; // WARNING lines of the load that name "hostile"
};

// Only faults are refused: numbers that are not finite and values ODE
// asserts on. A common attribute that is one keeps its default, with a
// WARNING, and the object is built; anything finite is used, however far
// out, and what runs away the world guard takes out of the game.
TEST_F(RangesTest, OnlyFaultsAreRefusedAndTheLevelTicks)
{
    const std::string normal = "<Gravity x=\"0\" y=\"10\"/>";
    const std::vector<HostileAttribute> cases = {
        {"gravityHuge", "", "<Gravity x=\"0\" y=\"1e9\"/>", false, 0, 0},
        {"gravityNotANumber", "", "<Gravity x=\"nan\" y=\"10\"/>", false, 1, 0},
        {"farOutOfTheOrdinary", R"(<Object type="Enemy_Eraser" id="hostile" x="200000" y="-5"/>)", normal,
         true, 0, 0},
        {"eraserFarOut", R"(<Object type="Enemy_Eraser" id="hostile" x="1e10" y="-5"/>)", normal, true, 0, 1},
        {"stationFarOut", R"(<Object type="Enemy_AAStation" id="hostile" x="5" y="1e30"/>)", normal, true, 0,
         1},
        {"garageFarOut", R"(<Object type="Garage" id="hostile" x="-1e30" y="-3"/>)", normal, true, 0, 1},
        {"positionNotANumber", R"(<Object type="Garage" id="hostile" x="nan" y="-3"/>)", normal, true, 0, 1},
        {"velocity", R"(<Object type="Enemy_Eraser" id="hostile" x="5" y="-5" velocityX="1e20"/>)", normal,
         true, 0, 0},
        {"velocityHuge", wall("velocityY=\"1e38\""), normal, true, 0, 0},
        {"velocityPastAFloat", wall("velocityY=\"1e39\""), normal, true, 0, 1},
        {"staticWallRadius", R"(<Object type="Wall" id="hostile" radius="1e12"><Vertex x="-5" y="-1"/>
            <Vertex x="5" y="-1"/></Object>)",
         normal, true, 0, 0},
        // On a body, ODE's collision space asserts on a geometry this large.
        {"wallRadius", wall("radius=\"1e12\""), normal, false, 1, 0},
        {"wallRadiusNegative", wall("radius=\"-1\""), normal, false, 1, 0},
        {"wallMass", wall("mass=\"1e30\""), normal, true, 0, 0},
        {"wallMassZero", wall("mass=\"0\""), normal, false, 1, 0},
        {"wallShift", wall("shift=\"1e5\""), normal, true, 0, 0},
        {"vertexFarOut",
         R"(<Object type="Wall" id="hostile"><Vertex x="0" y="0"/><Vertex x="1e9" y="0"/></Object>)", normal,
         true, 0, 0},
        {"acceleratorStrength", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" strength="1e12"/>)",
         normal, true, 0, 0},
        {"acceleratorSpeed", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" targetSpeed="1e12"/>)",
         normal, true, 0, 0},
        {"acceleratorRadius", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" radius="1e12"/>)",
         normal, true, 0, 0},
        {"acceleratorRadiusNegative", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" radius="-1"/>)",
         normal, true, 0, 1},
        {"spin", wall("x=\"-5\" y=\"-3\" angularVelocity=\"1e37\""), normal, true, 0, 0},
        {"angle", wall("angle=\"1e30\""), normal, true, 0, 0},
        {"movementFriction", wall("movementFriction=\"-1\""), normal, true, 0, 1},
        {"rotationFriction", wall("rotationFriction=\"-0.5\""), normal, true, 0, 1},
        {"tinyButFine", wall("x=\"1e-300\" y=\"-3\" velocityX=\"-1e-300\""), normal, true, 0, 0},
        {"wallRadiusZero", wall("radius=\"0\""), normal, true, 0, 0},
        {"staticWallRadiusZero",
         R"(<Object type="Wall" id="hostile" radius="0"><Vertex x="-5" y="-1"/><Vertex x="5" y="-1"/></Object>)",
         normal, true, 0, 0},
        {"acceleratorRadiusZero", R"(<Object type="Accelerator" id="hostile" x="0" y="-2" radius="0"/>)",
         normal, true, 0, 0},
        {"imageSizeZero", R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="0"/>)", normal, true,
         0, 0},
        {"imageSizeNegative",
         R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="-3" sizeY="-1"/>)", normal, true, 0,
         0},
        {"imageSizeHuge", R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="1e30"/>)", normal,
         true, 0, 0},
        {"imageSizeNotANumber",
         R"(<Object type="StaticImage" id="hostile" x="0" y="-2" size="nan" sizeX="4"/>)", normal, true, 0,
         1},
    };
    for (const HostileAttribute& c : cases) {
        SCOPED_TRACE(c.name);
        loadText(levelWith(c.objects, c.gravity));
        ASSERT_TRUE(level->isPlayable());
        if (c.objects.empty()) {
            EXPECT_EQ(level->getGravity().x(), 0.0f);
            EXPECT_EQ(level->getGravity().y(), c.errors == 0 ? 1e9f : 10.0f);
        } else {
            EXPECT_EQ(level->getObject("hostile") != nullptr, c.built);
        }
        EXPECT_EQ(errorLines(), c.errors);
        EXPECT_EQ(log->count(LogLevel::WARNING, "hostile"), c.warnings);
        play();
        EXPECT_NE(level->getObject("floor"), nullptr);
        for (GameObject* object : level->getObjects()) {
            SCOPED_TRACE(object->getId());
            if (!object->getBody()) continue;
            EXPECT_TRUE(std::isfinite(object->getPosition().x()) && std::isfinite(object->getPosition().y()));
        }
        log->lines.clear();
    }
}

// A common attribute that is not a number keeps its default and the object
// is built with everything else it names.
TEST_F(RangesTest, ARefusedCommonAttributeKeepsItsDefault)
{
    loadText(levelWith(R"(<Object type="Garage" id="hostile" x="nan" y="-3" angle="90"
        movementFriction="-2" rotationFriction="0.5"/>)"));
    GameObject* garage = level->getObject("hostile");
    ASSERT_NE(garage, nullptr);
    EXPECT_EQ(garage->getPosition().x(), 0.0f);
    EXPECT_EQ(garage->getPosition().y(), -3.0f);
    EXPECT_NEAR(garage->getAngle(), 1.5708f, 1e-4f);
    EXPECT_FLOAT_EQ(garage->getMovementFriction(), 0.75f);
    EXPECT_FLOAT_EQ(garage->getRotationFriction(), 0.5f);
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "Objekt hostile: x au\xDF"
                                                 "erhalb von"));
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "Objekt hostile: movementFriction au\xDF"
                                                 "erhalb von"));
    EXPECT_EQ(errorLines(), 0);
}

struct HostileScript
{
    const char* member;
    const char* statement;
};

// Only values that are not finite, and those ODE asserts on, are Lua errors
// that name the member.
TEST_F(RangesTest, FaultyScriptValuesAreLuaErrorsAndTheLevelTicks)
{
    const std::vector<HostileScript> cases = {
        {"gravity", "level.gravity = Vec2r(0, 1 / 0)"},
        {"position", "player.position = Vec2r(0 / 0, 0)"},
        // Out of the world: the game's float sums of it overflow.
        {"position", "player.position = Vec2r(1e30, 0)"},
        {"velocity", "player.velocity = Vec2r(0, -1e39)"},
        {"angularVelocity", "player.angularVelocity = 1 / 0"},
        {"movementFriction", "player.movementFriction = -1"},
        {"rotationFriction", "player.rotationFriction = -1"},
        {"mass", "player.mass = 0"},
        {"mass", "player.mass = -1"},
        {"strength", "pad.strength = 0 / 0"},
        {"targetSpeed", "pad.targetSpeed = -1e39"},
        {"explode", "player:explode(5, 0, 1 / 0, false, 0)"},
        // Four times the size is the blast's radius.
        {"explode", "player:explode(5, 0, 1e38, false, 0)"},
        {"setupWeapon", "player:setupWeapon(1, Vec2r(0 / 0, 0))"},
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

// Values far out of the game's scale are used as asked; the level ticks on,
// and whatever they throw out of the world the world guard removes.
TEST_F(RangesTest, FarOutScriptValuesAreUsed)
{
    struct Case
    {
        const char* statement;
        const char* check; // true afterwards, before any tick
    };
    const std::vector<Case> cases = {
        {"level.gravity = Vec2r(0, 1e12)", "level.gravity.y > 0.99e12"},
        {"player.position = Vec2r(200000, 0)", "player.position.x == 200000"},
        {"player.velocity = Vec2r(0, -1e30)", "player.velocity.y < -1e29"},
        {"player.angularVelocity = 1e37", "player.angularVelocity > 1e36"},
        {"player.mass = 1e30", "player.mass > 1e29"},
        {"player.movementFriction = 1e30", "player.movementFriction > 1e29"},
        {"pad.strength = 1e12", "pad.strength > 0.99e12"},
        {"pad.targetSpeed = -1e30", "pad.targetSpeed < -1e29"},
        {"player:explode(5, 0, 1e30, true, 0)", "true"},
        {"player:explode(-5, 0, -3, false, 0)", "true"},
        {"player:explode(100000, 0, 1, false, 0)", "true"},
        {"player:setupWeapon(1, Vec2r(1e30, 0))", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        loadText(levelWith(""));
        ASSERT_TRUE(level->isPlayable());
        test::runLua(*level, std::string("ok, message = pcall(function() ") + c.statement + " end)");
        EXPECT_TRUE(test::luaTrue(*level, "ok"));
        EXPECT_TRUE(test::luaTrue(*level, c.check));
        play();
        EXPECT_NE(level->getObject("floor"), nullptr);
        for (GameObject* object : level->getObjects()) {
            SCOPED_TRACE(object->getId());
            if (!object->getBody()) continue;
            EXPECT_TRUE(std::isfinite(object->getPosition().x()) && std::isfinite(object->getPosition().y()));
        }
    }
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
        {"farOut", [](GameObject& o) { o.setPosition(Vec2f(3e7f, 0)); }},
        // Past ODE's reach: its collision space would assert in this step.
        {"pastTheSpace", [](GameObject& o) { o.setPosition(Vec2f(2e8f, 0)); }},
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

// However many pieces a blast asks for, the level's bounds on objects decide.
TEST_F(RangesTest, ABlastMakesAsMuchDebrisAsTheLevelTakes)
{
    loadText(levelWith(""));
    ASSERT_TRUE(level->isPlayable());
    GameObject* ship = level->getObject("player");
    ASSERT_NE(ship, nullptr);
    const std::size_t before = level->getObjects().size();
    ship->explode(2147483647, 3, 1e30f, 1e30f, false, 0, 0, 0);
    const std::size_t debris = level->getObjects().size() - before;
    EXPECT_EQ(debris, static_cast<std::size_t>(context->limits.objectsPerTick));
    EXPECT_EQ(log->count(LogLevel::WARNING, "zu viele Objekte"), 1);
    ship->explode(-7, 3, 1, 1, false, 0, 0, 0);
    EXPECT_EQ(level->getObjects().size() - before, debris);
    tick(10);
}

// What the physics survives, measured where the old ranges stopped short of
// it: a ship that flies into a wall of radius 1e5 far out, a blast of size
// 1e6 drawn, and bodies at the world guard's extent, touching and crossing it.
TEST_F(RangesTest, WhatThePhysicsSurvives)
{
    loadText(levelWith(R"(
        <Object type="Wall" id="bulk" x="9999000" y="0" radius="1e5" shift="0">
            <Vertex x="-10" y="0"/><Vertex x="10" y="0"/></Object>
        <Object type="Enemy_Eraser" id="rim" x="9999900" y="-200000"/>
        <Object type="Enemy_Eraser" id="rim2" x="9999900" y="-200003"/>
        <Object type="Enemy_Eraser" id="leaving" x="9999999" y="-3e5" velocityX="50000"/>)",
                       "<Gravity x=\"0\" y=\"10\"/><Background>backgrounds\\cave.png</Background>"),
             false);
    ASSERT_EQ(level->getError(), 0);
    GameObject* ship = level->getObject("player");
    ASSERT_NE(ship, nullptr);
    ship->setPosition(Vec2f(9999000.0f, -100010.0f));
    ship->setVelocity(Vec2f(0.0f, 20.0f));
    for (int i = 0; i < 100; ++i)
        tick();
    ship = level->getObject("player");
    ASSERT_NE(ship, nullptr) << "stopped by the wall, not thrown out of the world";
    EXPECT_LT(ship->getPosition().y(), -99990.0f);
    EXPECT_TRUE(std::isfinite(ship->getVelocity().y()));
    EXPECT_NE(level->getObject("rim"), nullptr);
    EXPECT_NE(level->getObject("rim2"), nullptr);
    EXPECT_EQ(level->getObject("leaving"), nullptr);

    ship->setPosition(Vec2f(0.0f, -2.0f));
    test::runLua(*level, "player:explode(20, 0, 1e6, true, 1)");
    for (int i = 0; i < 50; ++i) {
        tick();
        level->render();
    }
    EXPECT_NE(level->getObject("floor"), nullptr);
}

} // namespace
