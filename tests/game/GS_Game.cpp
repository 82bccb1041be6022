// The in-game state on levels written by the test: loading and what a level
// that cannot be played does, the play and debug keys, freezing, the
// countdown of time-attack levels and its sound, damage effects and the
// level's end.

#include <cmath>
#include <string>
#include <vector>

#include "Console.h"
#include "Controllable.h"
#include "Damagable.h"
#include "GS_Game.h"
#include "GS_Loading.h"
#include "Level.h"
#include "Obj_Player.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "StateTesting.h"

#include <CEGUI/CEGUI.h>

namespace {

// Three object snippets for building levels. The player sits at the origin and the dummy target
// sits 50 units to its right. The rock wall is a 60 by 3 quad spanning y 3 to 6. The first test
// shows that y falls as the ship climbs, so this wall lies under the ship.
const std::string player = "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>";
const std::string target = "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/>";
const std::string floorWall =
    "<Object type=\"Wall\" id=\"floor\" style=\"rock\"><Vertex x=\"-30\" y=\"3\"/>"
    "<Vertex x=\"30\" y=\"3\"/><Vertex x=\"30\" y=\"6\"/><Vertex x=\"-30\" y=\"6\"/>"
    "</Object>";

// Builds a level named T of the given type, with the cave background, then any extra elements,
// then the objects. For example, levelText(player, "TimeAttack", gravity) puts the gravity element
// between the Background and Objects elements.
std::string levelText(const std::string& objects, const std::string& type = "Standard",
                      const std::string& extra = "")
{
    return "<Level name=\"T\" type=\"" + type + "\"><Background>backgrounds\\cave.png</Background>" + extra +
           "<Objects>" + objects + "</Objects></Level>";
}

// Returns false when GUI::getWindow finds no window of that name. Otherwise it uses CEGUI's
// effective visibility, which also counts hidden ancestors.
bool windowVisible(const std::string& name)
{
    CEGUI::Window* window = GUI::getWindow(name);
    return window && window->isEffectiveVisible();
}

// Does nothing when no window of that name exists, so callers may hide a window that was never
// created.
void hideWindow(const std::string& name)
{
    if (CEGUI::Window* window = GUI::getWindow(name)) window->hide();
}

// Registers a recording state as "Menu" and the real GS_Game as "Game". Tests push the menu first
// so the game always has a state below it to return to.
class GameTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        // When the base setup skipped or failed fatally, the states are not added and both
        // pointers stay null.
        if (IsSkipped() || HasFatalFailure()) return;
        menu = &addRecorder("Menu");
        game = &addState<GS_Game>(*context);
    }

    // Writes the level and queues the menu, then the game on it.
    void start(const std::string& xml, const std::string& file = "test.level")
    {
        // The level file must exist before the game state is pushed, because entering the state
        // loads it.
        test::writeLevel(file, xml);
        engine->pushGameState("Menu", ParameterMap());
        enter(file);
    }

    void enter(const std::string& file)
    {
        ParameterMap parameters;
        parameters.set<std::string>("Level", file);
        parameters.set<std::string>("Campaign", "");
        engine->pushGameState("Game", parameters);
    }

    // Returns null both before a level is loaded and after the ship has died and left the level's
    // registry.
    Obj_Player* ship() const { return game->getLevel() ? game->getLevel()->getPlayerShip() : nullptr; }

    test::RecordingState* menu = nullptr;
    GS_Game* game = nullptr;
};

