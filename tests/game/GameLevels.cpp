// The game's own levels and campaigns: every shipped level loads cleanly and
// runs without script errors, drawn and headless, and each campaign level can
// be flown from its start to its target by an autopilot that presses the
// ship's keys as a player would.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeyEvents.h"
#include "LevelTesting.h"

#include "BasicResourceManager.h"
#include "Campaign.h"
#include "Console.h"
#include "Damagable.h"
#include "Input.h"
#include "NeuralNet.h"
#include "Obj_Enemy.h"
#include "Obj_Player.h"
#include "Obj_PlayerGhost.h"
#include "Paths.h"
#include "RandomGenerator.h"
#include "Video.h"

#include <SDL.h>

namespace {

namespace fs = std::filesystem;

// Level file names as the game names them: relative to data\levels\, with
// backslashes.
std::string gameName(const fs::path& relative)
{
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::vector<std::string> shippedFiles(const std::string& extension)
{
    const fs::path root = fs::path(test::sourceDir()) / "data" / "levels";
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            names.push_back(gameName(fs::relative(entry.path(), root)));
    std::sort(names.begin(), names.end());
    return names;
}

using test::keyEvent;

float wrapAngle(float a)
{
    while (a > 3.14159265f)
        a -= 6.2831853f;
    while (a < -3.14159265f)
        a += 6.2831853f;
    return a;
}

// One leg of a course: fly to a point; or hunt an object, hovering at an
// offset from it (below it, as the nose points up against gravity) and
// shooting until it is gone; or fly nose first into the level target.
struct Leg
{
    enum Kind
    {
        Fly,
        Shoot,
        Target,
        Hold
    } kind;
    Vec2f point; // where to fly, or the hovering offset from the object
    float tolerance;
    std::string object; // the object to shoot
};

Leg fly(float x, float y, float tolerance = 3)
{
    return {Leg::Fly, Vec2f(x, y), tolerance, ""};
}
Leg shoot(const std::string& id, float dx, float dy)
{
    return {Leg::Shoot, Vec2f(dx, dy), 0, id};
}
// Settles on a point (a landing pad) and stays there for the given time.
Leg hold(float x, float y, float seconds)
{
    return {Leg::Hold, Vec2f(x, y), seconds, ""};
}
Leg target()
{
    return {Leg::Target, Vec2f(0.0f, 0.0f), 0, "target"};
}

// Chooses the keys of one tick from the ship's state: the thrust vector that
// brings the ship's velocity toward the leg's point against gravity and
// drag, the turn toward that vector, thrust while the nose points along it.
// The ship smooths its thrust at 5 per second; the autopilot keeps its own
// copy of that value to hold a fraction of full thrust by tapping Up.
class Autopilot
{
public:
    struct Keys
    {
        bool thrust = false, left = false, right = false, fire = false;
    };

    explicit Autopilot(float cruiseSpeed) : cruiseSpeed(cruiseSpeed) {}

    Keys steer(const Obj_Player& ship, const Vec2f& gravity, const Leg& leg, const GameObject* aimAt,
               float dt)
    {
        const Vec2f p = ship.getAbsPosition();
        const Vec2f v = ship.getVelocity();
        Vec2f goal = leg.point;
        if (leg.kind == Leg::Target && aimAt) goal = aimAt->getAbsPosition();
        if (leg.kind == Leg::Shoot && aimAt) goal = aimAt->getAbsPosition() + leg.point;
        const Vec2f d = goal - p;
        const float dist = d.length();

        // Cruise fast between legs, slow down at a hover point, and meet the
        // target at a speed that makes the touch an impact.
        float cruise = leg.kind == Leg::Target ? 9.0f : cruiseSpeed;
        if (leg.kind == Leg::Hold) cruise = 4;
        float speed = std::min(cruise, dist * (leg.kind == Leg::Shoot ? 1.0f : 1.5f));
        if (leg.kind == Leg::Target) speed = std::max(speed, 6.0f);
        const Vec2f wanted = dist > 1e-4f ? d * (speed / dist) : Vec2f(0.0f, 0.0f);
        Vec2f accel = (wanted - v) * 2.5f;
        if (accel.length() > 20) accel = accel * (20 / accel.length());
        // Drag of the hull: 0.75 per second, so dv/dt = ln(0.75) v.
        Vec2f force = accel - gravity + v * 0.2877f;

        float heading;
        float needed = force.length() / 32.5f;
        if (force.y() > 0) {
            // More than gravity down: fall with the nose up, turned sideways.
            heading = std::clamp(std::atan2(force.x(), 8.0f), -0.8f, 0.8f);
            needed = 0;
        } else {
            heading = std::clamp(std::atan2(force.x(), -force.y()), -1.2f, 1.2f);
        }

        Keys keys;
        if (leg.kind == Leg::Shoot && aimAt) {
            const Vec2f to = aimAt->getAbsPosition() - p;
            const float aim = std::atan2(to.x(), -to.y());
            if (std::fabs(wrapAngle(aim - heading)) < 0.9f) {
                heading = aim;
                keys.fire = std::fabs(wrapAngle(aim - ship.getAngle())) < 0.08f;
            }
        }

        const float angle = ship.getAngle();
        const float error = wrapAngle(heading - angle);
        const float turn = error - 0.12f * ship.getAngularVelocity();
        keys.right = turn > 0.02f;
        keys.left = turn < -0.02f;

        const Vec2f forward = -ship.getDirection();
        const float along = force.length() > 1e-4f ? forward.dot(force) / force.length() : 0.0f;
        const float command = along > 0.6f ? std::min(1.0f, needed / along) : 0.0f;
        keys.thrust = thrust < command;
        thrust += (keys.thrust ? 1.0f : -1.0f) * 5 * dt;
        thrust = std::clamp(thrust, 0.0f, 1.0f);
        return keys;
    }

private:
    float cruiseSpeed;
    float thrust = 0;
};

struct Course
{
    const char* file;
    std::vector<Leg> legs;
    float seconds; // time limit
    float cruise = 14;
};

// How each campaign level is flown. The points lie along the way the level
// shows its player.
const std::vector<Course>& courses()
{
    static const std::vector<Course> table = {
        {"tutorial\\first.level", {fly(-20, 12), fly(-10, 9), target()}, 30},
        {"tutorial\\walls.level",
         {shoot("plank", 0, 26), fly(0, -35), fly(-12, -50), fly(8, -42), fly(30, -32), target()},
         90},
        {"tutorial\\erasers.level",
         {fly(-20, 5), shoot("eraserOnce", 0, 16), shoot("eraserLoop", 0, 16), shoot("eraserPingPong", 0, 16),
          fly(30, 0), fly(45, -15), target()},
         120},
        {"tutorial\\flak.level",
         {shoot("flak", 0, 24), fly(-20, 12), fly(5, 12), shoot("launcher", 0, 24), fly(14, 12), fly(25, 12),
          fly(45, 12), fly(50, -12), target()},
         120},
        {"tutorial\\pitstop.level",
         {fly(-48, 8), fly(-45, 0, 1.5), fly(-32, -8, 1.5), fly(-20, -2, 1.5), fly(-8, -8, 1.5), fly(11, 12),
          hold(11, 18.6f, 4), fly(24, 4), fly(24, -20), fly(24, -40), fly(46, -40), fly(50, -38), target()},
         120},
        {"tutorial\\lasers.level",
         {shoot("node1", 0, 18), shoot("node2", 0, 18), fly(0, 5), fly(0, -32), fly(30, -32), target()},
         120},
        {"tutorial\\radio.level", {fly(-30, -10), fly(0, -40), fly(30, -10), fly(45, -28), target()}, 90},
        {"timeattack\\sprint.level", {fly(-40, 12), fly(45, 12), fly(90, 5), fly(95, -45), target()}, 60, 22},
        {"timeattack\\canyon.level",
         {fly(0, -30), fly(0, -100), fly(60, -100), fly(85, -88), target()},
         60,
         22},
    };
    return table;
}

class GameLevelsTest : public test::ConsoleLevelTest
{
protected:
    void SetUp() override
    {
        ConsoleLevelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::copyShippedLevels();
        RandomGenerator::inst().seed(29);
    }

    void TearDown() override
    {
        releaseKeys();
        // The enemies hold their nets, which go with the manager.
        level.reset();
        nets.reset();
        ConsoleLevelTest::TearDown();
    }

    // Loads a shipped level and checks that it came up whole.
    void loadShipped(const std::string& file, bool headless)
    {
        log->lines.clear();
        consoleErrors = 0;
        load(file, headless);
        ASSERT_EQ(level->getError(), 0) << file;
        for (const test::LevelLog::Line& line : log->lines)
            EXPECT_NE(line.level, LogLevel::ERROR) << file << ": " << line.message;
    }

    // Counts the script errors printed since the last call; the console
    // keeps only its last lines, so this runs often.
    void collectConsoleErrors()
    {
        const std::string& output = console->getOutput();
        for (const char* marker : {"LUA ERROR", "LUABIND EXCEPTION", "SCRIPT ERROR"})
            for (std::size_t at = output.find(marker); at != std::string::npos;
                 at = output.find(marker, at + 1))
                ++consoleErrors;
        if (consoleErrors > 0) lastConsole = output;
        console->print("\n", Vec4f(1.0f, 1.0f, 1.0f, 1.0f));
        // Clear by scrolling the old lines away.
        for (int i = 0; i < Console::maxLineFeeds; ++i)
            console->print("\n", Vec4f(1.0f, 1.0f, 1.0f, 1.0f));
    }

    void setKey(Key key, bool down)
    {
        bool& held = keysHeld[key];
        if (held == down) return;
        held = down;
        engine->sdlEvent.emit(keyEvent(key, down));
    }

    void releaseKeys()
    {
        if (!engine) return;
        for (auto& [key, held] : keysHeld)
            if (held) {
                held = false;
                engine->sdlEvent.emit(keyEvent(key, false));
            }
    }

    // The in-game state's view: the 48 x 36 world projection, the level,
    // its overlay.
    const test::Frame& drawFrame()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        video().setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
        level->render();
        level->renderOverlay();
        return grab();
    }

    // Whether an enemy in sight lies right in front of the nose: the
    // autopilot fires at it whatever leg it flies.
    bool enemyAhead(Obj_Player& ship) const
    {
        const Vec2f p = ship.getAbsPosition();
        const Vec2f forward = -ship.getDirection();
        for (GameObject* object : level->getObjects()) {
            if (object->isDead() || !dynamic_cast<Obj_Enemy*>(object)) continue;
            const Vec2f to = object->getAbsPosition() - p;
            const float dist = to.length();
            if (dist < 1 || dist > 30) continue;
            if (forward.dot(to) / dist > 0.995f && ship.canSee(object, 30, Vec2f(0.0f, 0.0f))) return true;
        }
        return false;
    }

    // Flies the course; true when the level ended with its target gone.
    bool flyCourse(const Course& course, std::string& why)
    {
        Autopilot pilot(course.cruise);
        std::size_t legIndex = 0;
        float held = 0;
        const int ticks = static_cast<int>(course.seconds / context->tickDuration);
        for (int i = 0; i < ticks && !level->isOver(); ++i) {
            Obj_Player* ship = level->getPlayerShip();
            if (ship && legIndex < course.legs.size()) {
                const Leg& leg = course.legs[legIndex];
                GameObject* object = leg.object.empty() ? nullptr : level->getObject(leg.object);
                const Vec2f p = ship->getAbsPosition();
                bool done = false;
                if (leg.kind == Leg::Fly) done = (leg.point - p).length() < leg.tolerance;
                if (leg.kind == Leg::Shoot) done = object == nullptr;
                if (leg.kind == Leg::Hold) {
                    if ((leg.point - p).length() < 1.5f) held += context->tickDuration;
                    done = held >= leg.tolerance;
                }
                if (done) {
                    held = 0;
                    ++legIndex;
                    continue;
                }
                Autopilot::Keys keys =
                    pilot.steer(*ship, level->getGravity(), leg, object, context->tickDuration);
                setKey(Key::Up, keys.thrust);
                setKey(Key::Left, keys.left);
                setKey(Key::Right, keys.right);
                setKey(Key::Space, keys.fire || enemyAhead(*ship));
            } else {
                releaseKeys();
            }
            tick();
            if (afterTick) afterTick();
            if (i % 100 == 0) collectConsoleErrors();
            if (!ship && level->getObject("target") && !level->getLastCheckpoint()) {
                why = "the ship was lost at leg " + std::to_string(legIndex);
                return false;
            }
        }
        releaseKeys();
        collectConsoleErrors();
        if (!level->isOver()) {
            Obj_Player* ship = level->getPlayerShip();
            why = "not over in time; leg " + std::to_string(legIndex);
            if (ship)
                why += ", ship at " + std::to_string(ship->getAbsPosition().x()) + ", " +
                       std::to_string(ship->getAbsPosition().y()) + ", health " +
                       std::to_string(ship->getHealth());
            return false;
        }
        if (level->getObject("target")) {
            why = "over with the target still there";
            return false;
        }
        if (legIndex + 1 < course.legs.size()) {
            why = "the target was reached before leg " + std::to_string(legIndex);
            return false;
        }
        RecordProperty(std::string(course.file), std::to_string(level->getTime()));
        flownTime = level->getRaceTime();
        return true;
    }

    const Course& course(const std::string& file) const
    {
        for (const Course& c : courses())
            if (file == c.file) return c;
        throw std::runtime_error("no course for " + file);
    }

    std::unique_ptr<BasicResourceManager<NeuralNet>> nets;
    std::uint32_t flownTime = 0;
    std::map<Key, bool> keysHeld;
    int consoleErrors = 0;
    std::string lastConsole;
    // Runs after each tick of flyCourse.
    std::function<void()> afterTick;
};

TEST_F(GameLevelsTest, EveryLevelLoadsAndRunsAMinuteHeadless)
{
    const std::vector<std::string> files = shippedFiles(".level");
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        loadShipped(file, true);
        if (HasFatalFailure()) return;
        EXPECT_NE(level->getObject("player"), nullptr);
        EXPECT_NE(level->getObject("target"), nullptr);
        for (int second = 0; second < 60; ++second) {
            tick(100);
            collectConsoleErrors();
        }
        EXPECT_EQ(consoleErrors, 0) << lastConsole;
    }
}

