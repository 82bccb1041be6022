// Loading a level file: error codes, the object registry, generated ids,
// header paths, the script state and what scripts may hold.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "GameObject.h"
#include "LevelTesting.h"
#include "ScriptManager.h"

#include <lua.hpp>

namespace {

using test::LevelTest;
using test::luaTrue;
using test::runLua;
using test::writeLevel;

// Splices the attribute text verbatim into an Object of type Dummy, so dummy("id=\"a\"") gives
// <Object type="Dummy" id="a"/>. An empty argument leaves an object with no id.
std::string dummy(const char* attributes)
{
    return std::string("<Object type=\"Dummy\" ") + attributes + "/>";
}

// Builds a Level named "T". Extra text goes before <Objects>, which is where the header elements
// such as Background and Music are placed.
std::string levelWith(const std::string& objects, const std::string& extra = "")
{
    return "<Level name=\"T\">" + extra + "<Objects>" + objects + "</Objects></Level>";
}

struct LoadCase
{
    const char* name;
    const char* xml; // null: no file at all
    // error and playable are what getError and isPlayable must return. errorLine, when not null,
    // is text that an ERROR log line must contain.
    int error;
    bool playable;
    const char* errorLine;
};

class LevelLoading : public LevelTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(LevelLoading, ReportsItsErrorCode)
{
    const LoadCase& c = GetParam();
    // With XML, the text is loaded under the case's name. Without it, load asks for a file of that
    // name that was never written, which is the missing-file case.
    if (c.xml)
        loadText(c.xml, true, std::string(c.name) + ".xml");
    else
        load(std::string(c.name) + ".xml");
    EXPECT_EQ(level->getError(), c.error);
    EXPECT_EQ(level->isPlayable(), c.playable);
    if (c.errorLine) {
        EXPECT_TRUE(log->contains(LogLevel::ERROR, c.errorLine)) << c.errorLine;
    }
}

// Five cases. A missing file and unparsable XML both give error 1 and an unplayable level. A root
// other than Level gives 2. A Level without Objects gives 1 yet stays playable. An empty Objects
// gives 0. The name generator returns each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelLoading,
    testing::Values(LoadCase{"missing", nullptr, 1, false, "Datei missing.xml konnte nicht geladen werden"},
                    LoadCase{"broken", "<Level><Objects>", 1, false,
                             "Datei broken.xml konnte nicht geladen werden"},
                    LoadCase{"nolevel", "<Other/>", 2, false, "nolevel.xml: <Level>-Element fehlt"},
                    LoadCase{"noobjects", "<Level name=\"x\"/>", 1, true, "<Objects>-Tag fehlt"},
                    LoadCase{"empty", "<Level><Objects/></Level>", 0, true, nullptr}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(LevelTest, LevelWithoutObjectsStillRunsItsScript)
{
    // Without any Objects element only a WARNING is logged, and the Script still runs. The name
    // falls back to "Unbenannter Level", as seen through the script global level.
    loadText("<Level><Script>ran = 42</Script></Level>");
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "test.xml: Es wurden keine Objekte erzeugt"));
    EXPECT_TRUE(luaTrue(*level, "ran == 42"));
    EXPECT_TRUE(luaTrue(*level, "level ~= nil and level.name == 'Unbenannter Level'"));
}

TEST_F(LevelTest, TheScriptKeepsItsLines)
{
    // Joined into one line, the comment would swallow the assignment.
    loadText("<Level><Objects/><Script>-- a comment of the author's\n  ran = 42\n</Script></Level>");
    EXPECT_TRUE(luaTrue(*level, "ran == 42"));
    // Inside CDATA the < needs no escaping. 43 < 44 evaluates to true, so ran becomes true, which
    // also shows the comment ended at its line feed.
    loadText("<Level><Objects/><Script><![CDATA[-- in a CDATA section\nran = 43 < 44]]></Script></Level>");
    EXPECT_TRUE(luaTrue(*level, "ran == true"));
}

TEST_F(LevelTest, PresentationNeedsABackground)
{
    // No Background element gives Presentation and an unplayable level. Adding one on the next
    // load brings the error to 0, and the streamed file name shows what was resolved if it does
    // not.
    loadText(levelWith(""), false);
    EXPECT_EQ(level->getError(), Level::Presentation);
    EXPECT_FALSE(level->isPlayable());

    loadText(levelWith("", "<Background>backgrounds\\cave.png</Background>"), false);
    EXPECT_EQ(level->getError(), 0) << level->getBackgroundFile();
}