TEST_F(GameTest, ThroughTheLoadingScreenTheShipFliesOnTheKeys)
{
    // This test alone registers a loading state, and the game is reached through its redirect
    // rather than pushed directly.
    addState<GS_Loading>(*context);
    test::writeLevel("tutorial/first.level", levelText(player + target + floorWall));
    ParameterMap parameters;
    parameters.set<std::string>("Redirect.GameState", "Game");
    // The file is written with a forward slash but requested with a backslash, and the game is
    // expected to report the name exactly as it was passed.
    parameters.set<std::string>("Level", "tutorial\\first.level");
    engine->pushGameState("Menu", ParameterMap());
    engine->pushGameState("Loading", parameters);

    float startY = 0;
    unsigned int clockAtStart = 0;
    float endY = 0;
    float fuel = 100;
    unsigned int clockAtEnd = 0;
    int startTick = 0;
    run([&](int tick) {
        // Until the redirect has made the game current, the loop keeps running for at most 100
        // ticks.
        if (engine->getCurrentGameState() != game) return tick < 100;
        EXPECT_EQ(game->getLevelFile(), "tutorial\\first.level");
        Obj_Player* p = ship();
        if (!p) {
            ADD_FAILURE() << "no ship";
            return false;
        }
        // A startY of zero means the ship has not been sampled yet. The 1e-3 added below keeps it
        // non-zero for a ship starting at y 0, so this block runs exactly once.
        if (startY == 0) {
            EXPECT_EQ(p->getControlMode(), ControlMode::Keys);
            EXPECT_EQ(game->getLevel()->getCameraTarget(), p);
            startY = p->getPosition().y() + 1e-3f;
            clockAtStart = game->getPlayClock();
            startTick = tick;
            // The key is held down rather than pressed, so the ship thrusts for all of the
            // remaining 100 ticks.
            keyEvent(Key::Up, true);
        }
        endY = p->getPosition().y();
        fuel = p->getFuel();
        clockAtEnd = game->getPlayClock();
        return tick < startTick + 100;
    });
    // forward is up the screen: thrust lifts the ship
    EXPECT_LT(endY, startY - 1) << "the ship did not fly";
    EXPECT_LT(fuel, 100);
    // 100 ticks at 10 per tick gives a play-clock difference of exactly 1000.
    EXPECT_EQ(clockAtEnd - clockAtStart, 1000u);
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Game::onEnter"));
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Game::onActivate"));
}

TEST_F(GameTest, TheShippedFirstLevelLoadsWhole)
{
    // Copies the shipped tutorial level into the test's level directory, so that the real file is
    // loaded rather than a generated one.
    test::writeLevel("tutorial/first.level", test::readFile(test::dataPath("levels/tutorial/first.level")));
    game->loadLevel("tutorial\\first.level");
    ASSERT_NE(game->getLevel(), nullptr);
    EXPECT_EQ(game->getLevel()->getError(), 0);
    EXPECT_NE(ship(), nullptr);
    EXPECT_STREQ(game->getLevel()->getObject("target")->getType(), "LevelTarget");
    EXPECT_EQ(count(LogLevel::ERROR, ""), 0);
    EXPECT_EQ(count(LogLevel::WARNING, ""), 0);
}

TEST_F(GameTest, DrawsTheLevelAndBlackWithoutOne)
{
    game->render();
    // With no level loaded, render must still clear the frame to black.
    EXPECT_TRUE(test::pixelIs(grab(), 10, 10, Vec3i(0, 0, 0)));

    test::writeLevel("test.level", levelText(player + target + floorWall));
    game->loadLevel("test.level");
    ASSERT_NE(game->getLevel(), nullptr);
    game->render();
    const test::Frame& frame = grab();
    // the cave's background everywhere, not the clear colour
    int black = 0;
    // Samples every eighth pixel in each direction. A sample counts as black when its three
    // channels sum to less than 6, and fewer than 10 such samples may appear.
    for (int x = 0; x < frame.width; x += 8)
        for (int y = 0; y < frame.height; y += 8)
            if (frame.at(x, y)[0] + frame.at(x, y)[1] + frame.at(x, y)[2] < 6) ++black;
    EXPECT_LT(black, 10);
}

// One unplayable-level case. The name is the file stem and the test name, and error is the number
// the game must report in its error line.
struct BrokenLevel
{
    const char* name;
    const char* xml; // null: no file
    int error;
};

class UnplayableLevel : public GameTest, public testing::WithParamInterface<BrokenLevel>
{
};

// A half-built level is never ticked nor drawn: the state says why and goes
// back where it came from.
TEST_P(UnplayableLevel, GoesBackToTheStateBefore)
{
    // The parameter is passed by reference to the suite's static value, which stays alive for the
    // whole test.
    const BrokenLevel& c = GetParam();
    const std::string file = std::string(c.name) + ".level";
    if (c.xml) test::writeLevel(file, c.xml);
    engine->pushGameState("Menu", ParameterMap());
    enter(file);
    // This is a non-null sentinel that is never dereferenced. If the tick-1 sample is never taken,
    // the null check below fails instead of passing by accident.
    Level* during = reinterpret_cast<Level*>(1);
    run([&](int tick) {
        // Tick 1 performs the pushes queued before the loop, so by then the game has entered,
        // failed and queued its own removal.
        if (tick == 1) during = game->getLevel();
        return tick < 10;
    });
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(count(LogLevel::ERROR,
                    "Level " + file + " kann nicht gespielt werden (Fehler " + std::to_string(c.error) + ")"),
              1);
    // The menu is entered, activated, deactivated when the game covers it, activated again when
    // the game leaves, and then updated. The broken level is never ticked in between.
    const std::vector<std::string> back = {"Menu.onEnter", "Menu.onActivate", "Menu.onDeactivate",
                                           "Menu.onActivate", "Menu.update"};
    ASSERT_GE(record.size(), back.size());
    EXPECT_EQ(std::vector<std::string>(record.begin(), record.begin() + back.size()), back);
    EXPECT_TRUE(log->contains(LogLevel::FINE, "GS_Game::onLeave"));
}