// Five seconds of each level drawn as the game draws it; the first frame of
// a level that fails is kept.
TEST_F(GameLevelsTest, EveryLevelRunsFiveSecondsDrawn)
{
    for (const std::string& file : shippedFiles(".level")) {
        SCOPED_TRACE(file);
        const int failuresBefore =
            testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        loadShipped(file, false);
        if (HasFatalFailure()) return;
        level->centerCamera(level->getObject("player"));
        test::Frame first = drawFrame();
        for (int i = 0; i < 500; ++i) {
            tick();
            if (i % 4 == 0) drawFrame();
            if (i % 100 == 0) collectConsoleErrors();
        }
        collectConsoleErrors();
        EXPECT_EQ(consoleErrors, 0) << lastConsole;
        if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() >
            failuresBefore) {
            std::string name = "GameLevels_" + file;
            for (char& c : name)
                if (c == '\\' || c == '.') c = '_';
            test::saveFrame(first, name);
        }
    }
}

// Each level of each campaign is finished by the autopilot.
TEST_F(GameLevelsTest, EveryCampaignLevelIsFlownToItsTarget)
{
    std::vector<std::string> campaignLevels;
    for (const std::string& file : shippedFiles(".campaign")) {
        Campaign campaign(file);
        ASSERT_EQ(campaign.getError(), 0) << file;
        EXPECT_FALSE(campaign.getLevels().empty()) << file;
        for (const std::string& name : campaign.getLevels())
            campaignLevels.push_back(name);
    }
    for (const Course& course : courses())
        campaignLevels.erase(std::remove(campaignLevels.begin(), campaignLevels.end(), course.file),
                             campaignLevels.end());
    EXPECT_TRUE(campaignLevels.empty()) << "no course for " << campaignLevels.front();

    for (const Course& course : courses()) {
        SCOPED_TRACE(course.file);
        // With presentation: a headless level never runs the clocks that
        // end it.
        loadShipped(course.file, false);
        if (HasFatalFailure()) return;
        std::string why;
        EXPECT_TRUE(flyCourse(course, why)) << why;
        EXPECT_EQ(consoleErrors, 0) << lastConsole;
    }
}

