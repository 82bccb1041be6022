/*
 * Checks ParticleSystem's simulation, the ParticleQuad vertex build and the drawing of particles
 * through OpenGL. The ParticleSystemTest fixture opens one engine with a 128 x 128 window for the
 * whole suite and skips each of its tests when there is no display. Each test then gets a fresh
 * system with a 10 ms own tick and style 1 registered. Because the engine also ticks every 10 ms,
 * one update is one own tick, and rates given per second show up divided by 100. The ParticleQuad
 * tests build vertices directly, without fixture or OpenGL, and ParticleRenderTest adds a white
 * texture and reads pixels back from the window.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "Engine.h"
#include "ParameterMap.h"
#include "Particle.h"
#include "ParticleQuad.h"
#include "ParticleStyle.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "RenderTest.h"
#include "TestSupport.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

namespace {

// Width and height of the window in pixels; the render tests put the world origin at half of it.
constexpr int windowSize = 128;

// A particle that stands still, lives long and changes nothing; tests set
// what they look at.
Particle restingParticle()
{
    // Value-initialized, so position, velocity, angle, the deltas and the animation counter start
    // at zero.
    Particle p{};
    p.timeToLive = 10;
    p.color = Vec4f(1, 1, 1, 1);
    p.size = 10;
    // A friction of 1 leaves the velocity unchanged, as the friction test below shows.
    p.friction = 1;
    return p;
}

ParticleStyle plainStyle(ParticleRenderMode mode = ParticleRenderMode::ROTATED)
{
    ParticleStyle style;
    style.mode = mode;
    // A single 4 x 4 frame at the texture origin.
    style.frames = {Vec2i(0, 0)};
    style.frameWidth = 4;
    style.frameHeight = 4;
    return style;
}

bool isFinite(const ParticleQuad& quad)
{
    for (const Vec2f& corner : quad.corners)
        if (!std::isfinite(corner.x()) || !std::isfinite(corner.y())) return false;
    return true;
}

// One engine with a small window for the whole program: its Video is what a
// particle system is built for, and opening a window per test is slow.
class ParticleSystemTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!test::haveDisplay()) return;
        ParameterMap options = test::renderOptions(windowSize, windowSize);
        // The timing tests count on a 10 ms engine tick; log level 0 keeps only errors.
        options.set<unsigned int>("Engine.TickDuration", 10);
        options.set<int>("Engine.LogLevel", 0);
        // Released into a static raw pointer shared by all tests and deleted in TearDownTestSuite.
        engine = test::openEngine(options).release();
    }

    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }

    void SetUp() override
    {
        if (!engine) GTEST_SKIP() << "no display for the engine's window";
        // A window that cannot open fails every test instead of skipping it.
        ASSERT_EQ(engine->getError(), 0);
        // A 10 ms own tick equals the engine tick, so each update in run advances exactly one own
        // tick.
        system = std::make_unique<ParticleSystem>(engine->getVideo(), 10);
        ASSERT_EQ(0, system->registerParticleStyle(1, plainStyle()));
    }

    void TearDown() override { system.reset(); }

    // The engine's tick is 10 ms; one update is one own tick of a 10 ms system.
    void run(int updates)
    {
        for (int i = 0; i < updates; ++i)
            system->update();
    }

    std::size_t countAlive() const
    {
        std::size_t alive = 0;
        // Sums the lists of style ids 0 to 7, which cover every id the tests fill; compared with
        // getNumParticles this checks that the kept count matches the lists.
        for (unsigned int id = 0; id < 8; ++id)
            alive += system->getParticles(id).size();
        return alive;
    }

    static Engine* engine;
    std::unique_ptr<ParticleSystem> system;
};

// Null until SetUpTestSuite finds a display and opens the engine.
Engine* ParticleSystemTest::engine = nullptr;

TEST_F(ParticleSystemTest, StoresPerSecondValuesPerOwnTick)
{
    Particle p = restingParticle();
    p.velocity = Vec2f(100, -50);
    p.angularVelocity = 2;
    p.colorDelta = Vec4f(-1, 0, 0.5f, -2);
    p.sizeDelta = -10;
    p.friction = 0.5f;
    p.gravityFactor = 1;
    p.angle = 0.25f;
    p.animFrame = 1.5f;
    // At 100 own ticks a second: velocity 100 becomes 1 per tick, angular velocity 2 becomes 0.02,
    // the colour and size deltas are divided by 100, friction 0.5 per second becomes 0.5 to the
    // power 1/100, about 0.99309, and the gravity factor is divided by 100 squared, giving 0.0001,
    // as gravity is an acceleration.
    ASSERT_EQ(0, system->addParticle(1, p));

    const Particle& stored = system->getParticles(1)[0];
    EXPECT_FLOAT_EQ(1.0f, stored.velocity.x());
    EXPECT_FLOAT_EQ(-0.5f, stored.velocity.y());
    EXPECT_FLOAT_EQ(0.02f, stored.angularVelocity);
    EXPECT_FLOAT_EQ(-0.01f, stored.colorDelta[0]);
    EXPECT_FLOAT_EQ(-0.02f, stored.colorDelta[3]);
    EXPECT_FLOAT_EQ(-0.1f, stored.sizeDelta);
    EXPECT_NEAR(0.99309, stored.friction, 1e-5);
    EXPECT_FLOAT_EQ(0.0001f, stored.gravityFactor);
    // What is not a rate is kept as given.
    EXPECT_EQ(10.0f, stored.timeToLive);
    EXPECT_EQ(0.25f, stored.angle);
    EXPECT_EQ(1.5f, stored.animFrame);
    EXPECT_EQ(10.0f, stored.size);
}

TEST_F(ParticleSystemTest, FrictionOfExactlyOneStaysOneAndANegativeOneStops)
{
    Particle p = restingParticle();
    p.velocity = Vec2f(100, 0);
    ASSERT_EQ(0, system->addParticle(1, p));
    p.friction = -0.5f;
    ASSERT_EQ(0, system->addParticle(1, p));
    // A friction of exactly 1 is stored as 1, a negative one as 0.
    EXPECT_EQ(1.0f, system->getParticles(1)[0].friction);
    EXPECT_EQ(0.0f, system->getParticles(1)[1].friction);

    run(2);
    // The first particle moves 1 in each of two ticks; the second moves 1 in its first tick, after
    // which friction 0 leaves it at rest.
    EXPECT_FLOAT_EQ(2.0f, system->getParticles(1)[0].position.x());
    EXPECT_FLOAT_EQ(1.0f, system->getParticles(1)[1].position.x());
    EXPECT_EQ(0.0f, system->getParticles(1)[1].velocity.x());
}

TEST_F(ParticleSystemTest, AdvancesInTheSpecifiedOrder)
{
    system->setGravity(Vec2f(0, 100));
    Particle p = restingParticle();
    p.velocity = Vec2f(100, 0);
    p.gravityFactor = 1;
    p.friction = 0.5f;
    p.colorDelta = Vec4f(0, 0, 0, -10);
    p.sizeDelta = -100;
    p.angularVelocity = 10;
    ASSERT_EQ(0, system->addParticle(1, p));
    run(1);

    const Particle& q = system->getParticles(1)[0];
    const float friction = std::pow(0.5f, 0.01f);
    // The position moves by the velocity of before this tick ...
    EXPECT_FLOAT_EQ(1.0f, q.position.x());
    EXPECT_EQ(0.0f, q.position.y());
    // ... which then gains the gravity and loses to friction, in that order.
    EXPECT_FLOAT_EQ(1.0f * friction, q.velocity.x());
    // Gravity 100 per second squared with factor 1 adds 100 / 100^2 = 0.01 per tick after the
    // move, and then friction scales it like the x part.
    EXPECT_FLOAT_EQ(0.01f * friction, q.velocity.y());
    // Angle 10 / 100 = 0.1, alpha 1 - 10 / 100 = 0.9, size 10 - 100 / 100 = 9, time to live 10 -
    // 0.01.
    EXPECT_FLOAT_EQ(0.1f, q.angle);
    EXPECT_FLOAT_EQ(0.1f * friction, q.angularVelocity);
    EXPECT_FLOAT_EQ(0.9f, q.color[3]);
    EXPECT_FLOAT_EQ(9.0f, q.size);
    EXPECT_FLOAT_EQ(9.99f, q.timeToLive);
}

TEST_F(ParticleSystemTest, OnlyRotatedParticlesTurn)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, plainStyle(ParticleRenderMode::VELOCITY_ALIGNED)));
    Particle p = restingParticle();
    p.angularVelocity = 100;
    p.friction = 0.5f;
    ASSERT_EQ(0, system->addParticle(2, p));
    run(3);
    EXPECT_EQ(0.0f, system->getParticles(2)[0].angle);
    // In this mode neither the angle nor the angular velocity changes: the stored 1 per tick stays
    // 1 through three ticks despite friction 0.5.
    EXPECT_FLOAT_EQ(1.0f, system->getParticles(2)[0].angularVelocity);
}

TEST_F(ParticleSystemTest, OwnTickFollowsTheEngineTick)
{
    struct Case
    {
        unsigned int ownTick;
        int updates;
        float distance; // at 100 units per second
    };
    // The engine ticks every 10 ms.
    const Case cases[] = {{20, 1, 0}, {20, 2, 2}, {20, 5, 4}, {5, 1, 1}, {5, 3, 3}, {30, 5, 3}};
    for (const Case& c : cases) {
        ParticleSystem own(engine->getVideo(), c.ownTick);
        ASSERT_EQ(0, own.registerParticleStyle(1, plainStyle()));
        Particle p = restingParticle();
        p.velocity = Vec2f(100, 0);
        ASSERT_EQ(0, own.addParticle(1, p));
        for (int i = 0; i < c.updates; ++i)
            own.update();
        EXPECT_FLOAT_EQ(c.distance, own.getParticles(1)[0].position.x())
            << c.ownTick << " ms own tick after " << c.updates << " updates";
    }
}

TEST_F(ParticleSystemTest, TimeToLiveAndSizeEndParticles)
{
    Particle zero = restingParticle();
    zero.timeToLive = 0;
    Particle shortLived = restingParticle();
    shortLived.timeToLive = 0.025f;
    Particle shrinking = restingParticle();
    shrinking.size = 1;
    shrinking.sizeDelta = -50; // 0.5 per tick
    Particle dead = restingParticle();
    dead.timeToLive = -1;
    for (const Particle& p : {zero, shortLived, shrinking, dead})
        ASSERT_EQ(0, system->addParticle(1, p));
    // Even the particle with a negative time to live is accepted and counted.
    ASSERT_EQ(4u, system->getNumParticles());

    // The dead one goes at once; a time to live of 0 is advanced once more.
    run(1);
    EXPECT_EQ(3u, system->getNumParticles());
    run(1);
    EXPECT_EQ(2u, system->getNumParticles()); // zero went; the shrinking one is at size 0
    run(1);
    // The shrinking particle, at size 0 since the second update, goes at the third; shortLived has
    // 0.025 - 3 x 0.01 = -0.005 left and goes at the fourth.
    EXPECT_EQ(1u, system->getNumParticles());
    EXPECT_NEAR(-0.005f, system->getParticles(1)[0].timeToLive, 1e-6);
    run(1);
    EXPECT_EQ(0u, system->getNumParticles());
    EXPECT_EQ(0u, countAlive());
}

TEST_F(ParticleSystemTest, FullSystemReplacesTheOldestOfTheSameStyle)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, plainStyle()));
    system->setCapacity(3);
    for (int i = 0; i < 5; ++i) {
        Particle p = restingParticle();
        p.position = Vec2f(static_cast<float>(i), 0);
        ASSERT_EQ(0, system->addParticle(1, p));
    }
    // Capacity 3 with five particles of style 1: the last two each replaced the oldest, leaving
    // positions 2, 3 and 4 in order.
    EXPECT_EQ(3u, system->getNumParticles());
    ASSERT_EQ(3u, system->getParticles(1).size());
    EXPECT_EQ(2.0f, system->getParticles(1)[0].position.x());
    EXPECT_EQ(4.0f, system->getParticles(1)[2].position.x());

    // Style 2 has nothing to give up: its particle is dropped.
    EXPECT_EQ(0, system->addParticle(2, restingParticle()));
    EXPECT_EQ(3u, system->getNumParticles());
    EXPECT_TRUE(system->getParticles(2).empty());

    // Order and count survive an own tick that closes the gap.
    run(1);
    EXPECT_EQ(3u, system->getNumParticles());
    EXPECT_EQ(2.0f, system->getParticles(1)[0].position.x());
}

TEST_F(ParticleSystemTest, LoweredCapacityNeverLetsTheCountGrow)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(0, system->addParticle(1, restingParticle()));
    system->setCapacity(4);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(0, system->addParticle(1, restingParticle()));
    // Lowering the capacity below the six present removes none, and every later particle replaces
    // the oldest of its style, so the count stays at 6.
    EXPECT_EQ(6u, system->getNumParticles());
    EXPECT_EQ(6u, countAlive());
}

TEST_F(ParticleSystemTest, CountMatchesTheLiveParticlesThroughAnyMix)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, plainStyle()));
    ASSERT_EQ(0, system->registerParticleStyle(3, plainStyle()));
    system->setCapacity(40);
    // A fixed seed gives the same sequence of actions on every run.
    RandomGenerator::inst().seed(7);
    for (int step = 0; step < 2000; ++step) {
        const int action = randInt(0, 99);
        if (action < 70) {
            Particle p = restingParticle();
            p.timeToLive = randFloat(-0.01f, 0.2f);
            p.size = randFloat(-1, 5);
            p.sizeDelta = randFloat(-50, 0);
            // Ids 1 to 4 are drawn and style 4 is never registered, so some additions fail;
            // negative times to live and sizes make particles that go at the next update.
            system->addParticle(static_cast<unsigned int>(randInt(1, 4)), p);
        } else if (action < 95) {
            system->update();
        } else if (action < 97) {
            system->unregisterParticleStyle(3);
            // Unregistering style 3 drops its particles, and the count must fall with them.
            system->registerParticleStyle(3, plainStyle());
        } else if (action < 98) {
            system->clearParticles();
        } else {
            // Capacities from 0 to 60 fall both below and above the current count.
            system->setCapacity(static_cast<std::uint32_t>(randInt(0, 60)));
        }
        // Checked after every action so that the step that breaks the count is the one reported.
        ASSERT_EQ(countAlive(), system->getNumParticles()) << "after step " << step;
    }
}

TEST_F(ParticleSystemTest, GlobalRateThinsOutNewParticles)
{
    system->setGlobalRate(0);
    RandomGenerator::inst().seed(3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(0, system->addParticle(1, restingParticle()));
    EXPECT_EQ(0u, system->getNumParticles());

    // The draw comes before the style lookup: an unknown style thinned out
    // is no error.
    system->setGlobalRate(1);
    // At rate 1 the draw passes, so the unknown style 9 is looked up and gives 1.
    EXPECT_EQ(1, system->addParticle(9, restingParticle()));
    EXPECT_EQ(0, system->addParticle(1, restingParticle()));
    EXPECT_EQ(1u, system->getNumParticles());
}

TEST_F(ParticleSystemTest, StyleRegistration)
{
    ParticleStyle other = plainStyle(ParticleRenderMode::VELOCITY_STRETCHED);
    // Registering a taken id fails with 1, as do unregistering and using an unknown one.
    EXPECT_EQ(1, system->registerParticleStyle(1, other));
    EXPECT_EQ(1, system->unregisterParticleStyle(5));
    EXPECT_EQ(1, system->addParticle(5, restingParticle()));

    ASSERT_EQ(0, system->registerParticleStyle(2, other));
    ASSERT_EQ(0, system->addParticle(1, restingParticle()));
    ASSERT_EQ(0, system->addParticle(2, restingParticle()));
    ASSERT_EQ(0, system->addParticle(2, restingParticle()));
    EXPECT_EQ(0, system->unregisterParticleStyle(2));
    // Unregistering style 2 took its two particles with it, leaving the one of style 1.
    EXPECT_EQ(1u, system->getNumParticles());
    EXPECT_TRUE(system->getParticles(2).empty());
}

TEST_F(ParticleSystemTest, EmittersAreOwnedAndFinishOnTheirOwn)
{
    SimpleEmitter* kept = system->createSimpleEmitter();
    SimpleEmitter* timed = system->createSimpleEmitter();
    // 0.05 s is five own ticks.
    timed->setTimeToLive(0.05f);
    EXPECT_EQ(2u, system->getNumEmitters());
    EXPECT_TRUE(system->isEmitterValid(timed));

    run(5);
    // After five ticks the timed emitter has finished on its own and is no longer counted.
    EXPECT_FALSE(system->isEmitterValid(timed));
    EXPECT_TRUE(system->isEmitterValid(kept));
    EXPECT_EQ(1u, system->getNumEmitters());

    // destroyEmitter gives 1 for an emitter already gone, whether it finished by itself or was
    // destroyed before.
    EXPECT_EQ(1, system->destroyEmitter(timed));
    EXPECT_EQ(0, system->destroyEmitter(kept));
    EXPECT_EQ(1, system->destroyEmitter(kept));
    EXPECT_EQ(0u, system->getNumEmitters());
}

TEST_F(ParticleSystemTest, EmitterWithStartDelayEmitsUntilItsTimeRunsOut)
{
    SimpleEmitter* emitter = system->createSimpleEmitter();
    emitter->addParticleStyle(1);
    emitter->setRate(100); // one particle per own tick
    // 0.5 s is 50 own ticks, so the first particle comes around tick 51; the 1 s time to live is
    // 100 ticks counted from creation, delay included.
    emitter->setStartDelay(0.5f);
    emitter->setTimeToLive(1.0f);
    emitter->setVisibilityBehavior(true, 0);

    int firstEmission = -1;
    int lastTick = -1;
    for (int tick = 1; tick <= 200 && system->isEmitterValid(emitter); ++tick) {
        const std::uint32_t before = emitter->getNumEmitted();
        run(1);
        if (!system->isEmitterValid(emitter)) {
            lastTick = tick;
            break;
        }
        // Notes the first tick whose update raised the emitted count.
        if (firstEmission < 0 && emitter->getNumEmitted() > before) firstEmission = tick;
    }
    // About 0.5 s of waiting, about 1 s of life counted from creation.
    EXPECT_NEAR(51, firstEmission, 1);
    EXPECT_NEAR(100, lastTick, 1);
}

TEST_F(ParticleSystemTest, SpentBudgetFinishesTheEmitter)
{
    SimpleEmitter* emitter = system->createSimpleEmitter();
    emitter->addParticleStyle(1);
    // 300 per second is three per own tick: two ticks give 6, and the third emits only the one
    // left of the budget of 7.
    emitter->setRate(300);
    emitter->setMaxNumParticles(7);
    emitter->setVisibilityBehavior(true, 0);
    run(2);
    EXPECT_EQ(6u, system->getNumParticles());
    run(1);
    EXPECT_EQ(7u, emitter->getNumEmitted());
    EXPECT_EQ(7u, system->getNumParticles());
    run(1);
    // The emitter finishes at the update after its budget is spent, and its particles stay.
    EXPECT_FALSE(system->isEmitterValid(emitter));
    EXPECT_EQ(7u, system->getNumParticles());
}

TEST_F(ParticleSystemTest, EmitterOffScreenStaysSilentUnlessAlwaysEmitting)
{
    SimpleEmitter* emitter = system->createSimpleEmitter();
    emitter->addParticleStyle(1);
    emitter->setRate(100);
    emitter->setPosition(Vec2f(1000, 0));
    // With false the emitter stays silent while off screen; 10 is the radius around it that counts
    // as visible.
    emitter->setVisibilityBehavior(false, 10);
    run(5);
    EXPECT_EQ(0u, system->getNumParticles());
    // At x = 69 the circle reaches back to 59, inside the half width of 64.
    emitter->setPosition(Vec2f(windowSize / 2 + 5, 0)); // the circle reaches into the view
    run(1);
    EXPECT_EQ(1u, system->getNumParticles());
}

TEST_F(ParticleSystemTest, RotatedAnglesStayWithinHalfATurn)
{
    Particle p = restingParticle();
    // 700 per second is 7 radians per own tick, more than a whole turn.
    p.angularVelocity = 700; // 7 radians per own tick
    ASSERT_EQ(0, system->addParticle(1, p));
    double expected = 0;
    for (int tick = 0; tick < 20; ++tick) {
        run(1);
        expected += 7.0;
        const float angle = system->getParticles(1)[0].angle;
        // After every tick the stored angle lies between minus and plus pi.
        ASSERT_LE(std::fabs(angle), 3.1416f);
        // The same direction as the unwrapped angle, not half a turn off.
        EXPECT_NEAR(std::cos(expected), std::cos(angle), 1e-3) << "tick " << tick;
        EXPECT_NEAR(std::sin(expected), std::sin(angle), 1e-3) << "tick " << tick;
    }
}

TEST_F(ParticleSystemTest, AnimationCyclesThroughTheFrames)
{
    ParticleStyle style = plainStyle();
    style.frames = {Vec2i(0, 0), Vec2i(4, 0), Vec2i(8, 0)};
    // At 10 frames a second and 100 ticks a second each frame shows for 10 ticks, so 40 ticks run
    // through frames 0, 1, 2 and back to 0.
    style.framesPerSecond = 10;
    ASSERT_EQ(0, system->registerParticleStyle(2, style));
    ASSERT_EQ(0, system->addParticle(2, restingParticle()));

    std::vector<int> shown;
    for (int tick = 0; tick < 40; ++tick) {
        ParticleQuad quad;
        ASSERT_TRUE(quad.build(style, system->getParticles(2)[0], system->getTicksPerSecond()));
        // Frames lie 4 texels apart along x, so x / 4 is the frame index.
        const int frame = quad.texCoords[0].x() / 4;
        if (shown.empty() || shown.back() != frame) shown.push_back(frame);
        run(1);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), shown);
}

// The vertex build, without OpenGL.

TEST(ParticleQuad, RotatedQuadTurnsWithTheAngle)
{
    ParticleStyle style = plainStyle();
    style.frames = {Vec2i(16, 32)};
    style.frameWidth = 8;
    style.frameHeight = 4;
    Particle p = restingParticle();
    p.position = Vec2f(100, 50);
    p.color = Vec4f(0.25f, 0.5f, 0.75f, 1);

    ParticleQuad quad;
    ASSERT_TRUE(quad.build(style, p, 100));
    // The frame spans frameWidth 8 by frameHeight 4 from (16, 32); size 10 gives a half size of 5
    // around (100, 50), and corners run top left, top right, bottom right, bottom left with y
    // downwards.
    const Vec2i texCoords[4] = {{16, 32}, {24, 32}, {24, 36}, {16, 36}};
    const Vec2f upright[4] = {{95, 45}, {105, 45}, {105, 55}, {95, 55}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texCoords[i], quad.texCoords[i]);
        EXPECT_FLOAT_EQ(upright[i].x(), quad.corners[i].x());
        EXPECT_FLOAT_EQ(upright[i].y(), quad.corners[i].y());
    }
    EXPECT_EQ(p.color, quad.color);

    // A quarter turn: the first corner, top left when upright, is top right.
    p.angle = 1.5707964f;
    ASSERT_TRUE(quad.build(style, p, 100));
    EXPECT_NEAR(105, quad.corners[0].x(), 0.01);
    EXPECT_NEAR(45, quad.corners[0].y(), 0.01);
    EXPECT_NEAR(95, quad.corners[2].x(), 0.01);
    EXPECT_NEAR(55, quad.corners[2].y(), 0.01);
}

TEST(ParticleQuad, AnglesBeyondHalfATurnAreWrappedBeforeThePolynomials)
{
    const ParticleStyle style = plainStyle();
    for (float angle : {4.0f, -4.0f, 7.0f, 20.0f, -100.0f}) {
        Particle p = restingParticle();
        p.angle = angle;
        ParticleQuad quad;
        ASSERT_TRUE(quad.build(style, p, 100));
        // Corner 1 sits at +A - B, that is h (c + s, s - c).
        EXPECT_NEAR(5 * (std::cos(angle) + std::sin(angle)), quad.corners[1].x(), 0.1) << angle;
        EXPECT_NEAR(5 * (std::sin(angle) - std::cos(angle)), quad.corners[1].y(), 0.1) << angle;
    }
}

TEST(ParticleQuad, VelocityModesFollowTheMotion)
{
    Particle p = restingParticle();
    p.size = 4;
    p.velocity = Vec2f(0, 2); // per tick, downwards

    ParticleQuad quad;
    ASSERT_TRUE(quad.build(plainStyle(ParticleRenderMode::VELOCITY_ALIGNED), p, 100));
    // A along the motion, B a quarter turn from it.
    EXPECT_NEAR(2, quad.corners[0].x(), 0.01);
    // Size 4 gives h = 2 and the motion points down the screen, so corner 0 lies at (2, -2) and
    // corner 2 opposite it.
    EXPECT_NEAR(-2, quad.corners[0].y(), 0.01);
    EXPECT_NEAR(-2, quad.corners[2].x(), 0.01);
    EXPECT_NEAR(2, quad.corners[2].y(), 0.01);

    // Stretched: half length h * ticksPerSecond * stretch * speed per tick.
    ParticleStyle stretched = plainStyle(ParticleRenderMode::VELOCITY_STRETCHED);
    stretched.stretch = 0.05f;
    ASSERT_TRUE(quad.build(stretched, p, 100));
    EXPECT_NEAR(2, quad.corners[0].x(), 0.01);
    // h x 100 x 0.05 x 2 = 20 along the motion, while the width across it stays h = 2.
    EXPECT_NEAR(-20, quad.corners[0].y(), 0.05);
    EXPECT_NEAR(-2, quad.corners[2].x(), 0.01);
    EXPECT_NEAR(20, quad.corners[2].y(), 0.05);
}

TEST(ParticleQuad, DegenerateParticlesGiveNoNaN)
{
    Particle still = restingParticle();

    ParticleQuad quad;
    // A particle at rest has no direction: aligned it is drawn unturned,
    // stretched it has no length and draws nothing.
    ASSERT_TRUE(quad.build(plainStyle(ParticleRenderMode::VELOCITY_ALIGNED), still, 100));
    EXPECT_TRUE(isFinite(quad));
    // Unturned, corner 0 sits at -h = -5.
    EXPECT_FLOAT_EQ(-5, quad.corners[0].x());
    EXPECT_FALSE(quad.build(plainStyle(ParticleRenderMode::VELOCITY_STRETCHED), still, 100));

    // Animation counters below zero, huge or not a number pick a frame.
    ParticleStyle animated = plainStyle();
    animated.frames = {Vec2i(0, 0), Vec2i(4, 0), Vec2i(8, 0)};
    struct Case
    {
        float animFrame;
        int frame;
    };
    // The counter is truncated toward zero and wrapped into the three frames: -2.5 becomes -2,
    // which wraps to 1; 4294967295.0f rounds to the float 4294967296, which leaves 1 when divided
    // by 3.
    const Case cases[] = {{-0.5f, 0}, {-1.0f, 2}, {-2.5f, 1}, {-3.0f, 0}, {5.0f, 2}, {4294967295.0f, 1}};
    for (const Case& c : cases) {
        Particle p = restingParticle();
        p.animFrame = c.animFrame;
        ASSERT_TRUE(quad.build(animated, p, 100));
        EXPECT_EQ(c.frame * 4, quad.texCoords[0].x()) << "frame counter " << c.animFrame;
    }
    for (float odd : {6e9f, -6e9f, 1e30f, NAN, INFINITY, -INFINITY}) {
        Particle p = restingParticle();
        p.animFrame = odd;
        ASSERT_TRUE(quad.build(animated, p, 100));
        // Any of the three frames is accepted; only coordinates outside them would fail.
        EXPECT_TRUE(quad.texCoords[0].x() == 0 || quad.texCoords[0].x() == 4 || quad.texCoords[0].x() == 8)
            << "frame counter " << odd;
    }

    // Unknown modes and styles without frames draw nothing.
    ParticleStyle unknown = plainStyle();
    unknown.mode = static_cast<ParticleRenderMode>(3);
    EXPECT_FALSE(quad.build(unknown, still, 100));
    ParticleStyle frameless = plainStyle();
    frameless.frames.clear();
    EXPECT_FALSE(quad.build(frameless, still, 100));
}

// Drawing, read back from the window.

// A 4 x 4 opaque white image in the uncompressed TGA format, so that what
// the screen shows is the particle's colour alone.
void writeWhiteImage(const std::string& path)
{
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = 4; // width
    tga[14] = 4; // height
    tga[16] = 32;
    tga[17] = 8 | 0x20; // eight alpha bits, top-left origin
    // Sixteen pixels of four bytes, every byte 0xFF: opaque white.
    tga.append(4 * 4 * 4, '\xFF');
    ASSERT_TRUE(test::writeFile(path, tga));
}

class ParticleRenderTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        // The base SetUp may have skipped the test, and then there is no engine to load the
        // texture with.
        if (IsSkipped()) return;
        writeWhiteImage("white.tga");
        white = engine->getTextureManager().get("white.tga");
        ASSERT_TRUE(white);
        Video& video = engine->getVideo();
        video.resetCamera();
        video.setTexture(BasicResourceHandle<Texture>(), true);
    }

    void TearDown() override
    {
        // Without an engine the test was skipped and nothing was set up.
        if (!engine) return;
        engine->getVideo().setTexture(BasicResourceHandle<Texture>(), true);
        white.reset();
        ParticleSystemTest::TearDown();
    }

    ParticleStyle whiteStyle(ParticleRenderMode mode, bool additive = false)
    {
        ParticleStyle style = plainStyle(mode);
        style.texture = white;
        // blendOne as destination factor makes the drawn colour add to what is already on screen.
        if (additive) style.dstBlend = ParticleStyle::blendOne;
        return style;
    }

    void draw(bool normal, bool additive, const Vec3f& background = Vec3f(0, 0, 0))
    {
        engine->getVideo().clear(background);
        system->render(normal, additive);
        // Waits until the drawing is done before any pixel is read.
        glFinish();
    }

    // The colour at a world point; one world unit is one pixel, the origin
    // the window's centre, y downwards.
    Vec4f pixel(int x, int y)
    {
        unsigned char rgba[4];
        // OpenGL counts rows from the bottom, so world y = 0 is row 63 and positive y goes down
        // the window.
        glReadPixels(windowSize / 2 + x, windowSize / 2 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return Vec4f(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    }

    // A white particle shows a red channel above half.
    bool lit(int x, int y) { return pixel(x, y)[0] > 0.5f; }

    BasicResourceHandle<Texture> white;
};

TEST_F(ParticleRenderTest, EachModeDrawsItsQuad)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, whiteStyle(ParticleRenderMode::ROTATED)));
    ASSERT_EQ(0, system->registerParticleStyle(3, whiteStyle(ParticleRenderMode::VELOCITY_ALIGNED)));
    ASSERT_EQ(0, system->registerParticleStyle(4, whiteStyle(ParticleRenderMode::VELOCITY_STRETCHED)));
    system->unregisterParticleStyle(1);

    // Rotated by an eighth of a turn: a diamond reaching 14 pixels out.
    Particle p = restingParticle();
    p.size = 20;
    // Size 20 gives a half size of 10; turned by 45 degrees the corners reach 10 x sqrt 2, about
    // 14, along the axes, and (8, 8), inside the upright square, has |x| + |y| = 16, beyond the
    // diamond.
    p.angle = 0.785398f;
    ASSERT_EQ(0, system->addParticle(2, p));
    draw(true, true);
    EXPECT_TRUE(lit(0, 0));
    EXPECT_TRUE(lit(12, 0));
    EXPECT_TRUE(lit(0, -12));
    EXPECT_FALSE(lit(8, 8)); // inside the upright square, outside the diamond
    EXPECT_FALSE(lit(16, 0));
    system->clearParticles();

    // Aligned with a motion along the diagonal: the same diamond.
    p.angle = 0;
    // Motion along the diagonal aligns the quad at 45 degrees, as in the rotated case.
    p.velocity = Vec2f(100, 100);
    ASSERT_EQ(0, system->addParticle(3, p));
    draw(true, true);
    EXPECT_TRUE(lit(12, 0));
    EXPECT_FALSE(lit(8, 8));
    system->clearParticles();

    // Stretched: 100 units per second at 100 ticks per second is one unit
    // per tick; stretch 0.1 makes the half length 10 h = 20.
    ParticleStyle stretched = whiteStyle(ParticleRenderMode::VELOCITY_STRETCHED);
    stretched.stretch = 0.1f;
    system->unregisterParticleStyle(4);
    ASSERT_EQ(0, system->registerParticleStyle(4, stretched));
    // Size 4 gives h = 2, so the quad is 40 long and 4 wide: x = 15 is inside, 25 outside, and y =
    // 4 lies beyond the half width.
    p.size = 4;
    p.velocity = Vec2f(100, 0);
    ASSERT_EQ(0, system->addParticle(4, p));
    draw(true, true);
    EXPECT_TRUE(lit(-15, 0));
    EXPECT_TRUE(lit(15, 0));
    EXPECT_FALSE(lit(25, 0));
    EXPECT_FALSE(lit(0, 4));
    EXPECT_FALSE(lit(0, -4));
}

TEST_F(ParticleRenderTest, NormalAndAdditivePassesDrawTheirOwnStyles)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, whiteStyle(ParticleRenderMode::ROTATED)));
    ASSERT_EQ(0, system->registerParticleStyle(3, whiteStyle(ParticleRenderMode::ROTATED, true)));
    Particle normal = restingParticle();
    normal.position = Vec2f(-20, 0);
    normal.color = Vec4f(1, 0, 0, 1);
    Particle additive = restingParticle();
    additive.position = Vec2f(20, 0);
    additive.color = Vec4f(0, 0.25f, 0, 1);
    ASSERT_EQ(0, system->addParticle(2, normal));
    ASSERT_EQ(0, system->addParticle(3, additive));
    const Vec3f grey(0.5f, 0.5f, 0.5f);

    draw(true, false, grey);
    // The normal pass alone draws the red particle fully over the grey and leaves the additive
    // particle's place at 0.5.
    EXPECT_NEAR(1.0f, pixel(-20, 0)[0], 0.01);
    EXPECT_NEAR(0.5f, pixel(20, 0)[1], 0.01);

    draw(false, true, grey);
    // The additive pass alone leaves the normal particle's place grey.
    EXPECT_NEAR(0.5f, pixel(-20, 0)[0], 0.01);
    // Additive: the green adds to the grey below it.
    EXPECT_NEAR(0.75f, pixel(20, 0)[1], 0.01);
    EXPECT_NEAR(0.5f, pixel(20, 0)[0], 0.01);

    draw(true, true, grey);
    EXPECT_NEAR(1.0f, pixel(-20, 0)[0], 0.01);
    EXPECT_NEAR(0.75f, pixel(20, 0)[1], 0.01);
}

TEST_F(ParticleRenderTest, TransparentAlphaBlendsOverTheBackground)
{
    ASSERT_EQ(0, system->registerParticleStyle(2, whiteStyle(ParticleRenderMode::ROTATED)));
    Particle p = restingParticle();
    p.color = Vec4f(1, 1, 1, 0.5f);
    ASSERT_EQ(0, system->addParticle(2, p));
    draw(true, false);
    // White at alpha 0.5 over black blends to 0.5.
    EXPECT_NEAR(0.5f, pixel(0, 0)[0], 0.01);
}

} // namespace