// The missing and malformed files both report error 1, a root that is not Level reports 2, and a
// level without a background reports 4.
INSTANTIATE_TEST_SUITE_P(Files, UnplayableLevel,
                         testing::Values(BrokenLevel{"missing", nullptr, 1},
                                         BrokenLevel{"broken", "<Level>", 1},
                                         BrokenLevel{"noLevel", "<Other/>", 2},
                                         BrokenLevel{"noBackground", "<Level><Objects/></Level>", 4}),
                         [](const testing::TestParamInfo<BrokenLevel>& info) { return info.param.name; });

TEST_F(GameTest, AnUnplayableFirstLevelEndsTheLoop)
{
    // No menu is pushed here, so leaving the game empties the state stack. run is then expected to
    // return 0, even though the callback alone would run to tick 100.
    enter("missing.level");
    EXPECT_EQ(run([](int tick) { return tick < 100; }), 0);
    EXPECT_EQ(count(LogLevel::ERROR, "kann nicht gespielt werden"), 1);
}

TEST_F(GameTest, ALevelWithoutObjectsStillPlays)
{
    // This level has no type and no Objects element, only a background and a script.
    start("<Level><Background>backgrounds\\cave.png</Background><Script>ran = 1</Script></Level>");
    float time = 0;
    run([&](int tick) {
        if (game->getLevel()) time = game->getLevel()->getTime();
        return tick < 10;
    });
    EXPECT_GT(time, 0);
    EXPECT_EQ(count(LogLevel::ERROR, "kann nicht gespielt werden"), 0);
}

TEST_F(GameTest, PauseStopsTheLevelButNotTheKeysBeforeIt)
{
    // Time is sampled at ticks 6 and 20 while the game is paused, and the two samples must be
    // equal.
    start(levelText(player + target));
    std::vector<float> times;
    run([&](int tick) {
        Level* level = game->getLevel();
        switch (tick) {
        case 5:
            press(Key::Pause);
            break;
        case 6: // paused from this tick on
            times.push_back(level->getTime());
            EXPECT_TRUE(game->isPaused());
            // While paused, F1, F2, F3 and F5 still take effect. By tick 20 the grid, overlay and
            // slow update are on and the level's debug flags are 3.
            for (Key key : {Key::F1, Key::F2, Key::F3, Key::F5})
                press(key);
            break;
        case 20:
            times.push_back(level->getTime());
            EXPECT_TRUE(game->isVisibilityGridShown());
            EXPECT_TRUE(game->isDebugOverlayShown());
            EXPECT_TRUE(game->isSlowUpdate());
            EXPECT_EQ(level->getDebugFlags(), 3u);
            // After this second F5 and the unpause, the debug flags read 0 at tick 21.
            press(Key::F5);
            press(Key::Pause);
            break;
        case 21:
            EXPECT_FALSE(game->isPaused());
            EXPECT_EQ(level->getDebugFlags(), 0u);
            // covered and uncovered: the flags go
            engine->pushGameState("Menu", ParameterMap());
            break;
        case 23:
            engine->popGameState(true, true);
            break;
        case 24:
            EXPECT_FALSE(game->isVisibilityGridShown());
            EXPECT_FALSE(game->isDebugOverlayShown());
            EXPECT_FALSE(game->isSlowUpdate());
            return false;
        }
        return true;
    });
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);
}

TEST_F(GameTest, SlowUpdateTicksTheLevelEveryTenthTick)
{
    start(levelText(player + target));
    float before = 0, after = 0;
    run([&](int tick) {
        // F3 switches on slow update at tick 3. The 100 ticks from 4 to 104 then advance the level
        // 10 times at 0.01 each, for 0.1 in all.
        if (tick == 3) press(Key::F3);
        if (tick == 4) before = game->getLevel()->getTime();
        if (tick == 104) after = game->getLevel()->getTime();
        return tick < 104;
    });
    EXPECT_NEAR(after - before, 10 * 0.01f, 1e-4f);
}