// The game's levels lie far below the bounds of a tick's collision work:
// flown by the autopilot, none of their ticks leaves out a pair or a
// contact, and ODE's space pairs their moving geometry, so they play as
// without the bounds.
TEST_F(GameLevelsTest, FlownLevelsStayWithinTheCollisionBounds)
{
    for (const Course& course : courses()) {
        SCOPED_TRACE(course.file);
        loadShipped(course.file, false);
        if (HasFatalFailure()) return;
        unsigned long long contacts = 0;
        int cutTicks = 0, sweptTicks = 0;
        afterTick = [&] {
            const Level::CollisionWork& work = level->getCollisionWork();
            contacts += work.contacts;
            cutTicks += work.cut;
            sweptTicks += work.swept;
        };
        std::string why;
        EXPECT_TRUE(flyCourse(course, why)) << why;
        afterTick = nullptr;
        EXPECT_EQ(cutTicks, 0);
        EXPECT_EQ(sweptTicks, 0);
        EXPECT_GT(contacts, 0u);
        RecordProperty(std::string(course.file) + " contacts", std::to_string(contacts));
    }
}

struct LevelNews
{
    const char* file;
    std::vector<std::string> texts; // each on the phone or as a floating text
};

std::string withoutSpaces(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    return text;
}

// What a level tells the player shows where the player looks, on the phone
// or as a floating text, not only on the console, which many keyboards
// cannot open.
TEST_F(GameLevelsTest, TheLevelsTellThePlayerOnTheScreen)
{
    const std::vector<LevelNews> table = {
        {"tutorial\\walls.level",
         {"Tipp: Schie\xDF auf die Holzplanke \xFC"
          "ber dir!",
          "Die T\xFCr ist offen!"}},
        {"tutorial\\erasers.level", {"Erledigt! Noch 2", "Erledigt! Noch 1", "Alle Eraser erledigt!"}},
        {"tutorial\\flak.level", {"Zerst\xF6rt!"}},
        {"tutorial\\lasers.level", {"Knoten zerst\xF6rt!"}},
        {"tutorial\\pitstop.level", {"Achtung: Die Minen sind scharf!"}},
        {"tutorial\\radio.level", {"Fliege die drei Funkmasten an", "Mast 1!", "Mast 3!", "Noch 80 s"}},
        {"timeattack\\canyon.level", {"Zwischenzeit 1: ", "Zwischenzeit 2: "}},
        {"timeattack\\sprint.level", {"Zeit: "}},
    };
    for (const LevelNews& news : table) {
        SCOPED_TRACE(news.file);
        loadShipped(news.file, false);
        if (HasFatalFailure()) return;
        std::vector<std::string> shown;
        afterTick = [&] {
            for (const PhoneMessage& message : level->getPhoneMessages())
                shown.push_back(withoutSpaces(message.text));
            for (const FloatingText& text : level->getFloatingTexts())
                shown.push_back(withoutSpaces(text.text));
        };
        std::string why;
        EXPECT_TRUE(flyCourse(course(news.file), why)) << why;
        afterTick = nullptr;
        for (const std::string& text : news.texts) {
            const bool seen = std::any_of(shown.begin(), shown.end(), [&](const std::string& s) {
                return s.find(withoutSpaces(text)) != std::string::npos;
            });
            EXPECT_TRUE(seen) << "never shown: " << text;
        }
    }
}