// A level file's music and background stay below "data\": a name that
// leaves it gets one ERROR line and what a missing file gets, a level that
// cannot be shown without its background and one that plays in silence
// without its music, although a picture and a sound lie where the name
// points.
TEST_F(LevelTest, MediaNamesThatLeaveDataAreRefused)
{
    // A 4 by 4 picture whose 64 bytes are all 200. It and the copied sound lie in the working
    // folder, outside data, so any name that reached them would load real media.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    ASSERT_TRUE(test::writePng("secret.png", 4, 4, pixels.data(), 4));
    std::filesystem::copy_file(test::dataPath("beep.ogg"), "secret.ogg");
    const std::string background = "<Background>backgrounds\\cave.png</Background>";

    for (const std::string& name : test::namesLeavingData("secret.png")) {
        SCOPED_TRACE(name);
        // Cleared before each load so that the counts cover only that load's lines.
        log->lines.clear();
        loadText(levelWith("", "<Background>" + name + "</Background>"), false);
        EXPECT_EQ(level->getError(), Level::Presentation);
        EXPECT_EQ(level->getBackgroundFile(), "");
        EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), 1);
        EXPECT_EQ(log->count(LogLevel::ERROR, ""), 1) << "nothing else was tried";
    }
    for (const std::string& name : test::namesLeavingData("secret.ogg")) {
        SCOPED_TRACE(name);
        log->lines.clear();
        // A valid background is given so the error stays 0. The refused music only leaves the
        // music name empty.
        loadText(levelWith("", "<Music>" + name + "</Music>" + background), false);
        EXPECT_EQ(level->getError(), 0);
        EXPECT_EQ(level->getMusicFile(), "");
        EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), 1);
    }

    // Beside the level file the name must stay in the level's folder, too.
    log->lines.clear();
    // The level lands in data\levels\deep\er, judging by the campaign path below. Four ".." steps
    // climb to data\levels\deep, data\levels, data, then the working folder, where secret.png
    // lies. Exactly one refusal is still expected.
    writeLevel("deep/er/level.xml",
               levelWith("", "<Background lookInLevelDir=\"1\">..\\..\\..\\..\\secret.png"
                             "</Background>"));
    load("deep\\er\\level.xml", false);
    EXPECT_EQ(level->getError(), Level::Presentation);
    EXPECT_EQ(log->count(LogLevel::ERROR, test::refusedNameLine), 1);

    // The names of the shipped levels still load.
    loadText(levelWith("", "<Music>mainmenu.ogg</Music><Background>backgrounds/tech.png</Background>"),
             false);
    EXPECT_EQ(level->getError(), 0);
    // A forward slash in the background name is accepted too. Music without lookInLevelDir
    // resolves under data, with a backslash separator.
    EXPECT_EQ(level->getMusicFile(), "data\\mainmenu.ogg");
}

TEST_F(LevelTest, RegistryRefusesDuplicatesAndUnknownTypes)
{
    // Objects: a at x 0, a duplicate a at x 5, a lowercase type "dummy", an object without a type,
    // and d. Only the first a and d survive, so the type match is case-sensitive and the first of
    // two duplicate ids wins.
    loadText(levelWith((dummy("id=\"a\"")) + dummy("id=\"a\" x=\"5\"") +
                       "<Object type=\"dummy\" id=\"b\"/><Object id=\"c\"/>" + dummy("id=\"d\"")));
    EXPECT_EQ(level->getObjects().size(), 2u);
    ASSERT_NE(level->getObject("a"), nullptr);
    EXPECT_EQ(level->getObject("a")->getPosition().x(), 0.0f);
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "Objekt mit der ID a existiert bereits"));
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "Unbekannter Objekttyp: dummy"));
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "type-Attribut fehlt"));
    EXPECT_EQ(level->getObject("b"), nullptr);
    EXPECT_EQ(level->getObject("c"), nullptr);
    // Each registered object becomes a Lua global under its id, with id and type fields.
    EXPECT_TRUE(luaTrue(*level, "a ~= nil and a.id == 'a' and d.type == 'Dummy'"));
}