TEST_F(GameTest, TheFreeCameraMovesWithTheMouseAndZooms)
{
    start(levelText(player + target));
    Vec2f copied{0.0f, 0.0f};
    float copiedZoom = 0;
    run([&](int tick) {
        Level* level = game->getLevel();
        switch (tick) {
        case 5:
            // the keys come before the level's update, which moves on
            copied = level->getCameraPosition();
            copiedZoom = level->getCameraZoom();
            // F4 copies the level's current camera, which was sampled before the level moved it
            // this tick.
            press(Key::F4);
            break;
        case 6:
            EXPECT_TRUE(game->isFreeCamera());
            EXPECT_EQ(game->getFreeCameraPosition(), copied);
            EXPECT_EQ(game->getFreeCameraZoom(), copiedZoom);
            // A mouse motion of (10, -20) moves the free camera by (1, -2), a tenth of the motion.
            mouseMotion(100, 100, 10, -20);
            break;
        case 7:
            EXPECT_EQ(game->getFreeCameraPosition(), copied + Vec2f(1.0f, -2.0f));
            // The left button is held from tick 7 to tick 57, which is 50 ticks or half a second.
            // The zoom becomes 0.25^0.5, half of what it was, but never less than 0.25.
            mouseButton(MouseButton::Left, true);
            break;
        case 57: // half a second: 0.25^0.5 of the zoom
            mouseButton(MouseButton::Left, false);
            break;
        case 58: {
            const float zoom = game->getFreeCameraZoom();
            EXPECT_NEAR(zoom, std::max(0.25f, copiedZoom * 0.5f), 1e-3f);
            // Rendering pushes the free camera's position and zoom into the level camera and
            // resets its angle to 0.
            game->render();
            EXPECT_EQ(level->getCameraPosition(), game->getFreeCameraPosition());
            EXPECT_EQ(level->getCameraZoom(), zoom);
            EXPECT_EQ(level->getCameraAngle(), 0.0f);
            // The right button stays down to tick 500, and by then the zoom must read exactly 4.
            mouseButton(MouseButton::Right, true);
            break;
        }
        case 500:
            EXPECT_FLOAT_EQ(game->getFreeCameraZoom(), 4.0f);
            return false;
        }
        return true;
    });
}

TEST_F(GameTest, AnOpenWindowFreezesTheGame)
{
    start(levelText(player + target));
    std::vector<float> times;
    run([&](int tick) {
        Level* level = game->getLevel();
        // Escape opens the in-game menu window. Times sampled at ticks 6 and 30 must match, and
        // hiding the window at tick 30 lets time move by tick 31.
        if (tick == 5) press(Key::Escape);
        if (tick == 6) {
            EXPECT_TRUE(windowVisible("InGameMenu"));
            times.push_back(level->getTime());
            // frozen: not even the pause key is taken
            press(Key::Pause);
        }
        if (tick == 30) {
            times.push_back(level->getTime());
            hideWindow("InGameMenu");
        }
        if (tick == 31) {
            // The pause key pressed while the window was open had no effect, so the game is not
            // paused after it closes.
            EXPECT_FALSE(game->isPaused());
            EXPECT_GT(level->getTime(), times.back());
            return false;
        }
        return true;
    });
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);
}

TEST_F(GameTest, TheOpenConsoleFreezesTheGameToo)
{
    // The console is created before the game is entered. Its visibility alone freezes the level
    // from tick 6 to 30, and time runs again at tick 31.
    Console console(*context);
    start(levelText(player + target));
    std::vector<float> times;
    run([&](int tick) {
        if (tick == 5) console.setVisible(true);
        if (tick == 6 || tick == 30) times.push_back(game->getLevel()->getTime());
        if (tick == 30) console.setVisible(false);
        if (tick == 31) times.push_back(game->getLevel()->getTime());
        return tick < 31;
    });
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], times[1]);
    EXPECT_GT(times[2], times[1]);
}