std::string phoneTexts(const Level& level)
{
    std::string all;
    for (const PhoneMessage& message : level.getPhoneMessages())
        all += withoutSpaces(message.text) + "|";
    return all;
}

// A newcomer learns from the first level's phone and its description in the
// level selection which keys fly the ship and what the level wants.
TEST_F(GameLevelsTest, TheFirstLevelSaysTheKeysAndTheAim)
{
    loadShipped("tutorial\\first.level", false);
    if (HasFatalFailure()) return;
    tick();
    const std::string phone = phoneTexts(*level);
    std::string screen = phone;
    for (const FloatingText& text : level->getFloatingTexts())
        screen += withoutSpaces(text.text) + "|";
    const std::string description = withoutSpaces(level->getDescription());
    const struct
    {
        const char* what;
        const char* phrase;
    } cases[] = {
        {"thrust", "Pfeil hoch oder W"},
        {"steering", "Pfeil links und rechts oder A und D"},
        {"fire", "Leertaste"},
        {"pause and menu", "Escape"},
        {"the aim", "Ziel"},
        {"where it is", "rechts \xFC"
                        "ber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(phone.find(withoutSpaces(c.phrase)), std::string::npos) << phone;
        EXPECT_NE(description.find(withoutSpaces(c.phrase)), std::string::npos) << description;
    }
    // The thrust key shows over the ship and the target is labelled.
    EXPECT_NE(screen.find(withoutSpaces("Pfeil hoch / W")), std::string::npos) << screen;
    EXPECT_NE(screen.find("ZIEL"), std::string::npos) << screen;
}

// Every training level's first message on the phone says what the level
// asks, as it is loaded.
TEST_F(GameLevelsTest, EveryTrainingLevelsFirstMessageSaysItsTask)
{
    const struct
    {
        const char* file;
        const char* task;
    } cases[] = {
        {"tutorial\\first.level", "Flieg mit der Nase in das Ziel"},
        {"tutorial\\walls.level", "Holzplanke"},
        {"tutorial\\pitstop.level", "lande in der Werkstatt"},
        {"tutorial\\lasers.level", "Energieknoten ab"},
        {"tutorial\\erasers.level", "Drei Eraser"},
        {"tutorial\\flak.level", "Schie\xDF sie von unten ab"},
        {"tutorial\\radio.level", "Fliege die drei Funkmasten an"},
    };
    Campaign training("01_tutorial.campaign");
    ASSERT_EQ(training.getError(), 0);
    ASSERT_EQ(training.getLevels().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(std::find(training.getLevels().begin(), training.getLevels().end(), c.file),
                  training.getLevels().end());
        loadShipped(c.file, false);
        if (HasFatalFailure()) return;
        tick();
        ASSERT_FALSE(level->getPhoneMessages().empty());
        const std::string first = withoutSpaces(level->getPhoneMessages().front().text);
        EXPECT_NE(first.find(withoutSpaces(c.task)), std::string::npos) << first;
        EXPECT_NE(first.find("Ziel"), std::string::npos) << first;
    }
}

// The level selection lists the campaign files in the order of the file
// listing and opens on the first: that is the training.
TEST_F(GameLevelsTest, TheTrainingCampaignComesFirst)
{
    std::vector<std::string> names;
    for (const std::string& file : listFiles("data\\levels\\*.campaign")) {
        Campaign campaign(file);
        if (campaign.getError() == 0) names.push_back(campaign.getName());
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "Grundausbildung");
    EXPECT_EQ(names[1], "Zeitrennen");
    Campaign first(listFiles("data\\levels\\*.campaign").front());
    ASSERT_FALSE(first.getLevels().empty());
    EXPECT_EQ(first.getLevels().front(), "tutorial\\first.level");
}

// The radio masts that the phone sends the player to can be seen: a frame
// centred on each differs from the same frame with the mast hidden.
TEST_F(GameLevelsTest, TheRadioMastsAreDrawn)
{
    loadShipped("tutorial\\radio.level", false);
    if (HasFatalFailure()) return;
    for (const char* id : {"mast1", "mast2", "mast3"}) {
        SCOPED_TRACE(id);
        GameObject* mast = level->getObject(id);
        ASSERT_NE(mast, nullptr);
        level->centerCamera(mast);
        const test::Frame shown = drawFrame();
        mast->setVisible(false);
        const test::Frame hidden = drawFrame();
        mast->setVisible(true);
        int changed = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const Vec4i a = shown.at(x, y), b = hidden.at(x, y);
                if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++changed;
            }
        }
        EXPECT_GT(changed, 40) << test::saveFrame(shown, std::string("GameLevels_radio_") + id);
    }
}

} // namespace

