// Mines: armed by a script, set off by ships and every other damageable
// object, walls and the level target included, not by shots; the danger zone
// they mark for steering enemies.
#include <string>

#include <gtest/gtest.h>

#include "PickupsTesting.h"

#include "LevelShape.h"
#include "Obj_Enemy_Eraser.h"
#include "Obj_LevelTarget.h"
#include "Obj_Mine.h"
#include "Obj_Player.h"
#include "Obj_Projectile.h"
#include "Obj_Wall.h"
#include "ScriptApi.h"

#include <luabind/luabind.hpp>

namespace {

class MineTest : public pickups::PickupTest
{
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loadFixture("mines.level");
    }

    // Makes "activated" reachable from the level's script, the way the
    // script API offers it, when the API does not offer it yet.
    void bindMine(Obj_Mine* mine)
    {
        lua_State* state = level->getScriptState();
        if (!test::luaTrue(*level, "Mine ~= nil")) {
            luabind::module(state)[luabind::class_<Obj_Mine, GameObject>("Mine").property(
                "activated", &Obj_Mine::isActivated, &Obj_Mine::setActivated)];
        }
        ScriptApi::setGlobal(state, mine->getId(), mine);
    }
};

TEST_F(MineTest, ArmedByAScriptItTakesTheShipWithIt)
{
    auto* mine = object<Obj_Mine>("mine");
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_TRUE(mine && ship);
    EXPECT_FALSE(mine->isActivated());
    ObjectRef<Obj_Mine> mineRef(mine);
    ObjectRef<Obj_Player> shipRef(ship);

    // Unarmed: the ship rests on it and nothing happens.
    ship->setPosition(mine->getAbsPosition() + Vec2f(0.0f, -2.5f));
    tick(20);
    EXPECT_TRUE(mineRef && !mineRef.get()->isDead());
    EXPECT_GT(ship->getHealth(), 0);

    bindMine(mine);
    test::runLua(*level, "mine.activated = true");
    ASSERT_TRUE(mine->isActivated());
    ship->setPosition(mine->getAbsPosition() + Vec2f(0.0f, -2.5f));
    ship->setVelocity(Vec2f(0.0f, 5.0f));
    EXPECT_TRUE(tickUntilGone(mine, 100));
    EXPECT_LE(ship->getHealth(), 0);
    // The ship blows up in its next update.
    tick(2);
    EXPECT_EQ(level->getPlayerShip(), nullptr);
    EXPECT_FALSE(mineRef);
}

// Walls and the level target are damageable too: an armed mine dropped onto
// either goes off. The floor is indestructible and stays with its health
// gone; the target loses its largest-float health, blows up for its points
// and ends the level as if the ship had reached it.
TEST_F(MineTest, WallsAndTheLevelTargetSetItOff)
{
    loadFixture("mines.level", false);
    auto* falling = object<Obj_Mine>("falling");
    auto* onTarget = object<Obj_Mine>("onTarget");
    auto* floor = object<Obj_Wall>("floor");
    ASSERT_TRUE(falling && onTarget && floor && object<Obj_LevelTarget>("target"));
    ASSERT_TRUE(falling->isActivated() && onTarget->isActivated());
    ObjectRef<Obj_Mine> fallingRef(falling);
    ObjectRef<Obj_Mine> onTargetRef(onTarget);
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);

    // Ticks since the target went, -1 while it is there.
    int sinceTarget = -1;
    bool overEarly = false;
    for (int i = 0; i < 700 && sinceTarget < 410; ++i) {
        tick();
        if (sinceTarget >= 0 || !level->getObject("target")) ++sinceTarget;
        if (sinceTarget < 390 && level->isOver()) overEarly = true;
    }
    EXPECT_FALSE(fallingRef) << "gone off on the floor";
    EXPECT_FALSE(onTargetRef) << "gone off on the target";
    ASSERT_EQ(level->getObject("floor"), floor);
    EXPECT_EQ(floor->getHealth(), 0);
    ASSERT_GE(sinceTarget, 0) << "the target blows up in the update after the blast";
    EXPECT_EQ(ship->getScore(), 5000);
    // Over about four seconds after the target went, as after a finish.
    EXPECT_FALSE(overEarly);
    EXPECT_TRUE(level->isOver());
    EXPECT_EQ(level->getPlayerShip(), ship);
}

TEST_F(MineTest, AnEnemyShipGoesUpWithItAShotDoesNot)
{
    auto* mine = object<Obj_Mine>("mine");
    ASSERT_NE(mine, nullptr);
    mine->setActivated(true);
    level->getPlayerShip()->setPosition(Vec2f(-100.0f, -100.0f));

    // A bolt is no ship: the mine stays.
    auto* bolt = new Obj_Projectile(nullptr, level.get(), 1);
    bolt->setPosition(mine->getAbsPosition() + Vec2f(0.0f, -1.0f));
    bolt->setVelocity(Vec2f(0.0f, 10.0f));
    ASSERT_NE(level->spawn(bolt), nullptr);
    tick(5);
    ASSERT_FALSE(mine->isDead());

    auto* eraser = new Obj_Enemy_Eraser(level.get(), nullptr);
    eraser->setPosition(mine->getAbsPosition() + Vec2f(1.5f, 0.0f));
    ASSERT_NE(level->spawn(eraser), nullptr);
    ObjectRef<Obj_Enemy_Eraser> eraserRef(eraser);
    EXPECT_TRUE(tickUntilGone(mine, 20));
    tick(2);
    EXPECT_FALSE(eraserRef && !eraserRef.get()->isDead());
}

TEST_F(MineTest, MarksADangerZoneAndDetonatesOnce)
{
    auto* mine = object<Obj_Mine>("mine");
    ASSERT_NE(mine, nullptr);
    tick();
    bool found = false;
    for (const LevelShape& shape : level->getShapes()) {
        if (shape.owner != mine) continue;
        found = true;
        EXPECT_EQ(shape.kind, LevelShape::Circle);
        EXPECT_EQ(shape.priority, 1000);
        EXPECT_FLOAT_EQ(shape.c, 5);
        EXPECT_NEAR(shape.transform[2], 0, 1e-5);
        EXPECT_NEAR(shape.transform[5], -20, 1e-5);
    }
    EXPECT_TRUE(found);

    // Harmless to what lies around it, and a second call finds it gone.
    mine->detonate();
    EXPECT_TRUE(mine->isDead());
    mine->detonate();
    tick();
    EXPECT_EQ(level->getObject("mine"), nullptr);
    EXPECT_GT(level->getPlayerShip()->getHealth(), 0);
}

} // namespace
