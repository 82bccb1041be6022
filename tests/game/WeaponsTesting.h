#pragma once

// The range on which the weapon and projectile tests shoot: an engine with its
// window (no sound), a game context and a level read from
// tests/fixtures/levels/weapons, with a shooter and targets built in code.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Armed.h"
#include "CollisionBits.h"
#include "Damagable.h"
#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "RenderTest.h"
#include "TestSupport.h"

namespace weapons {

// Something to hit: a sphere with health that dies, once, when the health is
// gone. Static unless asked otherwise.
class Target : public GameObject, public Damagable
{
public:
    Target(Level* level, const std::string& id, const Vec2f& position, float radius, bool dynamic = false)
        : GameObject(level, nullptr, dynamic, id)
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Object, CollisionBits::All);
        setMaterial("Metal");
        addSphere(Vec2f(0.0f, 0.0f), radius);
        setMass(1);
        setGravityInfluence(false);
    }
    const char* getType() const override { return "RangeTarget"; }
    void update() override
    {
        if (getHealth() <= 0) kill();
    }
    void onKill() override { ++kills; }

    int kills = 0;
};

// A shooter that does nothing but let its reload clock run.
class Shooter : public GameObject, public Damagable, public Armed
{
public:
    Shooter(Level* level, const std::string& id, const Vec2f& position)
        : GameObject(level, nullptr, true, id), Armed(level->getGameContext())
    {
        setPosition(position);
        setCollisionBits(CollisionBits::Player, CollisionBits::All);
        addSphere(Vec2f(0.0f, 0.0f), 1);
        setMass(1);
        setGravityInfluence(false);
    }
    const char* getType() const override { return "TestShooter"; }
    void update() override { advanceReloadClock(); }
};

class Range : public test::RenderTest
{
protected:
    void SetUp() override
    {
        test::RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        namespace fs = std::filesystem;
        // The fixture levels are copied into a levels folder of our own, so
        // that nothing lands in the source tree.
        if (!fs::exists("data")) test::makeDataWithOwnLevels();
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, nullptr, nullptr);
        RandomGenerator::inst().seed(18);
    }

    void TearDown() override
    {
        level.reset();
        context.reset();
        test::RenderTest::TearDown();
    }

    Level& load(const std::string& fixture = "open.level", bool headless = true)
    {
        namespace fs = std::filesystem;
        fs::copy_file(test::sourceDir() + "/tests/fixtures/levels/weapons/" + fixture,
                      "data/levels/" + fixture, fs::copy_options::overwrite_existing);
        level.reset();
        level = std::make_unique<Level>(context.get(), fixture, headless);
        EXPECT_TRUE(level->isPlayable()) << fixture;
        return *level;
    }

    float dt() const { return context->tickDuration; }

    // Whole ticks for the given seconds, rounded up.
    int ticksFor(float seconds) const { return static_cast<int>(std::ceil(seconds / dt() - 1e-4f)); }

    void run(float seconds)
    {
        for (int i = ticksFor(seconds); i > 0; --i)
            level->update();
    }

    template <class T> T* spawn(T* object) { return level->spawn(object); }

    template <class T> int count() const
    {
        int n = 0;
        for (GameObject* object : level->getObjects())
            if (dynamic_cast<T*>(object)) ++n;
        return n;
    }

    std::unique_ptr<GameContext> context;
    std::unique_ptr<Level> level;
};

} // namespace weapons
