// Lasers and the energy nodes that power them: the beam through passing,
// blocking and mirroring walls, its damage once per entry, projectiles set
// off by it, and the power that ends with the last node.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "LevelTesting.h"

#include "Audio.h"
#include "CollisionBits.h"
#include "Damagable.h"
#include "Obj_EnergyNode.h"
#include "Obj_Laser.h"
#include "Obj_Player.h"
#include "Obj_Projectile.h"
#include "RandomGenerator.h"
#include "Sound.h"
#include "SoundInstance.h"

#include <tinyxml.h>

namespace {

namespace fs = std::filesystem;

// A sphere with health to spare, so that it shows every hit it takes. It has
// a body, so that a test can move it in and out of the beam.
class Victim : public GameObject, public Damagable
{
public:
    Victim(Level* level, const std::string& id, const Vec2f& position) : GameObject(level, nullptr, true, id)
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Object, CollisionBits::All);
        addSphere(Vec2f(0.0f, 0.0f), 1);
        setMass(1);
        setGravityInfluence(false);
        setMaxHealth(1e6f);
        setHealth(1e6f);
    }
    const char* getType() const override { return "TestVictim"; }
    void update() override
    {
        if (getHealth() <= 0) kill();
    }
};

class LaserTest : public test::LevelTest
{
protected:
    void loadFixture(const std::string& fixture, bool headless = true)
    {
        RandomGenerator::inst().seed(11);
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/lasers/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        load(fixture, headless);
        ASSERT_TRUE(level->isPlayable()) << fixture;
        laser = dynamic_cast<Obj_Laser*>(level->getObject("laser"));
        ASSERT_NE(laser, nullptr);
    }

    Obj_Laser* laser = nullptr;
};

// The muzzle sits 1.5 units ahead of the laser's centre; the fixtures' lasers
// stand at the origin.
TEST_F(LaserTest, BeamBetweenTwoMirrorsStopsAfterThirtyTwoReflections)
{
    loadFixture("mirrors.level");
    tick();
    const std::vector<Vec2f>& beam = laser->getBeam();
    ASSERT_EQ(beam.size(), 33u);
    // Every point after the muzzle lies on a mirror's face, the last one too:
    // there is no segment running on beyond the last reflection.
    for (std::size_t i = 1; i < beam.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::abs(beam[i].x()), 9.85f, 0.05f);
        // Each bounce crosses to the other mirror.
        if (i > 1) {
            EXPECT_LT(beam[i].x() * beam[i - 1].x(), 0.0f);
        }
    }
    // Reflection keeps the angle: every crossing drifts by the same amount.
    const float drift = beam[2].y() - beam[1].y();
    EXPECT_LT(drift, 0.0f);
    EXPECT_NEAR(beam[32].y() - beam[31].y(), drift, 0.01f);
    EXPECT_TRUE(level->getObject("node"));
}

