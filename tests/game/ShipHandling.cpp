// How the player's ship answers its keys, measured against its own numbers:
// a steering torque of 47.5 against a rotation friction of 0.001 per second,
// and a thrust of 32.5 on a mass of 1 against a movement friction of 0.75 per
// second, smoothed at 5 per second. The levels are shaped around these
// answers (how far one tap turns the nose, how fast the ship gets going), so
// a change to them shows here first.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "KeyEvents.h"
#include "LevelTesting.h"

#include "Input.h"
#include "Obj_Player.h"

#include <SDL.h>
#include <ode/ode.h>

namespace {

constexpr float torque = 47.5f;
constexpr float rotationFriction = 0.001f;
constexpr float thrustForce = 32.5f;
constexpr float movementFriction = 0.75f;
constexpr float thrustRate = 5;

using test::keyEvent;

class ShipHandlingTest : public test::LevelTest
{
protected:
    // A ship alone in empty space without gravity, nose up.
    Obj_Player* openSpace()
    {
        loadText("<Level name=\"Leer\"><Objects><Object type=\"Player\" id=\"player\" x=\"0\" y=\"0\"/>"
                 "</Objects></Level>");
        return level->getPlayerShip();
    }

    // The body's moment of inertia about the plane's normal and its mass.
    static void bodyMass(const Obj_Player& ship, double& mass, double& inertia)
    {
        dMass m;
        dBodyGetMass(ship.getBody(), &m);
        mass = m.mass;
        inertia = m.I[10];
    }

    void press(Key key) { engine->sdlEvent.emit(keyEvent(key, true)); }
    void release(Key key) { engine->sdlEvent.emit(keyEvent(key, false)); }
};

// The angle that a tap of the steering key turns the ship by, once it has
// come to rest again: each tick the friction scales the turning speed by
// 0.001^dt, the held key adds torque / inertia x dt, and the angle follows
// the speed.
TEST_F(ShipHandlingTest, ASteeringTapTurnsByTheTorqueAgainstTheFriction)
{
    const struct
    {
        int heldTicks;
        Key key;
        float sign;
    } cases[] = {
        {1, Key::Right, 1}, {5, Key::Right, 1}, {5, Key::Left, -1}, {20, Key::D, 1}, {50, Key::A, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.heldTicks * 10) + " ms");
        Obj_Player* ship = openSpace();
        ASSERT_NE(ship, nullptr);
        double mass = 0, inertia = 0;
        bodyMass(*ship, mass, inertia);
        EXPECT_NEAR(mass, 1, 1e-6);
        ASSERT_GT(inertia, 0);

        const double dt = context->tickDuration;
        double omega = 0, expected = 0;
        const float start = ship->getAngle();
        press(c.key);
        for (int i = 0; i < 300; ++i) {
            if (i == c.heldTicks) release(c.key);
            tick();
            omega *= std::pow(double(rotationFriction), dt);
            if (i < c.heldTicks) omega += c.sign * torque / inertia * dt;
            expected += omega * dt;
        }
        const float turned = ship->getAngle() - start;
        EXPECT_NEAR(turned, expected, std::fabs(expected) * 0.02 + 1e-4);
        EXPECT_NEAR(ship->getAngularVelocity(), 0, 1e-3f);
        // A 50 ms tap turns the nose by this much; it is what the levels'
        // first flights allow for.
        if (c.heldTicks == 5 && c.sign > 0)
            RecordProperty("tap50ms_degrees", std::to_string(turned * 57.29578f));
    }
}

// Full thrust from rest: the applied thrust rises by 5 per second, pushes
// the ship along its nose with 32.5 x thrust, and the hull's drag scales the
// speed by 0.75^dt every tick.
TEST_F(ShipHandlingTest, ThrustSpeedsTheShipUpByItsForceAgainstTheDrag)
{
    const struct
    {
        int heldTicks;
        Key key;
    } cases[] = {{10, Key::Up}, {50, Key::W}, {200, Key::Up}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.heldTicks * 10) + " ms");
        Obj_Player* ship = openSpace();
        ASSERT_NE(ship, nullptr);
        const double dt = context->tickDuration;
        double speed = 0, applied = 0;
        press(c.key);
        tick(c.heldTicks);
        release(c.key);
        for (int i = 0; i < c.heldTicks; ++i) {
            speed *= std::pow(double(movementFriction), dt);
            speed += thrustForce * applied * dt;
            applied = std::min(1.0, applied + thrustRate * dt);
        }
        const Vec2f velocity = ship->getVelocity();
        EXPECT_NEAR(velocity.length(), speed, speed * 0.02 + 1e-4);
        // Straight up, the nose's way.
        EXPECT_LT(velocity.y(), 0);
        EXPECT_NEAR(velocity.x(), 0, 1e-3f);
    }
}

} // namespace