TEST_F(GameTest, DebugKeysLetTheShipThroughAndKillIt)
{
    start(levelText(player + target));
    Obj_Player* p = nullptr; // kept: the dead ship leaves the registry
    run([&](int tick) {
        // The pointer is refreshed only up to tick 5. After Backspace at tick 5 the dead ship is
        // gone, and ship() would return null.
        if (tick < 6) p = ship();
        switch (tick) {
        case 3:
            // G clears the ship's category and collide bits. Shift+G puts back category 2 and
            // collide -1, meaning all bits set.
            press(Key::G);
            break;
        case 4:
            EXPECT_EQ(p->getCategoryBits(), 0);
            EXPECT_EQ(p->getCollideBits(), 0);
            keyEvent(Key::LShift, true);
            press(Key::G);
            break;
        case 5:
            EXPECT_EQ(p->getCategoryBits(), 2);
            EXPECT_EQ(p->getCollideBits(), -1);
            keyEvent(Key::LShift, false);
            // A shield of 5 is given just before Backspace, so the kill must also clear the
            // shield.
            p->setShield(5);
            press(Key::Backspace);
            break;
        case 6:
            // the shield goes first, or the ship would stay invincible
            EXPECT_EQ(p->getShield(), 0);
            EXPECT_EQ(p->getHealth(), 0);
            return false;
        }
        return true;
    });
}

TEST_F(GameTest, DamageShakesTheFaceAndFlashes)
{
    start(levelText(player + target));
    run([&](int tick) {
        if (tick == 10) {
            EXPECT_FLOAT_EQ(game->getDisplayedHealth(), 100);
            EXPECT_GT(game->getDisplayedFuel(), 0);
            // A loss of 10 health produces a shake offset of length 1 and a flash of 2/3 on the
            // next tick. The displayed health eases from 100 to 99.
            ship()->setHealth(90);
        }
        if (tick == 11) {
            EXPECT_NEAR(game->getShakeOffset().length(), 1.0f, 1e-5f);
            EXPECT_NEAR(game->getFlash(), 0.6666667f, 1e-5f);
            // 10 per second: a tenth of the way per tick
            EXPECT_NEAR(game->getDisplayedHealth(), 99, 1e-3f);
        }
        if (tick == 12) {
            // Each tick the shake shrinks by a factor of 0.92 and the flash by a factor of 0.9, so
            // the flash goes from 0.6667 to 0.6.
            EXPECT_NEAR(game->getShakeOffset().length(), 0.92f, 1e-4f);
            EXPECT_NEAR(game->getFlash(), 0.6f, 1e-5f);
            ship()->setHealth(87); // a small knock shakes but does not flash
        }
        if (tick == 13) {
            // Here 0.6 × 0.9 = 0.54 exactly, which shows the 3-point loss added no flash while
            // still keeping a shake.
            EXPECT_NEAR(game->getFlash(), 0.54f, 1e-5f);
            EXPECT_GT(game->getShakeOffset().length(), 0);
        }
        if (tick == 500) {
            EXPECT_LT(game->getShakeOffset().length(), 1e-9f);
            // cut off once it is too faint to matter
            EXPECT_EQ(game->getFlash(), 0);
            EXPECT_NEAR(game->getDisplayedHealth(), 87, 1e-3f);
        }
        return tick < 500;
    });
}

TEST_F(GameTest, ADestroyedTargetCompletesTheLevelOnce)
{
    start(levelText(player + target));
    int shown = 0;
    bool wasVisible = false;
    run([&](int tick) {
        // The target is killed at tick 5. The completion window should open once, about 400 ticks
        // later, and stay closed after being hidden, through tick 700.
        if (tick == 5) game->getLevel()->getObject("target")->kill();
        const bool visible = windowVisible("LevelCompleted");
        if (visible && !wasVisible) {
            ++shown;
            EXPECT_TRUE(game->isLevelEndHandled());
            // four seconds after the target went
            EXPECT_NEAR(tick, 5 + 400, 3);
            hideWindow("LevelCompleted");
        }
        wasVisible = visible;
        return tick < 700;
    });
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(windowVisible("InGameMenu"));
}

TEST_F(GameTest, ALostShipWithoutCheckpointIsGameOverOnce)
{
    start(levelText(player + target));
    int shown = 0;
    bool wasVisible = false;
    run([&](int tick) {
        // Backspace destroys the ship in a level without a checkpoint. The in-game menu must
        // appear once and not return after being hidden.
        if (tick == 5) press(Key::Backspace);
        const bool visible = windowVisible("InGameMenu");
        if (visible && !wasVisible) {
            ++shown;
            hideWindow("InGameMenu");
        }
        wasVisible = visible;
        if (tick == 800) {
            EXPECT_TRUE(game->isLevelEndHandled());
            EXPECT_FALSE(windowVisible("LevelCompleted"));
            // without the ship there is no health to show
            EXPECT_EQ(game->getDisplayedHealth(), 0);
            // With no checkpoint, no respawn countdown was ever started.
            EXPECT_EQ(game->getRespawnTimer(), 0);
        }
        return tick < 800;
    });
    EXPECT_EQ(shown, 1);
}