TEST_F(LevelTest, GeneratedIdsCountOnAcrossTheLevel)
{
    // The two unnamed dummies get Obj_00000001 and Obj_00000002. The named one between them takes
    // no number, and the next generated id continues at 3.
    loadText(levelWith((dummy("")) + dummy("id=\"named\"") + dummy("")));
    EXPECT_NE(level->getObject("Obj_00000001"), nullptr);
    EXPECT_NE(level->getObject("Obj_00000002"), nullptr);
    EXPECT_EQ(level->generateObjectId(), "Obj_00000003");
    EXPECT_TRUE(luaTrue(*level, "Obj_00000002.type == 'Dummy'"));
}

TEST_F(LevelTest, HeaderPathsLieBelowDataOrBesideTheLevel)
{
    writeLevel("campaign1/level3.xml",
               "<Level name=\"Drei\" type=\"TimeAttack\"><Description>Hin und her</Description>"
               "<Music lookInLevelDir=\"1\">x.ogg</Music><Background>bg.png</Background><Objects/></Level>");
    load("campaign1\\level3.xml");
    // lookInLevelDir puts the music beside the level file in data\levels\campaign1. The background
    // has no such attribute, so it resolves under data.
    EXPECT_EQ(level->getMusicFile(), "data\\levels\\campaign1\\x.ogg");
    EXPECT_EQ(level->getBackgroundFile(), "data\\bg.png");
    EXPECT_TRUE(level->isTimeAttack());
    EXPECT_EQ(level->getName(), "Drei");
    EXPECT_EQ(level->getDescription(), "Hin und her");

    // Reads only the header from the same path, without loading a level.
    const Level::Info info = Level::readLevelInfo("campaign1\\level3.xml");
    EXPECT_EQ(info.name, "Drei");
    EXPECT_EQ(info.type, "TimeAttack");
    EXPECT_EQ(info.description, "Hin und her");
}

TEST_F(LevelTest, ReadLevelInfoDefaults)
{
    writeLevel("bare.xml", "<Level/>");
    const Level::Info bare = Level::readLevelInfo("bare.xml");
    EXPECT_EQ(bare.name, "Unbenannter Level");
    EXPECT_EQ(bare.type, "Standard");
    EXPECT_EQ(bare.description, "");
    // A missing file gives empty strings rather than the defaults, which tells it apart from a
    // bare Level.
    const Level::Info missing = Level::readLevelInfo("nothing.xml");
    EXPECT_EQ(missing.name, "");
    EXPECT_EQ(missing.type, "");
}

TEST_F(LevelTest, TimeAttackNeedsTheExactType)
{
    // Only the exact spelling "TimeAttack" counts; the lowercase form gives a standard level.
    loadText("<Level type=\"timeattack\"><Objects/></Level>");
    EXPECT_FALSE(level->isTimeAttack());
}

TEST_F(LevelTest, CommonAttributesAreRead)
{
    loadText(
        levelWith(dummy("id=\"p\" x=\"3\" y=\"-2\" angle=\"90\" visible=\"0\" frozen=\"1\" passThrough=\"1\" "
                        "playerCollisionDamageScale=\"2.5\"")));
    GameObject* p = level->getObject("p");
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->getPosition().x(), 3);
    EXPECT_FLOAT_EQ(p->getPosition().y(), -2);
    // The angle is given in degrees and stored in radians: 90 becomes π/2, about 1.5707963.
    EXPECT_NEAR(p->getAngle(), 1.5707963f, 1e-5f);
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(p->isFrozen());
    EXPECT_TRUE(p->isPassThrough());
    EXPECT_FLOAT_EQ(p->getPlayerCollisionDamageScale(), 2.5f);
    // Values not in the XML keep their defaults: movement friction 0.75, rotation friction 0.1,
    // and the largest float as the mass.
    EXPECT_FLOAT_EQ(p->getMovementFriction(), 0.75f);
    EXPECT_FLOAT_EQ(p->getRotationFriction(), 0.1f);
    EXPECT_EQ(p->getMass(), 3.4028235e38f);
}