namespace {

// A race records the ship's path as the in-game state does; the saved ghost
// comes back with the run's time and flies along in the next race.
TEST_F(GameLevelsTest, TimeAttackRunIsRecordedAndRacedAsAGhost)
{
    const std::string file = "timeattack\\sprint.level";
    const std::string ghostFile = "data\\levels\\timeattack\\sprint.ghost";
    loadShipped(file, false);
    ASSERT_TRUE(level->isTimeAttack());
    Obj_PlayerGhost* recorder = level->spawn(new Obj_PlayerGhost(ghostFile, level.get(), true));
    ASSERT_NE(recorder, nullptr);
    std::string why;
    ASSERT_TRUE(flyCourse(course(file), why)) << why;
    ASSERT_GT(flownTime, 0u);
    ASSERT_TRUE(recorder->save());
    const std::size_t frames = recorder->getFrames().size();
    EXPECT_GT(frames, flownTime / 10 - 2);

    loadShipped(file, false);
    Obj_PlayerGhost* ghost = level->spawn(new Obj_PlayerGhost(ghostFile, level.get(), false));
    ASSERT_NE(ghost, nullptr);
    ASSERT_FALSE(ghost->isEmpty());
    EXPECT_EQ(ghost->getTime(), flownTime);
    EXPECT_EQ(ghost->getFrames().size(), frames);
    const Vec2f start = ghost->getAbsPosition();
    tick(200);
    EXPECT_EQ(ghost->getReplayIndex(), 200u);
    EXPECT_GT((ghost->getAbsPosition() - start).length(), 5);
}

} // namespace

