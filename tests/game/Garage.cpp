// The garage: the pull onto the pad, the service rates and their price, the
// end of a visit, and who counts as the ship.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PickupsTesting.h"

#include "Obj_Garage.h"
#include "Obj_Player.h"

#include <GL/gl.h>

namespace {

using pickups::Impostor;

class GarageTest : public pickups::PickupTest
{
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loadFixture("garage.level");
        if (HasFatalFailure()) return;
        garage = object<Obj_Garage>("garage");
        ship = level->getPlayerShip();
        ASSERT_TRUE(garage && ship);
    }

    // Ticks until the service runs, at most limit ticks; whether it did.
    bool tickUntilServing(int limit)
    {
        for (int i = 0; i < limit; ++i) {
            tick();
            if (garage->isServing()) return true;
        }
        return false;
    }

    Obj_Garage* garage = nullptr;
    Obj_Player* ship = nullptr;
};

TEST_F(GarageTest, LevelFileSetsCapacitiesAndPrices)
{
    loadText(
        "<Level><Objects>"
        "<Object type=\"Garage\" id=\"plain\"/>"
        "<Object type=\"Garage\" id=\"small\" repair=\"5\" fuel=\"2\" repairPrice=\"1\" fuelPrice=\"3\"/>"
        "<Object type=\"Garage\" id=\"broken\" repair=\"inf\" fuelPrice=\"nan\"/>"
        "</Objects></Level>");
    struct Case
    {
        const char* id;
        float repair, fuel, repairPrice, fuelPrice;
    };
    const Case cases[] = {
        {"plain", 100, 100, 50, 25},
        {"small", 5, 2, 1, 3},
        // What is no finite number keeps its default.
        {"broken", 100, 100, 50, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* g = object<Obj_Garage>(c.id);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->getRepairCapacity(), c.repair);
        EXPECT_FLOAT_EQ(g->getRefuelCapacity(), c.fuel);
        EXPECT_FLOAT_EQ(g->getRepairPrice(), c.repairPrice);
        EXPECT_FLOAT_EQ(g->getRefuelPrice(), c.fuelPrice);
    }
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "Garage broken: repair"));
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "Garage broken: fuelPrice"));
    EXPECT_FALSE(log->contains(LogLevel::ERROR, "broken"));
}

TEST_F(GarageTest, CostIsTruncatedPerTick)
{
    struct Case
    {
        float health, fuel, repairPrice, refuelPrice;
        int cost;
    };
    const Case cases[] = {
        {0.3f, 0.1f, 50, 25, 17},
        {0.3f, 0, 50, 25, 15},
        {0, 0.1f, 50, 25, 2},
        {0.3f, 0.1f, -50, -25, -17},
        // Prices no int can hold, or no number at all.
        {0.3f, 0.1f, 1e30f, 25, 2147483647},
        {0.3f, 0.1f, std::nanf(""), 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repairPrice);
        EXPECT_EQ(Obj_Garage::serviceCost(c.health, c.fuel, c.repairPrice, c.refuelPrice), c.cost);
    }
}

// Half a second at rest, then 30 armour and 10 fuel per second, paid for at
// the prices, out of what the garage can give.
TEST_F(GarageTest, ServiceRatesForHealthAndFuel)
{
    ship->setHealth(40);
    ship->setFuel(30);
    ship->setScore(100000);

    ASSERT_TRUE(tickUntilServing(200));
    // The first service tick comes after half a second docked.
    EXPECT_GE(garage->getDockTime(), 0.5f - 1e-4f);
    EXPECT_LT(garage->getDockTime(), 0.52f);

    const float health0 = ship->getHealth();
    const float fuel0 = ship->getFuel();
    const int score0 = ship->getScore();
    const float repair0 = garage->getRepairCapacity();
    const float refuel0 = garage->getRefuelCapacity();
    tick(100);
    ASSERT_TRUE(garage->isServing());
    EXPECT_NEAR(ship->getHealth() - health0, 30, 0.05);
    EXPECT_NEAR(ship->getFuel() - fuel0, 10, 0.05);
    EXPECT_NEAR(repair0 - garage->getRepairCapacity(), 30, 0.05);
    EXPECT_NEAR(refuel0 - garage->getRefuelCapacity(), 10, 0.05);
    // 100 ticks of 0.3 armour at 50 and 0.1 fuel at 25: 17 points each.
    EXPECT_NEAR(score0 - ship->getScore(), 1700, 10);
    EXPECT_FALSE(garage->isServiced());
}

// Ammunition is not the garage's business: it repairs and refuels only.
TEST_F(GarageTest, AmmunitionIsLeftAlone)
{
    ship->setHealth(90);
    ship->setScore(100000);
    ship->setAmmo(WeaponType::Missile, 3);
    ASSERT_TRUE(tickUntilServing(200));
    tick(50);
    EXPECT_EQ(ship->getAmmo(WeaponType::Missile), 3u);
    EXPECT_EQ(ship->getAmmo(WeaponType::Cannon), 0u);
}