// Where the beam of the range fixture ends with walls passing, blocking or
// absent (every wall moved out of the way).
TEST_F(LaserTest, BeamEndsAtTheFirstBlockingObjectOrFarBeyondTheRays)
{
    struct Case
    {
        const char* name;
        bool removeBlocking;
        float endX;
    };
    const Case cases[] = {
        // The passing wall at x 10 is crossed; the blocking one's face lies
        // 0.15 before its outline at x 30.
        {"blocked", false, 29.85f},
        // Nothing in the way: 1000 units on, though a ray looks 250 ahead.
        {"open", true, 1001.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadFixture("range.level");
        if (c.removeBlocking) {
            level->getObject("blocking")->kill();
            tick();
        }
        tick();
        const std::vector<Vec2f>& beam = laser->getBeam();
        ASSERT_EQ(beam.size(), 2u);
        EXPECT_NEAR(beam[0].x(), 1.5f, 1e-4f);
        EXPECT_NEAR(beam[0].y(), 0.0f, 1e-4f);
        EXPECT_NEAR(beam[1].x(), c.endX, 0.02f);
        EXPECT_NEAR(beam[1].y(), 0.0f, 1e-3f);

        // The visibility circle holds the whole beam.
        const Vec2f centre = laser->relPositionToAbsPosition(laser->getBoundingCenter());
        EXPECT_LE((beam[1] - centre).length(), laser->getBoundingRadius() + 1e-3f);
        // Steering enemies keep away from the beam: one box along it.
        tick();
        int boxes = 0;
        for (const LevelShape& shape : level->getShapes())
            if (shape.owner == laser && shape.kind == LevelShape::Box) ++boxes;
        EXPECT_EQ(boxes, 1);
    }
}

TEST_F(LaserTest, KillsAnUnshieldedShipInOneTickAndNotAShieldedOne)
{
    for (bool shielded : {false, true}) {
        SCOPED_TRACE(shielded ? "shielded" : "unshielded");
        loadFixture("ship.level");
        Obj_Player* ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
        if (shielded) ship->setShield(10);
        tick();
        if (shielded) {
            ASSERT_EQ(level->getPlayerShip(), ship);
            EXPECT_FLOAT_EQ(ship->getHealth(), ship->getMaxHealth());
        } else {
            EXPECT_EQ(level->getPlayerShip(), nullptr);
            EXPECT_LE(ship->getHealth(), 0.0f);
        }
        // The beam stops at the ship either way.
        ASSERT_EQ(laser->getBeam().size(), 2u);
        EXPECT_LT(laser->getBeam()[1].x(), 10.0f);
    }
}

// An object is hurt as it enters the beam, not while it stays in it; a tick
// outside lets the next entry count again.
TEST_F(LaserTest, DamagesOncePerEntryIntoTheBeam)
{
    loadFixture("range.level");
    Victim* victim = level->spawn(new Victim(level.get(), "victim", Vec2f(5.0f, 0.0f)));
    ASSERT_NE(victim, nullptr);
    tick(3);
    EXPECT_FLOAT_EQ(victim->getHealth(), 1e6f - Obj_Laser::beamDamage);

    victim->setPosition(Vec2f(5.0f, 10.0f));
    tick();
    victim->setPosition(Vec2f(5.0f, 0.0f));
    tick(2);
    EXPECT_FLOAT_EQ(victim->getHealth(), 1e6f - 2 * Obj_Laser::beamDamage);

    // An invincible object keeps its health whenever it enters.
    victim->setInvincible(true);
    victim->setPosition(Vec2f(5.0f, 10.0f));
    tick();
    victim->setPosition(Vec2f(5.0f, 0.0f));
    tick();
    EXPECT_FLOAT_EQ(victim->getHealth(), 1e6f - 2 * Obj_Laser::beamDamage);
}

// An object that died in the beam is forgotten with it: the next one in its
// place, often built at the same address, is hurt on its first tick there.
// The victims' ids sort after the laser's, so each dies in the tick in which
// the beam hit it, and the next one is there for the laser's next update.
TEST_F(LaserTest, ForgetsObjectsThatDiedInTheBeam)
{
    loadFixture("range.level");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Victim* victim =
            level->spawn(new Victim(level.get(), "victim" + std::to_string(round), Vec2f(5.0f, 0.0f)));
        ASSERT_NE(victim, nullptr);
        ObjectRef<Victim> ref(victim);
        victim->setMaxHealth(Obj_Laser::beamDamage / 2);
        tick();
        EXPECT_FALSE(ref);
    }
}

TEST_F(LaserTest, SetsOffProjectilesCrossingTheBeam)
{
    loadFixture("range.level");
    auto* projectile = level->spawn(new Obj_Projectile(nullptr, level.get(), ProjectileType::BlasterBlue));
    ASSERT_NE(projectile, nullptr);
    projectile->setPosition(Vec2f(5.0f, 0.0f));
    projectile->setGravityInfluence(false);
    projectile->setVelocity(Vec2f(0.0f, 0.0f));
    ObjectRef<Obj_Projectile> ref(projectile);
    tick();
    ASSERT_TRUE(ref);
    EXPECT_LE(projectile->getTimeToLive(), 0.0f);
    ASSERT_EQ(laser->getBeam().size(), 2u);
    EXPECT_LT(laser->getBeam()[1].x(), 5.0f);
    tick(2);
    EXPECT_FALSE(ref);
}

