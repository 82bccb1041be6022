// The level target, the checkpoints and the respawn at them, and the
// accelerator field.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "Obj_Accelerator.h"
#include "Obj_Checkpoint.h"
#include "Obj_LevelTarget.h"
#include "Obj_Player.h"
#include "RandomGenerator.h"

namespace {

namespace fs = std::filesystem;

class TargetsTest : public test::LevelTest
{
protected:
    void loadFixture(const std::string& fixture)
    {
        RandomGenerator::inst().seed(7);
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/targets/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        load(fixture);
        ASSERT_TRUE(level->isPlayable()) << fixture;
    }
};

// Flying nose first into the target ends the run; touching it with the side
// leaves everything as it was.
TEST_F(TargetsTest, TargetEndsTheLevelOnANoseImpactOnly)
{
    loadFixture("target.level");
    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(level->getObject("target"), nullptr);

    // Side first: the ship turned by 90 degrees slides sideways into it.
    ship->setAngle(1.5708f);
    ship->setVelocity(Vec2f(0.0f, -20.0f));
    for (int i = 0; i < 100 && ship->getAbsPosition().y() > -6; ++i)
        tick();
    tick(20);
    EXPECT_NE(level->getObject("target"), nullptr);
    EXPECT_EQ(ship->getScore(), 0);

    // Nose first (the nose points along local -y, angle 0 faces -y).
    ship->setPosition(Vec2f(0.0f, 0.0f));
    ship->setAngle(0);
    ship->setAngularVelocity(0);
    ship->setVelocity(Vec2f(0.0f, -20.0f));
    tick(100);
    EXPECT_EQ(level->getObject("target"), nullptr);
    // The fuel bonus (health is 0 when it counts); the ship ended its run
    // before the target blew up, so its 5000 points reach no ship.
    EXPECT_EQ(ship->getScore(), 2000);
    EXPECT_EQ(ship->getFuel(), 0);
}

TEST_F(TargetsTest, RespawnAtTheLastCheckpointHalvesTheScore)
{
    loadFixture("checkpoints.level");
    auto* low = dynamic_cast<Obj_Checkpoint*>(level->getObject("low"));
    auto* high = dynamic_cast<Obj_Checkpoint*>(level->getObject("high"));
    auto* negative = dynamic_cast<Obj_Checkpoint*>(level->getObject("negative"));
    ASSERT_TRUE(low && high && negative);
    // A negative number is refused and the default kept.
    EXPECT_EQ(negative->getNumber(), 0u);
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "negative"));
    EXPECT_EQ(level->getLastCheckpoint(), nullptr);

    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    for (Obj_Checkpoint* checkpoint : {negative, high, low}) {
        ship->setPosition(checkpoint->getAbsPosition());
        tick();
        EXPECT_TRUE(checkpoint->isActivated());
    }
    EXPECT_EQ(level->getLastCheckpoint(), high);

    struct Case
    {
        int score, lost;
    };
    for (Case c : {Case{7, 4}, Case{0, 0}}) {
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        ship->setScore(c.score);
        // A revived ship is shielded for a while and takes no damage: the
        // shield goes first, as the in-game state's kill key does it.
        ship->setShield(0);
        ship->addHealth(-1e30f);
        tick();
        ASSERT_EQ(level->getPlayerShip(), nullptr);
        level->respawnPlayer(level->getLastCheckpoint());
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(ship->getScore(), c.score - c.lost);
        EXPECT_FLOAT_EQ(ship->getHealth(), 50);
        EXPECT_FLOAT_EQ(ship->getFuel(), 40);
        EXPECT_FLOAT_EQ(ship->getShield(), high->getShieldDuration());
        EXPECT_NEAR(ship->getAbsPosition().x(), 30, 1e-3);
        EXPECT_FALSE(level->isOver());
    }
}

TEST_F(TargetsTest, AcceleratorDrivesTowardItsTargetSpeedAndRefusesAZeroRadius)
{
    loadFixture("accelerator.level");
    EXPECT_EQ(level->getObject("flat"), nullptr);
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "Radius"));

    Obj_Player* ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    level->setGravity(Vec2f(0.0f, 0.0f));
    auto* boost = dynamic_cast<Obj_Accelerator*>(level->getObject("boost"));
    ASSERT_NE(boost, nullptr);
    float before = 0;
    for (int i = 0; i < 30; ++i) {
        ship->setPosition(Vec2f(0.0f, 0.0f));
        tick();
        before = ship->getVelocity().y();
    }
    // Forward is -y: the ship speeds up toward -30.
    EXPECT_LT(before, -1);
    EXPECT_GT(before, -31);
    EXPECT_GT(boost->getGlow(), 0);
}

} // namespace
