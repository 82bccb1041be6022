/*
 * Tests the SimpleEmitter: its default settings, how many particles each tick gives for a rate,
 * and where along its path and with what velocity it places them. It also checks the order of its
 * random draws and edge cases such as no styles or zero time to live. The fixture opens one engine
 * per suite with 10 ms ticks. Each test gets a fresh ParticleSystem with styles 1 to 3 and one
 * emitter, and emissions() runs ticks through system->update(). Tests are skipped when no display
 * can be opened.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "ParameterMap.h"
#include "Particle.h"
#include "ParticleQuad.h"
#include "ParticleStyle.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "RenderTest.h"
#include "SimpleEmitter.h"
#include "SimpleEmitterSettings.h"
#include "TestSupport.h"

namespace {

// Seconds per tick, matching the 10 ms Engine.TickDuration set in SetUpTestSuite. The expected
// values below are scaled by it.
constexpr float dt = 0.01f;

// A style with a single frame at 0,0, enough for registerParticleStyle and for
// ParticleQuad::build.
ParticleStyle plainStyle()
{
    ParticleStyle style;
    style.frames = {Vec2i(0, 0)};
    return style;
}

TEST(SimpleEmitterSettings, Defaults)
{
    const SimpleEmitterSettings s;
    EXPECT_TRUE(s.particleStyles.empty());
    struct Row
    {
        const char* name;
        SimpleEmitterSettings::Spread<float> actual;
        float value, spread;
    };
    // 6.2832 is 2*pi to four places, a full-turn spread. EXPECT_EQ compares floats exactly, so
    // these literals must match the stored defaults bit for bit.
    const Row rows[] = {
        {"time to live", s.particleTimeToLive, 1, 0},
        {"direction", s.particleDirection, 0, 6.2832f},
        {"speed", s.particleSpeed, 100, 20},
        {"angle", s.particleAngle, 0, 6.2832f},
        {"angular velocity", s.particleAngularVelocity, 0, 6.2832f},
        {"start size", s.particleStartSize, 10, 0},
        {"end size", s.particleEndSize, 0, 0},
        {"friction", s.particleFriction, 1, 0},
        {"gravity", s.particleGravity, 0, 0},
        {"animation frame", s.particleAnimFrame, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value, row.actual.value) << row.name;
        EXPECT_EQ(row.spread, row.actual.spread) << row.name;
    }
    EXPECT_EQ(0.0f, s.particlePositionRadius);
    EXPECT_EQ(Vec4f(1, 1, 1, 1), s.particleStartColor.value);
    EXPECT_EQ(Vec4f(0, 0, 0, 0), s.particleStartColor.spread);
    EXPECT_EQ(Vec4f(0, 0, 0, 0), s.particleEndColor.value);
    EXPECT_EQ(Vec4f(0, 0, 0, 0), s.particleEndColor.spread);
    EXPECT_FALSE(s.useRelativeVelocity);
}

class SimpleEmitterTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. Without a display, engine stays null and every SetUp skips.
    static void SetUpTestSuite()
    {
        if (!test::haveDisplay()) return;
        ParameterMap options = test::renderOptions(128, 128);
        options.set<unsigned int>("Engine.TickDuration", 10);
        options.set<int>("Engine.LogLevel", 0);
        // release() hands ownership to the static pointer, which TearDownTestSuite deletes.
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
        system = std::make_unique<ParticleSystem>(engine->getVideo(), 10);
        // Styles are registered with the system before any emitter adds them. A return of 0 means
        // the registration succeeded.
        for (unsigned int id = 1; id <= 3; ++id)
            ASSERT_EQ(0, system->registerParticleStyle(id, plainStyle()));
        emitter = system->createSimpleEmitter();
        emitter->setVisibilityBehavior(true, 0);
    }

    // The emitter pointer is not reset here; the next SetUp assigns a new one from the new system.
    void TearDown() override { system.reset(); }

    // How many particles the emitter gave in each of the next ticks.
    std::vector<std::uint32_t> emissions(int ticks)
    {
        std::vector<std::uint32_t> counts;
        for (int i = 0; i < ticks; ++i) {
            const std::uint32_t before = emitter->getNumEmitted();
            system->update();
            // getNumEmitted is a running total, so the difference is this tick's count.
            counts.push_back(emitter->getNumEmitted() - before);
        }
        return counts;
    }

    // Emitted particles have moved once already: their tick runs after the
    // emitters. These undo that for the position.
    static float bornX(const Particle& p) { return p.position.x() - p.velocity.x(); }

    static Engine* engine;
    std::unique_ptr<ParticleSystem> system;
    SimpleEmitter* emitter = nullptr;
};

Engine* SimpleEmitterTest::engine = nullptr;

TEST_F(SimpleEmitterTest, RateCarriesItsFractionsOver)
{
    struct Case
    {
        float rate;
        std::vector<std::uint32_t> counts;
    };
    // At 10 ms per tick, rate 250 owes 2.5 per tick: 2 with 0.5 carried, then 3, and so on. Rate
    // 30 owes 0.3 per tick: 0.3, 0.6, 0.9, then 1.2 gives the first particle at the fourth tick
    // with 0.2 carried.
    const Case cases[] = {
        {250, {2, 3, 2, 3, 2, 3}},
        {30, {0, 0, 0, 1, 0, 0}},
        {100, {1, 1, 1, 1}},
        {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A fresh emitter for each case, so no fraction carries over from the previous rate.
        system->destroyEmitter(emitter);
        emitter = system->createSimpleEmitter();
        emitter->setVisibilityBehavior(true, 0);
        emitter->addParticleStyle(1);
        emitter->setRate(c.rate);
        EXPECT_EQ(c.counts, emissions(static_cast<int>(c.counts.size()))) << "rate " << c.rate;
    }
}

TEST_F(SimpleEmitterTest, WithoutStylesNothingIsOwed)
{
    emitter->setRate(30);
    EXPECT_EQ((std::vector<std::uint32_t>(10, 0)), emissions(10));
    EXPECT_EQ(0u, system->getNumParticles());
    // Ten silent ticks owe nothing: the first particle still takes four.
    emitter->addParticleStyle(2);
    // The running sum is again 0.3, 0.6, 0.9, 1.2, the same four ticks as from a fresh emitter.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0, 1}), emissions(4));
}

TEST_F(SimpleEmitterTest, SpreadsEachBatchOverThePathSinceTheLastEmission)
{
    emitter->addParticleStyle(1);
    emitter->setRate(10000); // 100 per tick
    emitter->setParticleSpeed(0, 0);
    emitter->setPosition(Vec2f(0, 0));

    // The first emission has no path yet: every particle starts on the spot.
    system->update();
    ASSERT_EQ(100u, system->getParticles(1).size());
    for (const Particle& p : system->getParticles(1))
        ASSERT_EQ(Vec2f(0, 0), p.position);

    system->clearParticles();
    // A move of 10 units between updates. The batch is spread over the segment from 0 to 10, so
    // with 100 particles some should land near each end.
    emitter->setPosition(Vec2f(10, 0));
    system->update();
    float lowest = 10, highest = 0;
    for (const Particle& p : system->getParticles(1)) {
        ASSERT_GE(p.position.x(), 0.0f);
        ASSERT_LE(p.position.x(), 10.0f);
        ASSERT_EQ(0.0f, p.position.y());
        // Speed 0 with relative velocity off leaves every velocity at zero.
        ASSERT_EQ(Vec2f(0, 0), p.velocity);
        lowest = std::min(lowest, p.position.x());
        highest = std::max(highest, p.position.x());
    }
    EXPECT_LT(lowest, 1.0f);
    EXPECT_GT(highest, 9.0f);

    // With the emitter's own velocity: 10 units in 10 ms is 1000 per second.
    system->clearParticles();
    // The emitter's own velocity is now added to each particle's. The move from 10 to 20 in one
    // tick is 10 per tick.
    emitter->setUseRelativeVelocity(true);
    emitter->setPosition(Vec2f(20, 0));
    system->update();
    for (const Particle& p : system->getParticles(1)) {
        EXPECT_NEAR(10.0f, p.velocity.x(), 1e-3); // per tick
        EXPECT_EQ(0.0f, p.velocity.y());
        // bornX undoes the first move, so the birth places must lie on the path from 10 to 20. The
        // 1e-3 allows for float rounding.
        EXPECT_GE(bornX(p), 10.0f - 1e-3f);
        EXPECT_LE(bornX(p), 20.0f + 1e-3f);
    }
}

TEST_F(SimpleEmitterTest, TurningThroughAHalfTurnSpreadsAlongTheShorterArc)
{
    // From 3.0 to -3.0 is 0.28 across the half turn, not 6.0 back through 0:
    // an exhaust turning through heading pi keeps blowing the same way.
    emitter->addParticleStyle(1);
    emitter->setRate(10000); // 100 per tick
    emitter->setParticleSpeed(100, 0);
    emitter->setParticleAngle(0, 0);
    emitter->setParticleAngularVelocity(0, 0);
    emitter->setParticleDirection(Vec2f(1, 0), 0);
    // Each direction of crossing gets its own path. The first update sets the starting angle, the
    // clear drops its particles, and the second update spreads one batch over the turn.
    for (const auto& [from, to] : {std::pair{3.0f, -3.0f}, {-3.0f, 3.0f}}) {
        SCOPED_TRACE(from);
        system->clearParticles();
        emitter->setAngle(from);
        system->update();
        system->clearParticles();
        emitter->setAngle(to);
        system->update();
        // With angle and direction spreads of 0 and the direction along x, each particle's angle
        // and heading equal the emitter's angle at its point on the arc.
        ASSERT_EQ(100u, system->getParticles(1).size());
        for (const Particle& p : system->getParticles(1)) {
            // Within 0.15 of the half turn, whichever way it is written.
            ASSERT_LT(std::cos(p.angle), -0.988f) << p.angle;
            // Speed 100 at 10 ms is 1 unit per tick, so velocity.x is the cosine of the heading.
            // Below -0.988 means within about 0.15 of pi on either side.
            ASSERT_LT(p.velocity.x(), -0.988f) << p.velocity.y();
        }
    }
}

TEST_F(SimpleEmitterTest, DirectionIsStoredAsMirroredAngle)
{
    struct Case
    {
        Vec2f direction;
        float angle;
        Vec2f velocity; // per tick at 100 units per second
    };
    // The stored angle is that of (x, -y), and the velocity per tick is (cos, sin) of it. So (0,
    // 1) gives -pi/2 and velocity (0, -1), and (0, -3) gives pi/2. A zero vector is expected to
    // give angle 0.
    const Case cases[] = {
        {{1, 0}, 0, {1, 0}},
        {{0, 1}, -1.5707964f, {0, -1}},
        {{0, -3}, 1.5707964f, {0, 1}},
        {{0, 0}, 0, {1, 0}},
    };
    emitter->addParticleStyle(1);
    // Rate 100 at 10 ms ticks is exactly one particle per update, so each case checks a single
    // particle.
    emitter->setRate(100);
    emitter->setParticleSpeed(100, 0);
    for (const Case& c : cases) {
        emitter->setParticleDirection(c.direction, 0);
        EXPECT_FLOAT_EQ(c.angle, emitter->getSettings().particleDirection.value);
        EXPECT_EQ(0.0f, emitter->getSettings().particleDirection.spread);
        system->clearParticles();
        // At one particle per tick, no fraction is left over between cases even though ticks
        // continue.
        system->update();
        ASSERT_EQ(1u, system->getParticles(1).size());
        const Vec2f v = system->getParticles(1)[0].velocity;
        EXPECT_NEAR(c.velocity.x(), v.x(), 1e-5) << c.direction.x() << ", " << c.direction.y();
        EXPECT_NEAR(c.velocity.y(), v.y(), 1e-5) << c.direction.x() << ", " << c.direction.y();
    }
}

TEST_F(SimpleEmitterTest, DrawsItsRandomValuesInAFixedOrder)
{
    // Every spread is non-zero except the end colour, so each draw the emitter makes shows up in
    // the particle.
    SimpleEmitterSettings s;
    s.particleStyles = {1, 2, 3};
    s.particleTimeToLive = {1.0f, 0.5f};
    s.particlePositionRadius = 2;
    s.particleDirection = {0.4f, 0.3f};
    s.particleSpeed = {50, 10};
    s.particleAngle = {0.2f, 0.1f};
    s.particleAngularVelocity = {1.0f, 0.5f};
    // Any spread draws all four components; the end colour has none.
    s.particleStartColor = {Vec4f(1, 0.5f, 0.25f, 0.8f), Vec4f(0, 0, 0, 0.2f)};
    s.particleEndColor = {Vec4f(0, 0, 1, 0), Vec4f(0, 0, 0, 0)};
    s.particleStartSize = {10, 2};
    s.particleEndSize = {4, 1};
    s.particleFriction = {0.8f, 0.1f};
    s.particleGravity = {2, 1};
    s.particleAnimFrame = {1, 0.5f};
    emitter->setSettings(s);
    emitter->setRate(100);
    emitter->setPosition(Vec2f(3, 4));
    emitter->setAngle(0.3f);
    // Read after setAngle, since the emitter's absolute angle is added to each particle's angle
    // and heading.
    const float emitterAngle = emitter->getAbsAngle();

    RandomGenerator::inst().seed(12345);
    system->update();
    // The generator's next output after the emission. The check at the end uses it to show the
    // hand-made draws consumed exactly as many values.
    const std::uint32_t afterEmission = RandomGenerator::inst().next();

    // The same draws by hand, in the documented order.
    RandomGenerator::inst().seed(12345);
    RandomGenerator& random = RandomGenerator::inst();
    // The position along the path is drawn even though the path is empty at the first emission.
    const float t = static_cast<float>(random.nextReal());
    (void)t; // the path has no length at the first emission
    const float timeToLive = 1.0f + randFloat(-0.5f, 0.5f);
    const float r = static_cast<float>(random.nextReal());
    // r times the radius 2 scales the offset from randVec2fDir around the emitter's position (3,
    // 4).
    const Vec2f position = Vec2f(3, 4) + randVec2fDir() * (r * 2.0f);
    const float angle = emitterAngle + (0.2f + randFloat(-0.1f, 0.1f));
    const float direction = emitterAngle + (0.4f + randFloat(-0.3f, 0.3f));
    const float speed = 50 + randFloat(-10, 10);
    const float angularVelocity = 1.0f + randFloat(-0.5f, 0.5f);
    Vec4f color;
    for (int i = 0; i < 4; ++i)
        color[i] = s.particleStartColor.value[i] +
                   randFloat(-s.particleStartColor.spread[i], s.particleStartColor.spread[i]);
    const float startSize = 10 + randFloat(-2, 2);
    const float endSize = 4 + randFloat(-1, 1);
    const float friction = 0.8f + randFloat(-0.1f, 0.1f);
    const float gravity = 2 + randFloat(-1, 1);
    const float animFrame = 1 + randFloat(-0.5f, 0.5f);
    // The style is drawn last, and the particle is looked up under the style it gives.
    const unsigned int style = 1 + random.nextInt(2);

    ASSERT_EQ(1u, system->getNumParticles());
    ASSERT_EQ(1u, system->getParticles(style).size()) << "style " << style;
    const Particle& p = system->getParticles(style)[0];
    // Stored per tick and advanced once.
    const Vec2f velocity = Vec2f(std::cos(direction), std::sin(direction)) * (speed * dt);
    // Friction per second becomes pow(friction, dt) per tick. For example, 0.8 becomes about
    // 0.99777 per 10 ms tick.
    const float storedFriction = std::pow(friction, dt);
    // One tick has run on the particle: position moved by the velocity before friction, velocity
    // and angular velocity were then scaled by friction, and time to live dropped by dt.
    EXPECT_NEAR(timeToLive - dt, p.timeToLive, 1e-5);
    EXPECT_NEAR(position.x() + velocity.x(), p.position.x(), 1e-4);
    EXPECT_NEAR(position.y() + velocity.y(), p.position.y(), 1e-4);
    EXPECT_NEAR(angle + angularVelocity * dt, p.angle, 1e-5);
    EXPECT_NEAR(angularVelocity * dt * storedFriction, p.angularVelocity, 1e-6);
    EXPECT_NEAR(velocity.x() * storedFriction, p.velocity.x(), 1e-5);
    EXPECT_NEAR(velocity.y() * storedFriction, p.velocity.y(), 1e-5);
    for (int i = 0; i < 4; ++i) {
        // Colour moves linearly to the end colour over the lifetime. For example, blue going from
        // b to 1 over 1 s changes by (1 - b) * 0.01 per tick.
        const float delta = (s.particleEndColor.value[i] - color[i]) / timeToLive * dt;
        EXPECT_NEAR(color[i] + delta, p.color[i], 1e-5) << "colour component " << i;
        EXPECT_NEAR(delta, p.colorDelta[i], 1e-6) << "colour component " << i;
    }
    const float sizeDelta = (endSize - startSize) / timeToLive * dt;
    EXPECT_NEAR(startSize + sizeDelta, p.size, 1e-4);
    EXPECT_NEAR(sizeDelta, p.sizeDelta, 1e-5);
    EXPECT_NEAR(storedFriction, p.friction, 1e-6);
    // Gravity is stored per tick squared: 2 per second squared becomes 0.0002.
    EXPECT_NEAR(gravity * dt * dt, p.gravityFactor, 1e-8);
    // The animation frame does not advance in the particle's first tick.
    EXPECT_NEAR(animFrame, p.animFrame, 1e-6);
    // Not one draw more or less.
    EXPECT_EQ(random.next(), afterEmission);
}

TEST_F(SimpleEmitterTest, ChoosesAmongAllItsStyles)
{
    for (unsigned int id = 1; id <= 3; ++id)
        emitter->addParticleStyle(id);
    // 30000 per second is 300 particles in one tick. With three styles, each should get far more
    // than 50 unless one is never chosen.
    emitter->setRate(30000);
    system->update();
    for (unsigned int id = 1; id <= 3; ++id)
        EXPECT_GT(system->getParticles(id).size(), 50u) << "style " << id;
}

TEST_F(SimpleEmitterTest, ZeroTimeToLiveKeepsTheStartLooks)
{
    emitter->addParticleStyle(1);
    emitter->setRate(100);
    emitter->setParticleTimeToLive(0, 0);
    system->update();
    ASSERT_EQ(1u, system->getParticles(1).size());
    const Particle& p = system->getParticles(1)[0];
    // With no lifetime, the deltas are zero instead of a division by zero time, so colour and size
    // stay at the defaults.
    EXPECT_EQ(Vec4f(0, 0, 0, 0), p.colorDelta);
    EXPECT_EQ(0.0f, p.sizeDelta);
    EXPECT_EQ(Vec4f(1, 1, 1, 1), p.color);
    EXPECT_EQ(10.0f, p.size);
    ParticleQuad quad;
    // Building a quad checks that a particle with zero time to live still gives finite corners.
    ASSERT_TRUE(quad.build(plainStyle(), p, system->getTicksPerSecond()));
    for (const Vec2f& corner : quad.corners) {
        EXPECT_TRUE(std::isfinite(corner.x()));
        EXPECT_TRUE(std::isfinite(corner.y()));
    }

    // It goes at the next tick, while the next one arrives.
    system->update();
    ASSERT_EQ(1u, system->getParticles(1).size());
    // The one particle and its -dt belong to the new particle, born with 0 and advanced once. The
    // old particle was removed in the same update.
    EXPECT_NEAR(-dt, system->getParticles(1)[0].timeToLive, 1e-6);
}

TEST_F(SimpleEmitterTest, RadiusOffsetsStayWithinTheRadius)
{
    emitter->addParticleStyle(1);
    emitter->setRate(10000);
    emitter->setParticleSpeed(0, 0);
    // Speed 0 keeps each particle where it was born, so the distance from the emitter is the birth
    // offset alone.
    emitter->setParticlePositionRadius(5);
    emitter->setPosition(Vec2f(-7, 2));
    system->update();
    ASSERT_EQ(100u, system->getParticles(1).size());
    float farthest = 0;
    for (const Particle& p : system->getParticles(1)) {
        const float distance = (p.position - Vec2f(-7, 2)).length();
        ASSERT_LE(distance, 5.0f + 1e-4f);
        farthest = std::max(farthest, distance);
    }
    // With 100 draws, at least one should land beyond 4, showing that the whole radius is used.
    EXPECT_GT(farthest, 4.0f);
}

} // namespace
