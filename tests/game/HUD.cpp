// What the in-game state draws over the level: the HUD panel with the status
// face, and the debug overlays.
#include <string>

#include <gtest/gtest.h>

#include "StateTesting.h"

#include "Armed.h"
#include "GS_Game.h"
#include "Level.h"
#include "Obj_Player.h"
#include "ParameterMap.h"
#include "Video.h"

namespace {

const std::string hudLevel =
    "<Level name=\"H\" type=\"Standard\"><Background>backgrounds\\cave.png</Background>"
    "<Objects><Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
    "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/></Objects></Level>";

// A rectangle of window pixels.
struct Area
{
    int x0, y0, x1, y1;
};

// The status face in the 320 x 240 window: 3 units wide at (16.5, 34) of the
// 48 x 36 screen, with room for its pulse.
const Area faceArea{97, 214, 123, 240};

int differingPixels(const test::Frame& a, const test::Frame& b, const Area& area)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) {
            const Vec4i p = a.at(x, y), q = b.at(x, y);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++count;
        }
    return count;
}

template <class Predicate> int countPixels(const test::Frame& frame, const Area& area, Predicate predicate)
{
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            if (predicate(frame.at(x, y))) ++count;
    return count;
}

class HudTest : public test::StateTest
{
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        game = &addState<GS_Game>(*context);
        test::writeLevel("hud.level", hudLevel);
        ParameterMap parameters;
        parameters.set<std::string>("Level", "hud.level");
        parameters.set<std::string>("Campaign", "");
        game->onEnter(parameters);
        ASSERT_NE(game->getLevel(), nullptr);
        ASSERT_NE(ship(), nullptr);
        // The ship hangs still, so that the level behind the panel is the
        // same in every frame.
        game->getLevel()->setGravity(Vec2f(0.0f, 0.0f));
    }

    Obj_Player* ship() const { return game->getLevel()->getPlayerShip(); }

    // Long enough for the displayed health to reach the ship's and for the
    // shake of a hit to ease back.
    void settle()
    {
        for (int i = 0; i < 400; ++i)
            game->update();
    }

    test::Frame draw()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        game->render();
        return grab();
    }

    GS_Game* game = nullptr;
};

TEST_F(HudTest, TheFaceFollowsTheHealthAndStaysOnTheSheetAboveTheMaximum)
{
    settle();
    ASSERT_NEAR(game->getDisplayedHealth(), 100, 0.01f);
    const test::Frame healthy = draw();
    // Something is drawn there: the face is not the panel alone.
    int coloured = 0;
    for (int y = faceArea.y0; y < faceArea.y1; ++y)
        for (int x = faceArea.x0; x < faceArea.x1; ++x)
            if (healthy.at(x, y)[0] > 200 && healthy.at(x, y)[1] > 150) ++coloured;
    EXPECT_GT(coloured, 20);

    // Power-ups can heal past 110: the face is the healthiest one, not the
    // tile left of the sheet.
    ship()->setMaxHealth(200);
    ship()->setHealth(150);
    settle();
    ASSERT_NEAR(game->getDisplayedHealth(), 150, 0.01f);
    EXPECT_EQ(differingPixels(draw(), healthy, faceArea), 0);

    ship()->setMaxHealth(100);
    ship()->setHealth(50);
    settle();
    ASSERT_NEAR(game->getDisplayedHealth(), 50, 0.01f);
    const test::Frame hurt = draw();
    EXPECT_GT(differingPixels(hurt, healthy, faceArea), 20);

    // Dead: the ship is gone and the face shows it.
    ship()->setShield(0);
    ship()->setHealth(0);
    settle();
    ASSERT_EQ(ship(), nullptr);
    EXPECT_EQ(game->getDisplayedHealth(), 0);
    const test::Frame dead = draw();
    EXPECT_GT(differingPixels(dead, healthy, faceArea), 20);
    EXPECT_GT(differingPixels(dead, hurt, faceArea), 20);
}

} // namespace