TEST_F(LevelTest, ZombiesStayReachableAndComeBack)
{
    loadText(levelWith(dummy("id=\"z\"")) + "");
    ASSERT_TRUE(luaTrue(*level, "z ~= nil"));
    // With turnToZombie set before kill, the next tick moves the object from the registry to the
    // zombie list instead of deleting it, and the Lua global stays with zombie set to true.
    ScriptManager::inst().executeString("z.turnToZombie = true; z:kill()", level->getScriptState());
    EXPECT_TRUE(level->getObject("z")->isDead());
    tick();
    EXPECT_EQ(level->getObject("z"), nullptr);
    ASSERT_EQ(level->getZombies().size(), 1u);
    EXPECT_TRUE(luaTrue(*level, "z.zombie == true"));

    // Reanimation restores the registry entry at once, without waiting for a tick.
    ScriptManager::inst().executeString("z:reanimate()", level->getScriptState());
    EXPECT_NE(level->getObject("z"), nullptr);
    EXPECT_TRUE(level->getZombies().empty());
    EXPECT_TRUE(luaTrue(*level, "z.zombie == false"));
}

// Killed and reanimated before the level's next update: it never left, and
// comes back without a word of complaint.
TEST_F(LevelTest, KilledAndReanimatedInOneTickStays)
{
    loadText(levelWith(dummy("id=\"r\"")), true);
    // Kill and reanimate run in one script before any tick. onReanimated fires once and nothing is
    // logged as an ERROR.
    ScriptManager::inst().executeString("n = 0; r.onReanimated = function(self) n = n + 1 end; "
                                        "r:kill(); r:reanimate()",
                                        level->getScriptState());
    EXPECT_FALSE(log->contains(LogLevel::ERROR, ""));
    EXPECT_TRUE(luaTrue(*level, "n == 1"));
    tick(2);
    GameObject* r = level->getObject("r");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isDead());
    // After two ticks the object is still registered exactly once and is not dead.
    EXPECT_EQ(level->getObjects().count(r), 1u);
    EXPECT_TRUE(luaTrue(*level, "r ~= nil and r.zombie == false"));
}

TEST_F(LevelTest, AScriptHoldingADeletedObjectGetsAnError)
{
    loadText(levelWith(dummy("id=\"gone\"")), true);
    // keep holds a second script reference. After the tick the global gone is nil, and both a
    // field read and a method call through keep raise errors, which pcall catches.
    ScriptManager::inst().executeString("keep = gone; gone:kill()", level->getScriptState());
    tick();
    EXPECT_EQ(level->getObject("gone"), nullptr);
    EXPECT_TRUE(luaTrue(*level, "gone == nil"));
    EXPECT_TRUE(luaTrue(*level, "not pcall(function() return keep.id end)"));
    EXPECT_TRUE(luaTrue(*level, "not pcall(function() keep:kill() end)"));
}

TEST_F(LevelTest, KilledHooksRunOnceAndKillTwiceDoesNothing)
{
    loadText(levelWith(dummy("id=\"h\"")), true);
    // The second kill does not run onKilled again. The hook receives the object itself as self.
    ScriptManager::inst().executeString("n = 0; h.onKilled = function(self) n = n + 1; who = self.id end; "
                                        "h:kill(); h:kill()",
                                        level->getScriptState());
    EXPECT_TRUE(luaTrue(*level, "n == 1 and who == 'h'"));
}

TEST_F(LevelTest, HostileLevelLoadsWithoutACrash)
{
    // nan and 1e999 are not finite. print, level and sleep collide with script globals. "abc" is
    // not a number, so fine keeps angle 0.
    loadText(levelWith((dummy("id=\"nan\" x=\"nan\"")) + dummy("id=\"inf\" y=\"1e999\"") +
                       dummy("id=\"print\"") + dummy("id=\"level\"") + dummy("id=\"sleep\"") +
                       dummy("id=\"fine\" angle=\"abc\"")));
    // A position that is not finite keeps its default; the object is built.
    ASSERT_NE(level->getObject("nan"), nullptr);
    EXPECT_EQ(level->getObject("nan")->getPosition().x(), 0.0f);
    ASSERT_NE(level->getObject("inf"), nullptr);
    EXPECT_EQ(level->getObject("inf")->getPosition().y(), 0.0f);
    // Kept, but no global of the script API gives way to them.
    EXPECT_NE(level->getObject("print"), nullptr);
    EXPECT_NE(level->getObject("level"), nullptr);
    EXPECT_NE(level->getObject("sleep"), nullptr);
    ASSERT_NE(level->getObject("fine"), nullptr);
    EXPECT_EQ(level->getObject("fine")->getAngle(), 0.0f);
    // The script API's globals keep their meaning despite the colliding ids.
    EXPECT_TRUE(luaTrue(*level, "type(print) == 'function' and level.name == 'T'"));
    // Three ticks show that the hostile objects survive updates as well as loading.
    tick(3);
}

} // namespace