// Presses F8 in a level with a level target; whether the target is gone a
// tick later and the player has its 5000 points.
class F8Test : public GameTest, public testing::WithParamInterface<bool>
{
};

TEST_P(F8Test, BlowsTheTargetUp)
{
    // Invincible or not: the key blows the target up, it does not hurt it.
    const bool invincible = GetParam();
    // The level target sits 30 units above the ship, and the parameter decides whether it is made
    // invincible at tick 4.
    start(levelText(player + "<Object type=\"LevelTarget\" id=\"target\" x=\"0\" y=\"-30\"/>"));
    bool gone = false;
    int points = 0;
    run([&](int tick) {
        if (tick == 4) {
            // The cast gives null if the object is not Damagable, in which case invincibility is
            // simply not set.
            auto* target = dynamic_cast<Damagable*>(game->getLevel()->getObject("target"));
            if (target) target->setInvincible(invincible);
        }
        if (tick == 5) press(Key::F8);
        if (tick == 6) {
            gone = game->getLevel()->getObject("target") == nullptr;
            // The local name shadows the member function, so the call has to go through this.
            if (Obj_Player* ship = this->ship()) points = ship->getScore();
            return false;
        }
        return true;
    });
    EXPECT_TRUE(gone);
    EXPECT_EQ(points, 5000);
}

INSTANTIATE_TEST_SUITE_P(Targets, F8Test, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Invincible" : "Vulnerable";
                         });

// The ship starts inside the checkpoint, which takes it at the first touch.
TEST_F(GameTest, ALostShipComesBackAtTheCheckpointAfterTwoSeconds)
{
    // The checkpoint is numbered 1 and sits on the ship's start. The target is placed 40 units
    // above.
    start(levelText(player + "<Object type=\"Checkpoint\" id=\"cp\" x=\"0\" y=\"0\" number=\"1\"/>" +
                    "<Object type=\"LevelTarget\" id=\"target\" x=\"0\" y=\"-40\"/>"));
    int lostAt = 0, armedAt = 0, backAt = 0, armings = 0;
    float previousTimer = 0;
    run([&](int tick) -> bool {
        Level* level = game->getLevel();
        if (tick == 10) {
            if (!level->getLastCheckpoint()) {
                ADD_FAILURE() << "the checkpoint was not taken";
                return false;
            }
            press(Key::Backspace);
        }
        // Records the first tick after the Backspace when the player has left the level.
        if (tick > 10 && lostAt == 0 && !level->getObject("player")) lostAt = tick;
        const float timer = game->getRespawnTimer();
        // Counts rising edges of the respawn timer from 0, so a timer armed twice would make
        // armings 2.
        if (previousTimer == 0 && timer > 0) {
            ++armings;
            armedAt = tick;
            // The value 1.99 is two seconds less one tick's 0.01. The camera watches the
            // checkpoint while the ship is away.
            EXPECT_NEAR(timer, 1.99f, 1e-5f); // armed and counted in the same tick
            EXPECT_EQ(level->getCameraTarget(), level->getObject("cp"));
        }
        if (armedAt != 0 && backAt == 0 && level->getObject("player")) {
            backAt = tick;
            EXPECT_EQ(timer, 0);
            EXPECT_EQ(level->getCameraTarget(), level->getObject("player"));
            EXPECT_FALSE(level->isOver());
        }
        previousTimer = timer;
        return tick < 1000;
    });
    EXPECT_EQ(armings, 1);
    // The timer is armed about 300 ticks, or three seconds, after the ship is lost. The ship
    // returns about 200 ticks after that.
    EXPECT_NEAR(armedAt - lostAt, 300, 3);
    EXPECT_NEAR(backAt - armedAt, 200, 2);
    EXPECT_FALSE(windowVisible("InGameMenu"));
    EXPECT_FALSE(windowVisible("LevelCompleted"));
}

// A script may kill the checkpoint while the lost ship waits to come back,
// whether it is deleted or kept as a zombie: then it is as if there had been
// none, game over. The game-over window closes like any other.
class CheckpointGoneTest : public GameTest, public testing::WithParamInterface<bool>
{
};