namespace {

const std::string floorLevel =
    "<Level name=\"F\" type=\"Standard\"><Background>backgrounds\\cave.png</Background><Objects>"
    "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
    "<Object type=\"Dummy\" id=\"target\" x=\"50\" y=\"0\"/>"
    "<Object type=\"Wall\" id=\"floor\" style=\"rock\"><Vertex x=\"-30\" y=\"5\"/>"
    "<Vertex x=\"30\" y=\"5\"/><Vertex x=\"30\" y=\"10\"/><Vertex x=\"-30\" y=\"10\"/></Object>"
    "</Objects></Level>";

// F1 marks the level's geometry with red points over the darkened level; F2
// darkens the upper two thirds of the screen under its statistics.
TEST_F(HudTest, DebugOverlaysShowTheGeometryAndTheStatistics)
{
    test::writeLevel("floor.level", floorLevel);
    game->loadLevel("floor.level");
    ASSERT_NE(game->getLevel(), nullptr);
    game->getLevel()->setGravity(Vec2f(0.0f, 0.0f));
    game->update();
    const test::Frame plain = draw();

    press(Key::F1);
    press(Key::F2);
    game->update();
    ASSERT_TRUE(game->isVisibilityGridShown());
    ASSERT_TRUE(game->isDebugOverlayShown());
    const test::Frame frame = draw();

    // The camera is on the ship: the floor lies 5 to 10 units below the
    // centre, at 240 / 36 pixels a unit.
    const int floorTop = 120 + 5 * 240 / 36 + 3, floorBottom = 120 + 10 * 240 / 36 - 3;
    const auto red = [](const Vec4i& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
    EXPECT_GT(countPixels(frame, Area{0, floorTop, 320, floorBottom}, red), 100);
    // Above the floor there is nothing to mark.
    EXPECT_EQ(countPixels(frame, Area{0, 0, 320, 100}, red), 0);
    // Everything above the panel is darker than before.
    for (int y : {20, 60, 150})
        EXPECT_LT(frame.at(160, y)[1], plain.at(160, y)[1]) << y;
}

} // namespace

namespace {

// The second tile of the weapon row (the missiles), 3 units wide around
// (30.15, 33.7) of the 48 x 36 screen.
const Area missileTile{193, 217, 210, 233};

TEST_F(HudTest, AWeaponWithoutShotsLooksLikeNoWeapon)
{
    settle();
    const test::Frame none = draw();

    ASSERT_TRUE(ship()->setupWeapon(WeaponType::Missile, Vec2f(0.0f, 0.0f), nullptr));
    ship()->setAmmo(WeaponType::Missile, 0);
    game->update();
    EXPECT_EQ(differingPixels(draw(), none, missileTile), 0);

    ship()->setAmmo(WeaponType::Missile, 5);
    game->update();
    const test::Frame five = draw();
    EXPECT_GT(differingPixels(five, none, missileTile), 40);

    // The current weapon is drawn fully opaque, the others faded.
    ship()->setWeapon(WeaponType::Missile);
    game->update();
    EXPECT_GT(differingPixels(draw(), five, missileTile), 40);
}

// The count hangs from the tile's lower edge, at 35.2 of the 48 x 36 screen
// (row 234.7 of 240): it is what an unlimited supply, drawn without a
// number, lacks, and all of it lies below that edge.
TEST_F(HudTest, TheAmmunitionCountHangsBelowItsTile)
{
    settle();
    ASSERT_TRUE(ship()->setupWeapon(WeaponType::Missile, Vec2f(0.0f, 0.0f), nullptr));
    ship()->setAmmo(WeaponType::Missile, WeaponSlot::unlimitedAmmo);
    game->update();
    const test::Frame unlimited = draw();
    ship()->setAmmo(WeaponType::Missile, 88);
    game->update();
    const test::Frame counted = draw();

    EXPECT_GT(differingPixels(counted, unlimited, Area{180, 234, 220, 240}), 3);
    EXPECT_EQ(differingPixels(counted, unlimited, Area{180, 200, 220, 233}), 0);
}

} // namespace