// Listed twice, "node2" powers once; the empty entry is skipped.
TEST_F(LaserTest, PoweredUntilTheLastListedNodeIsGone)
{
    loadFixture("range.level");
    EXPECT_EQ(laser->getEnergyNodeIds().size(), 3u);
    EXPECT_EQ(laser->getPowered(), 3);
    tick();
    for (const char* id : {"node1", "node3"}) {
        auto* node = dynamic_cast<Obj_EnergyNode*>(level->getObject(id));
        ASSERT_NE(node, nullptr) << id;
        node->addHealth(-5);
    }
    tick(2);
    EXPECT_EQ(level->getObject("node1"), nullptr);
    EXPECT_EQ(laser->getPowered(), 1);
    EXPECT_EQ(laser->getBeam().size(), 2u);

    auto* last = dynamic_cast<Obj_EnergyNode*>(level->getObject("node2"));
    ASSERT_NE(last, nullptr);
    last->addHealth(-4);
    tick();
    EXPECT_TRUE(laser->isPowered());
    last->addHealth(-1);
    // The node dies after the laser's update; the next one finds it gone.
    tick(2);
    EXPECT_FALSE(laser->isPowered());
    tick();
    EXPECT_TRUE(laser->getBeam().empty());

    // Gone for good: neither the switch nor a new node of the same id
    // brings it back.
    laser->setActive(false);
    laser->setActive(true);
    TiXmlElement element("Object");
    element.SetAttribute("type", "EnergyNode");
    element.SetAttribute("id", "node2");
    ASSERT_NE(level->createObject(element), nullptr);
    tick(2);
    EXPECT_FALSE(laser->isPowered());
    EXPECT_TRUE(laser->getBeam().empty());
}

// A level script's timer kills the node; the beam is gone from the next tick.
TEST_F(LaserTest, NodeKilledByAScriptTimerStopsTheBeam)
{
    loadFixture("timer.level");
    tick(49);
    EXPECT_TRUE(laser->isPowered());
    EXPECT_EQ(laser->getBeam().size(), 2u);
    int ticks = 0;
    while (laser->isPowered() && ticks < 10) {
        tick();
        ++ticks;
    }
    EXPECT_FALSE(laser->isPowered());
    EXPECT_LE(ticks, 3);
    EXPECT_EQ(level->getObject("node"), nullptr);
    tick();
    EXPECT_TRUE(laser->getBeam().empty());
}

// A laser without listed nodes never fires; one whose ids name nothing fires
// on its first tick and finds itself unpowered after it; an inactive one
// fires only once switched on.
TEST_F(LaserTest, FiresOnlyPoweredAndActive)
{
    struct Case
    {
        const char* name;
        const char* laser;
        bool fires;
    };
    const Case cases[] = {
        {"no nodes", R"(<Object type="Laser" id="laser" angle="90"/>)", false},
        {"empty list", R"(<Object type="Laser" id="laser"><EnergyNodes><EnergyNode/></EnergyNodes></Object>)",
         false},
        {"ids naming nothing",
         R"(<Object type="Laser" id="laser"><EnergyNodes><EnergyNode>nowhere</EnergyNode></EnergyNodes></Object>)",
         true},
        {"inactive",
         R"(<Object type="Laser" id="laser" active="0"><EnergyNodes><EnergyNode>node</EnergyNode></EnergyNodes></Object>)",
         false},
        {"powered",
         R"(<Object type="Laser" id="laser"><EnergyNodes><EnergyNode>node</EnergyNode></EnergyNodes></Object>)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadText(std::string(R"(<Level name="l" type="Standard"><Gravity x="0" y="0"/><Objects>)") + c.laser +
                 R"(<Object type="EnergyNode" id="node" x="20" y="20"/></Objects></Level>)");
        laser = dynamic_cast<Obj_Laser*>(level->getObject("laser"));
        ASSERT_NE(laser, nullptr);
        tick();
        EXPECT_EQ(laser->getBeam().empty(), !c.fires);
        EXPECT_EQ(laser->isActive(), std::string(c.name) != "inactive");
        if (std::string(c.name) == "inactive") {
            laser->setActive(true);
            tick();
            EXPECT_EQ(laser->getBeam().size(), 2u);
            laser->setActive(false);
            tick();
            EXPECT_TRUE(laser->getBeam().empty());
            EXPECT_TRUE(laser->isPowered());
        }
        if (std::string(c.name) == "ids naming nothing") {
            EXPECT_FALSE(laser->isPowered());
            tick();
            EXPECT_TRUE(laser->getBeam().empty());
        }
    }
}