namespace {

// The shipped enemy nets load, fit the channels of the kind they are made
// for, and steer toward a goal that lies to the right of the heading.
TEST_F(GameLevelsTest, EnemyNetsFitTheirKindsAndSteerTowardTheGoal)
{
    nets = std::make_unique<BasicResourceManager<NeuralNet>>(*engine, "NeuralNetManager");
    loadText("<Level><Objects>"
             "<Object type=\"Enemy_Eraser\" id=\"eraser\"/>"
             "<Object type=\"Enemy_AAStation\" id=\"station\" x=\"20\"/>"
             "</Objects></Level>");
    // Heading up, nothing moving, the goal at (10, -3), to the right and a
    // little above: every input normalised over its channel's range.
    const float inputs[12] = {0, 0.5f, 0.5f, 0.5f, 0.979f, 0.5f, 0.5f, 0.5f, 0, 0.709f, 1, 0.5f};
    struct Case
    {
        const char* base;
        const char* enemy;
        unsigned outputs;
    } cases[] = {{"eraser", "eraser", 2}, {"aastation", "station", 1}};
    for (const Case& c : cases)
        for (int member = 0; member < 4; ++member) {
            const std::string name = std::string("data\\nets\\") + c.base + ".00" + std::to_string(member);
            SCOPED_TRACE(name);
            BasicResourceHandle<NeuralNet> net = nets->get(name);
            ASSERT_TRUE(net);
            EXPECT_EQ(net->getNumInput(), 12u);
            EXPECT_EQ(net->getNumOutput(), c.outputs);
            auto* enemy = dynamic_cast<Controllable*>(level->getObject(c.enemy));
            ASSERT_NE(enemy, nullptr);
            log->lines.clear();
            enemy->setNeuralNet(net);
            EXPECT_FALSE(log->contains(LogLevel::ERROR, "")) << log->lines.front().message;
            const float* outputs = net->run(inputs);
            // Full steering to the right (channel value 1 is output 1), and
            // for the eraser upward (below the middle, 0.5).
            EXPECT_GT(outputs[0], 0.85f);
            if (c.outputs == 2) {
                EXPECT_LT(outputs[1], 0.5f);
            }
        }
}

} // namespace