TEST_P(CheckpointGoneTest, DuringTheWaitIsGameOver)
{
    const bool keptAsZombie = GetParam();
    // This uses the same layout as the respawn test, so the checkpoint is taken at the first
    // touch.
    start(levelText(player + "<Object type=\"Checkpoint\" id=\"cp\" x=\"0\" y=\"0\" number=\"1\"/>" +
                    "<Object type=\"LevelTarget\" id=\"target\" x=\"0\" y=\"-40\"/>"));
    bool killed = false, cameBack = false;
    int shown = 0;
    run([&](int tick) -> bool {
        Level* level = game->getLevel();
        if (tick == 10) press(Key::Backspace);
        // The checkpoint is killed in the first tick the respawn timer shows, while the lost ship
        // is waiting.
        if (!killed && game->getRespawnTimer() > 0) {
            GameObject* checkpoint = level->getObject("cp");
            checkpoint->setTurnToZombie(keptAsZombie);
            checkpoint->kill();
            killed = true;
        }
        if (killed && level->getObject("player")) cameBack = true;
        // The window is hidden as soon as it is seen, so shown counts how many times it opened.
        if (windowVisible("InGameMenu")) {
            ++shown;
            hideWindow("InGameMenu");
        }
        if (tick == 1000) {
            EXPECT_TRUE(game->isLevelEndHandled());
            EXPECT_EQ(game->getRespawnTimer(), 0);
        }
        return tick < 1000;
    });
    EXPECT_TRUE(killed) << "the respawn was never armed";
    EXPECT_FALSE(cameBack);
    EXPECT_EQ(shown, 1);
}

INSTANTIATE_TEST_SUITE_P(Game, CheckpointGoneTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Zombie" : "Deleted");
                         });

class CountdownTest : public GameTest
{
protected:
    // The ship falls while it waits, so a restart has a state to put back.
    std::string raceLevel() const
    {
        // TimeAttack gives the level a countdown. Gravity of 10 in positive y pulls the ship down
        // the screen.
        return levelText(player + target, "TimeAttack", "<Gravity x=\"0\" y=\"10\"/>");
    }
};

TEST_F(CountdownTest, TheFirstRaceWaitsFiveSecondsARestartOneAndAHalf)
{
    start(raceLevel());
    int controlAt = 0;
    int restartAt = 0;
    int restartControlAt = 0;
    Vec2f fallen{0.0f, 0.0f};
    run([&](int tick) {
        Obj_Player* p = ship();
        if (!p) {
            ADD_FAILURE() << "no ship at tick " << tick;
            return false;
        }
        if (tick == 1) {
            EXPECT_TRUE(game->hasCountdown());
            // The first race starts at 5.0 with no start counted yet.
            EXPECT_FLOAT_EQ(game->getCountdownTime(), 5.0f);
            EXPECT_EQ(game->getStartCount(), 0);
        }
        if (controlAt == 0) {
            if (p->getControlMode() == ControlMode::Keys && tick > 1) {
                controlAt = tick;
                EXPECT_EQ(game->getStartCount(), 1);
                // held at 0 until the race started in this tick's countdown
                EXPECT_LE(game->getLevel()->getRaceTime(), 10u);
            } else {
                EXPECT_EQ(game->getLevel()->getRaceTime(), 0u);
                if (tick > 1) {
                    EXPECT_EQ(p->getControlMode(), ControlMode::GatherAndThink);
                    // The last position is sampled with 1.5 seconds left, the length of a restart
                    // countdown.
                    if (game->getCountdownTime() > 1.5f) fallen = p->getPosition();
                }
            }
            return true;
        }
        if (restartAt == 0 && tick == controlAt + 50) {
            // After 50 ticks of racing, the race time passes 400, which fits 10 per tick.
            EXPECT_GT(game->getLevel()->getRaceTime(), 400u);
            press(Key::Return);
            restartAt = tick + 1;
            return true;
        }
        if (tick == restartAt) {
            // the ship is back where it was when the first countdown ended
            EXPECT_EQ(game->getStartCount(), 1);
            // The value 1.49 is the 1.5-second restart countdown less the one tick already run.
            EXPECT_NEAR(game->getCountdownTime(), 1.49f, 1e-4f);
            EXPECT_EQ(p->getControlMode(), ControlMode::GatherAndThink);
            EXPECT_GT(fallen.y(), 1);
            EXPECT_NEAR(p->getPosition().y(), fallen.y(), 0.5f);
        }
        if (restartAt != 0 && restartControlAt == 0 && p->getControlMode() == ControlMode::Keys) {
            restartControlAt = tick;
            EXPECT_EQ(game->getStartCount(), 2);
        }
        // The loop stops in the tick control returns after the restart.
        return restartControlAt == 0;
    });
    // Control comes back about 400 ticks after the first full countdown and about 50 ticks after
    // the restart.
    EXPECT_NEAR(controlAt, 2 + 400, 2);
    EXPECT_NEAR(restartControlAt - restartAt, 50, 2);
}