TEST_F(GarageTest, AVisitEndsWhenNothingIsTaken)
{
    struct Case
    {
        const char* name;
        float health, fuel;
        int score;
        float repairCapacity, refuelCapacity;
    };
    const Case cases[] = {
        {"full ship", 100, 100, 1000, 100, 100},
        {"no score", 50, 50, 0, 100, 100},
        {"empty garage", 50, 50, 1000, 0, -0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadFixture("garage.level");
        garage = object<Obj_Garage>("garage");
        ship = level->getPlayerShip();
        ASSERT_TRUE(garage && ship);
        // The landing's own knock first, before the service could start.
        tick(10);
        ship->setHealth(c.health);
        ship->setFuel(c.fuel);
        ship->setScore(c.score);
        garage->setRepairCapacity(c.repairCapacity);
        garage->setRefuelCapacity(c.refuelCapacity);

        tick(100);
        EXPECT_TRUE(garage->isServiced());
        EXPECT_EQ(garage->getDockTime(), Obj_Garage::finished);
        EXPECT_FALSE(garage->isServing());
        // Resting contacts may knock off a trace of armour, never a repair.
        EXPECT_NEAR(ship->getHealth(), c.health, 0.01);
        EXPECT_LE(ship->getHealth(), c.health);
        EXPECT_EQ(ship->getScore(), c.score);

        // Leaving the zone clears the visit.
        ship->setPosition(Vec2f(30.0f, -30.0f));
        tick();
        EXPECT_FALSE(garage->isServiced());
        EXPECT_EQ(garage->getDockTime(), 0);
    }
}

// The last tick's gain is limited by the ship, not by what is left: the
// capacity may end a little below 0, and then nothing more is given.
TEST_F(GarageTest, CapacityRunsOutAndTheSignGoesDark)
{
    garage->setRepairCapacity(1);
    garage->setRefuelCapacity(0);
    ship->setHealth(50);
    ship->setScore(100000);
    tick(300);
    EXPECT_LE(garage->getRepairCapacity(), 0);
    EXPECT_GT(garage->getRepairCapacity(), -0.31f);
    EXPECT_NEAR(ship->getHealth(), 51, 0.31);
    EXPECT_TRUE(garage->isServiced());

    // An empty garage's sign no longer flickers.
    float brightest = -1;
    for (int i = 0; i < 300; ++i) {
        tick();
        brightest = std::max(brightest, garage->getNeonGlow());
    }
    EXPECT_LE(brightest, 0);
}

TEST_F(GarageTest, PullsTheShipOntoThePadAlongItsUpAxis)
{
    struct Case
    {
        const char* name;
        float gravityY; // the level's gravity along y
        bool reaches;
    };
    // The pad opens toward its local -y axis; gravity along +y presses the
    // ship onto it and doubles the pull's weight.
    const Case cases[] = {
        {"gravity onto the pad", 10, true},
        {"no gravity", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadFixture("garage.level");
        garage = object<Obj_Garage>("garage");
        ship = level->getPlayerShip();
        ASSERT_TRUE(garage && ship);
        level->setGravity(Vec2f(0.0f, c.gravityY));
        ship->setHealth(50);
        ship->setScore(100000);
        // In the pull zone, 3 units above the pad, off to one side.
        ship->setPosition(Vec2f(2.5f, -3.5f));
        EXPECT_EQ(tickUntilServing(600), c.reaches);
        EXPECT_NEAR(garage->absPositionToRelPosition(ship->getAbsPosition()).y(), -0.5f, 0.2f);
    }
}

// In a windowed level the service throws sparks while it runs, and the
// garage draws and goes with its level.
TEST_F(GarageTest, SparksFlyWhileTheServiceRuns)
{
    loadFixture("garage.level", false);
    garage = object<Obj_Garage>("garage");
    ship = level->getPlayerShip();
    ASSERT_TRUE(garage && ship);
    const std::vector<SimpleEmitter*> emitters = emittersOf(*garage);
    ASSERT_EQ(emitters.size(), 1u);
    SimpleEmitter* sparks = emitters.front();
    EXPECT_EQ(sparks->getRate(), 0);
    EXPECT_NEAR(sparks->getAbsPosition().x(), 2.5f, 1e-5);
    EXPECT_NEAR(sparks->getAbsPosition().y(), -0.5f, 1e-5);

    ship->setHealth(50);
    ship->setScore(100000);
    ASSERT_TRUE(tickUntilServing(200));
    EXPECT_EQ(sparks->getRate(), 50);
    level->render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ship->setPosition(Vec2f(30.0f, -30.0f));
    tick();
    EXPECT_EQ(sparks->getRate(), 0);
    level.reset();
}

TEST_F(GarageTest, SomethingElseRegisteredAsPlayerIsNotServiced)
{
    loadText("<Level><Gravity x=\"0\" y=\"10\"/><Objects>"
             "<Object type=\"Garage\" id=\"garage\"/>"
             "</Objects></Level>");
    garage = object<Obj_Garage>("garage");
    ASSERT_NE(garage, nullptr);
    auto* impostor = level->spawn(new Impostor(level.get(), "player", Vec2f(1.0f, -1.0f)));
    ASSERT_NE(impostor, nullptr);
    tick(100);
    EXPECT_EQ(garage->getDockTime(), 0);
    EXPECT_FALSE(garage->isServing());
    // Not pulled: it floats where it was put.
    EXPECT_NEAR(impostor->getAbsPosition().y(), -1.0f, 1e-3);
    EXPECT_FLOAT_EQ(garage->getRepairCapacity(), 100);
}

} // namespace
