// Power-ups: what each kind gives the player's ship, who may take one, and
// what a level file may not make of them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PickupsTesting.h"

#include "Armed.h"
#include "Audio.h"
#include "Engine.h"
#include "Obj_Player.h"
#include "Obj_PowerUp.h"
#include "Obj_Projectile.h"
#include "Sound.h"
#include "SoundManager.h"

#include <GL/gl.h>

namespace {

using pickups::Impostor;

class PowerUpTest : public pickups::PickupTest
{
protected:
    void SetUp() override
    {
        PickupTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        loadFixture("powerups.level");
        if (HasFatalFailure()) return;
        ship = level->getPlayerShip();
        ASSERT_NE(ship, nullptr);
    }

    // Puts the ship onto the power-up and ticks once: the touch is found in
    // the tick's collision pass, after the ship's own update.
    void touch(Obj_PowerUp* powerUp)
    {
        ship->setPosition(powerUp->getAbsPosition());
        ship->setVelocity(Vec2f(0.0f, 0.0f));
        tick();
    }

    Obj_Player* ship = nullptr;
};

TEST_F(PowerUpTest, LevelFileSetsKindRewardShieldAndBody)
{
    struct Case
    {
        const char* id;
        int subType, reward;
        float shieldDuration;
        bool body;
    };
    const Case cases[] = {
        {"missiles", PowerUpType::MissileAmmo, 500, 0, false},
        {"shells", PowerUpType::CannonAmmo, 500, 0, false},
        {"shield", PowerUpType::Shield, 500, 4, false},
        {"longShield", PowerUpType::Shield, 500, 10, false},
        {"aiming", PowerUpType::MouseAiming, 500, 0, false},
        // An unknown number is kept, and gives nothing.
        {"odd", 7, 0, 0, false},
        {"word", PowerUpType::None, 0, 0, false},
        {"rolling", PowerUpType::MissileAmmo, 500, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* powerUp = object<Obj_PowerUp>(c.id);
        ASSERT_NE(powerUp, nullptr);
        EXPECT_EQ(powerUp->getSubType(), c.subType);
        EXPECT_EQ(powerUp->getReward(), c.reward);
        EXPECT_FLOAT_EQ(powerUp->getShieldDuration(), c.shieldDuration);
        EXPECT_EQ(powerUp->getBody() != nullptr, c.body);
        EXPECT_STREQ(powerUp->getMaterial().c_str(), "PowerUp");
        EXPECT_EQ(powerUp->getCategoryBits(), CollisionBits::Static | CollisionBits::Object);
        EXPECT_EQ(powerUp->getCollideBits(), -2);
    }
    // Both are named in the log: the unknown kind, and the text that is no
    // number as any bad attribute.
    EXPECT_TRUE(log->contains(LogLevel::ERROR, "odd: unbekannter subType 7"));
    EXPECT_TRUE(log->contains(LogLevel::WARNING, "PowerUp word: subType"));
    // Scripts see the file's number.
    EXPECT_TRUE(test::luaTrue(*level, "odd.subType == 7 and word.subType == 0"));
}

TEST_F(PowerUpTest, EachKindGivesItsEffectAndPointsOnce)
{
    struct Case
    {
        const char* id;
        std::uint32_t missiles, shells; // ammunition afterwards
        float shieldBefore, shieldAfter;
        bool mouseAiming;
        int points;
    };
    // The shield runs down by one tick (0.01 s) in the ship's update before
    // the touch adds to it.
    const Case cases[] = {
        {"missiles", 10, 0, 0, 0, false, 500},    {"shells", 10, 30, 0, 0, false, 500},
        {"shield", 10, 30, 1, 4.99f, false, 500}, {"longShield", 10, 30, 0, 10, false, 500},
        {"aiming", 10, 30, 0, 0, true, 500},      {"odd", 10, 30, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* powerUp = object<Obj_PowerUp>(c.id);
        ASSERT_NE(powerUp, nullptr);
        ObjectRef<Obj_PowerUp> ref(powerUp);
        ship->setShield(c.shieldBefore);
        const int score = ship->getScore();

        touch(powerUp);
        ASSERT_TRUE(ref);
        EXPECT_TRUE(ref.get()->isDead());
        EXPECT_EQ(ship->getAmmo(WeaponType::Missile), c.missiles);
        EXPECT_EQ(ship->getAmmo(WeaponType::Cannon), c.shells);
        EXPECT_NEAR(ship->getShield(), c.shieldAfter, 1e-4);
        EXPECT_EQ(ship->isInvincible(), c.shieldAfter > 0);
        EXPECT_EQ(ship->getMouseAiming(), c.mouseAiming);
        EXPECT_EQ(ship->getScore() - score, c.points);
        // Touching it costs no armour.
        EXPECT_FLOAT_EQ(ship->getHealth(), 100);

        // Gone from the level with the next tick; resting on its place gives
        // nothing more.
        tick();
        EXPECT_FALSE(ref);
        EXPECT_EQ(ship->getScore() - score, c.points);
        ship->setShield(0);
    }
}

TEST_F(PowerUpTest, AmmunitionNeverWrapsRound)
{
    struct Case
    {
        const char* id;
        std::uint32_t before, after;
    };
    const Case cases[] = {
        // An unlimited supply stays unlimited.
        {"missiles", WeaponSlot::unlimitedAmmo, WeaponSlot::unlimitedAmmo},
        // A huge count stops just short of meaning unlimited.
        {"rolling", WeaponSlot::unlimitedAmmo - 5, WeaponSlot::unlimitedAmmo - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* powerUp = object<Obj_PowerUp>(c.id);
        ASSERT_NE(powerUp, nullptr);
        ship->setAmmo(WeaponType::Missile, c.before);
        touch(powerUp);
        EXPECT_TRUE(powerUp->isDead());
        EXPECT_EQ(ship->getAmmo(WeaponType::Missile), c.after);
    }
}

// The power-up kills itself in its own hook; the ship's script still sees
// it, whichever side of the pair runs first (the lower address): one
// power-up made before the ship and one after it.
TEST_F(PowerUpTest, TheShipsHookGetsThePowerUpItTook)
{
    loadText("<Level name=\"Order\"><Objects>"
             "<Object type=\"PowerUp\" id=\"before\" x=\"20\" y=\"0\" subType=\"1\"/>"
             "<Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\" gravity=\"0\"/>"
             "<Object type=\"PowerUp\" id=\"after\" x=\"40\" y=\"0\" subType=\"2\"/>"
             "</Objects></Level>");
    ship = level->getPlayerShip();
    ASSERT_NE(ship, nullptr);
    test::runLua(*level, "taken = {}\n"
                         "player.onCollision = function(self, other) taken[#taken + 1] = other and other.id end");
    for (const char* id : {"before", "after"}) {
        auto* powerUp = object<Obj_PowerUp>(id);
        ASSERT_NE(powerUp, nullptr);
        SCOPED_TRACE(std::string(id) + (std::less<GameObject*>()(powerUp, ship) ? ", its side first"
                                                                                : ", the ship's side first"));
        test::runLua(*level, "taken = {}");
        touch(powerUp);
        EXPECT_TRUE(powerUp->isDead());
        EXPECT_TRUE(test::luaTrue(*level, std::string("#taken == 1 and taken[1] == '") + id + "'"));
    }
}

// Anything but the ship itself only runs the script hook: a bolt, and a ball
// whose type string claims to be the player.
TEST_F(PowerUpTest, OthersTouchingItOnlyRunTheHook)
{
    auto* powerUp = object<Obj_PowerUp>("missiles");
    ASSERT_NE(powerUp, nullptr);
    test::runLua(*level, "hits = 0; missiles.onCollision = function(self, other) hits = hits + 1 end");
    ship->setPosition(Vec2f(0.0f, -50.0f));

    auto* bolt = new Obj_Projectile(nullptr, level.get(), 1);
    bolt->setPosition(powerUp->getAbsPosition() + Vec2f(0.0f, 1.0f));
    ASSERT_NE(level->spawn(bolt), nullptr);
    ASSERT_NE(level->spawn(new Impostor(level.get(), "impostor", powerUp->getAbsPosition())), nullptr);
    tick(3);

    EXPECT_FALSE(powerUp->isDead());
    EXPECT_TRUE(test::luaTrue(*level, "hits >= 2"));
    EXPECT_EQ(ship->getAmmo(WeaponType::Missile), 0u);
    EXPECT_EQ(ship->getScore(), 0);
}

// In a windowed level the pickup ends in a burst of sparks that outlives it.
TEST_F(PowerUpTest, PickupBurstsInAWindowedLevel)
{
    loadFixture("powerups.level", false);
    ship = level->getPlayerShip();
    auto* powerUp = object<Obj_PowerUp>("shield");
    ASSERT_TRUE(ship && powerUp);
    level->render();
    touch(powerUp);
    ASSERT_TRUE(powerUp->isDead());
    const std::vector<SimpleEmitter*> emitters = emittersOf(*powerUp);
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters.front()->getRate(), 2500);
    ParticleSystem* particles = level->getParticleSystem();
    SimpleEmitter* burst = emitters.front();
    tick();
    EXPECT_EQ(level->getObject("shield"), nullptr);
    EXPECT_TRUE(particles->isEmitterValid(burst));
    tick(30);
    EXPECT_FALSE(particles->isEmitterValid(burst));
    level->render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The pickup sound is loaded with the default options: it plays in the
// master group, even where the game has a group for effects.
TEST_F(PowerUpTest, ItsSoundKeepsTheDefaultGroup)
{
    Audio& audio = engine->getAudio();
    if (!audio.getSoundGroupByName("SFX")) audio.createSoundGroup("SFX", audio.getMasterSoundGroup());
    loadFixture("powerups.level", false);
    ASSERT_TRUE(object<Obj_PowerUp>("shield"));
    const BasicResourceHandle<Sound> sound = engine->getSoundManager().get("data\\powerup1.ogg");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->getDefaultSoundGroup(), nullptr);
}

// A static power-up turns at one radian per second; a dynamic one is left to
// the physics.
TEST_F(PowerUpTest, StaticOnesSpin)
{
    auto* powerUp = object<Obj_PowerUp>("shells");
    ASSERT_NE(powerUp, nullptr);
    tick(50);
    const float before = powerUp->getAngle();
    tick(10);
    float turned = powerUp->getAngle() - before;
    if (turned < -3.1416f) turned += 6.2832f;
    EXPECT_NEAR(turned, 0.1f, 1e-3);
}

} // namespace