TEST_F(LaserTest, DynamicLaserHasABodyAndEnergyNodesAreStaticPylons)
{
    loadText(R"(<Level name="l" type="Standard"><Gravity x="0" y="0"/><Objects>
        <Object type="Laser" id="static"/>
        <Object type="Laser" id="dynamic" x="10" dynamic="1"/>
        <Object type="EnergyNode" id="node" x="20"/></Objects></Level>)");
    struct Case
    {
        const char* id;
        bool body;
        int category, collide;
    };
    using namespace CollisionBits;
    const Case cases[] = {
        {"static", false, Static | Object, ~Static},
        {"dynamic", true, Object, All},
        {"node", false, Static | Object, ~Static},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        GameObject* object = level->getObject(c.id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getBody() != nullptr, c.body);
        EXPECT_EQ(object->getCategoryBits(), c.category);
        EXPECT_EQ(object->getCollideBits(), c.collide);
        EXPECT_EQ(object->getMaterial(), "Metal");
    }
    auto* node = dynamic_cast<Obj_EnergyNode*>(level->getObject("node"));
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->getMaxHealth(), 5);
    EXPECT_FLOAT_EQ(node->getHealth(), 5);
    EXPECT_NEAR(level->getObject("dynamic")->getMass(), 1, 1e-5);
    // The headless level plays no hum.
    EXPECT_EQ(dynamic_cast<Obj_Laser*>(level->getObject("static"))->getHum(), nullptr);
}

// With sound (OpenAL Soft's null output) and a level that is not headless,
// so that the laser hums. The tests advance the hum's sound themselves once
// per tick, as the engine's sound manager does in the game.
class LaserHumTest : public LaserTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap result = LaserTest::options();
        result.set<bool>("Audio.NoSound", false);
        return result;
    }

    void loadWithHum(const std::string& fixture)
    {
        ASSERT_NE(engine->getAudio().createSoundGroup("SFX", nullptr), nullptr);
        loadFixture(fixture, false);
        if (HasFatalFailure()) return;
        hum = laser->getHum();
        ASSERT_NE(hum, nullptr) << "data\\laser.ogg";
        sound = hum->getSound();
    }

    // Level ticks, each followed by the sound's step; stops early once the
    // condition holds and tells whether it did.
    template <class Condition> bool tickUntil(int limit, Condition condition)
    {
        for (int i = 0; i < limit; ++i) {
            tick();
            sound->update();
            if (condition()) return true;
        }
        return false;
    }
    bool humValid() const { return sound->isInstanceValid(hum); }

    void TearDown() override
    {
        // The sound goes before the engine that manages it.
        level.reset();
        sound.reset();
        LaserTest::TearDown();
    }

    SoundInstance* hum = nullptr;
    BasicResourceHandle<Sound> sound;
};

// Off, the hum fades to silence and pauses; on again, it plays from its
// start and follows the beam's end.
TEST_F(LaserHumTest, SwitchedOffFadesOutAndPausesAndOnRestarts)
{
    loadWithHum("range.level");
    EXPECT_TRUE(hum->isPlaying());
    EXPECT_TRUE(tickUntil(100, [&] { return hum->getVolume() > 0.7f; }));
    EXPECT_NEAR(hum->getAbsPosition().x(), 29.85f, 0.02f);

    laser->setActive(false);
    ASSERT_TRUE(tickUntil(2000, [&] { return hum->isPaused(); }));
    EXPECT_LT(hum->getVolume(), 0.01f);
    EXPECT_NEAR(hum->getPitch(), 0.1f, 0.01f);

    laser->setActive(true);
    EXPECT_TRUE(hum->isPlaying());
    EXPECT_TRUE(tickUntil(100, [&] { return hum->getVolume() > 0.7f; }));
}

// Switched back on while it still fades out, the hum keeps the pause that
// the fade-out set up: it pauses at the end of the next fade, then starts
// again and follows the beam.
TEST_F(LaserHumTest, SwitchedOnDuringTheFadeOutPausesAndStartsAgain)
{
    loadWithHum("range.level");
    tickUntil(50, [] { return false; });
    laser->setActive(false);
    tickUntil(20, [] { return false; });
    ASSERT_TRUE(hum->isPlaying());
    laser->setActive(true);
    EXPECT_TRUE(tickUntil(100, [&] { return hum->isPaused(); }));
    EXPECT_TRUE(tickUntil(2, [&] { return hum->isPlaying(); }));
    EXPECT_TRUE(tickUntil(100, [&] { return hum->getVolume() > 0.7f; }));
    EXPECT_FALSE(tickUntil(1000, [&] { return hum->isPaused(); }));
}

// The last node gone, the hum fades out and stops, and the laser lets go of
// it for good.
TEST_F(LaserHumTest, UnpoweredLaserLetsItsHumFadeAndStop)
{
    loadWithHum("ship.level");
    tickUntil(50, [] { return false; });
    level->getObject("node")->kill();
    tickUntil(3, [] { return false; });
    EXPECT_FALSE(laser->isPowered());
    EXPECT_EQ(laser->getHum(), nullptr);
    EXPECT_TRUE(tickUntil(2000, [&] { return !humValid(); }));
}

} // namespace