TEST_F(CountdownTest, LeavingAndComingBackIsANewLevel)
{
    start(raceLevel());
    std::vector<float> countdowns;
    run([&](int tick) {
        // The game is popped at tick 450, during the race, and pushed again at tick 452. The new
        // entry starts a full five-second countdown with the start count reset to 0.
        if (tick == 450) engine->popGameState(true, true);
        if (tick == 452) enter("test.level");
        if (tick == 453) {
            countdowns.push_back(game->getCountdownTime());
            EXPECT_EQ(game->getStartCount(), 0);
            return false;
        }
        return true;
    });
    ASSERT_EQ(countdowns.size(), 1u);
    EXPECT_FLOAT_EQ(countdowns[0], 5.0f);
}

TEST_F(CountdownTest, AStandardLevelHasNoCountdown)
{
    start(levelText(player + target));
    run([&](int tick) {
        EXPECT_FALSE(game->hasCountdown());
        EXPECT_EQ(ship()->getControlMode(), ControlMode::Keys);
        // Return has no effect on a standard level, so the start count stays 0.
        if (tick == 5) press(Key::Return); // no restart on a standard level
        return tick < 10;
    });
    EXPECT_EQ(game->getStartCount(), 0);
}

class CountdownSoundTest : public CountdownTest
{
protected:
    // Sound is off by default for these tests and switched on here.
    bool withSound() const override { return true; }

    Sound* countdownSound() const
    {
        // These are the same name and 2D mode the game requests, so this returns the countdown's
        // own sound resource.
        ParameterMap options;
        options.set<std::string>("Mode", "2D");
        BasicResourceHandle<Sound> sound =
            engine->getSoundManager().get("data\\countdown.ogg", false, options);
        return sound.get();
    }
};

TEST_F(CountdownSoundTest, PlaysOnceAndPausesWhileFrozen)
{
    start(raceLevel());
    Sound* sound = nullptr;
    int lateInstances = 0;
    int starts = 0;
    run([&](int tick) {
        if (!sound) sound = countdownSound();
        const float time = game->getCountdownTime();
        SoundInstance* instance = game->getCountdownSoundInstance();
        // No instance may exist while more than 4.05 seconds remain.
        if (time > 4.05f) {
            EXPECT_EQ(sound->getNumInstances(), 0u);
        }
        if (tick == 150) {
            EXPECT_EQ(sound->getNumInstances(), 1u);
            EXPECT_TRUE(instance && sound->isInstanceValid(instance) && !instance->isPaused());
            // Escape at tick 150 pauses the playing instance by tick 152. Hiding the window at
            // tick 152 resumes it at tick 153.
            press(Key::Escape);
        }
        if (tick == 152) {
            EXPECT_TRUE(instance && instance->isPaused());
            hideWindow("InGameMenu");
        }
        if (tick == 153) {
            EXPECT_TRUE(instance && !instance->isPaused());
            // cut short: the countdown goes on without a second start
            sound->destroyAll();
        }
        // After tick 153 every instance is destroyed. Any instance seen later, before zero, would
        // mean the sound was started again.
        if (tick > 153 && time > 0) lateInstances += static_cast<int>(sound->getNumInstances());
        starts = game->getStartCount();
        // The loop runs until half a second past zero, so the start at zero has happened by then.
        return time > -0.5f;
    });
    EXPECT_EQ(lateInstances, 0);
    EXPECT_EQ(starts, 1);
}

TEST_F(CountdownSoundTest, ARestartStartsTheSoundTwoAndAHalfSecondsIn)
{
    start(raceLevel());
    float cursor = -1;
    run([&](int tick) {
        // Return at tick 500 restarts the race. Two ticks later the countdown sound must already
        // be 2.5 to 3 seconds in, rather than starting from its beginning.
        if (tick == 500) press(Key::Return);
        if (tick == 502) {
            SoundInstance* instance = game->getCountdownSoundInstance();
            EXPECT_NE(instance, nullptr);
            if (instance) cursor = instance->getPlayCursor();
            return false;
        }
        return true;
    });
    EXPECT_GE(cursor, 2.5f);
    EXPECT_LT(cursor, 3.0f);
}

} // namespace
