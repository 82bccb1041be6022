/*
 * Binds GameObject as the class "Object", the base that most bound object classes list. Free
 * functions stand between Lua and the object: getters that forward, setters that run script
 * numbers through inRange, finite, toInt or toBits first, and wrappers that fill in fixed
 * arguments, such as canSee's range. bindObject pairs them, or GameObject members directly where
 * no check is needed, under the names scripts use.
 */
#include "ObjectApi.h"

#include <cstdint>

#include "ApiSupport.h"
#include "GameObject.h"
#include "ObjectRefHolder.h"
#include "RandomGenerator.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

using ValueRanges::worldReach;

std::string getType(const GameObject& object)
{
    return object.getType();
}

// The transform reaches ODE's body at once: nothing that is not a number may
// pass, and a direction needs a length to become a rotation.
Vec2f getPosition(const GameObject& object)
{
    return object.getPosition();
}

void setPosition(GameObject& object, const Vec2f& position)
{
    // Checked against ValueRanges::worldReach, imported above for this setter.
    object.setPosition(inRange(position, worldReach, "position"));
}

float getAngle(const GameObject& object)
{
    return object.getAngle();
}

void setAngle(GameObject& object, double angle)
{
    // The angle is checked against ValueRanges::angle before it reaches the object.
    object.setAngle(inRange(angle, ValueRanges::angle, "angle"));
}

Vec2f getDirection(const GameObject& object)
{
    return object.getDirection();
}

void setDirection(GameObject& object, const Vec2f& direction)
{
    // finite is applied first, then (0, 0) is turned away through refuse with its own message,
    // since it has no angle to become.
    if (finite(direction, "direction").isZero()) refuse("direction", "der Nullvektor hat keine Richtung");
    object.setDirection(direction);
}

void setVelocity(GameObject& object, const Vec2f& velocity)
{
    // Each physics setter below checks against its own ValueRanges bound; the two frictions share
    // ValueRanges::friction.
    object.setVelocity(inRange(velocity, ValueRanges::velocity, "velocity"));
}

void setAngularVelocity(GameObject& object, double velocity)
{
    object.setAngularVelocity(inRange(velocity, ValueRanges::angularVelocity, "angularVelocity"));
}

void setMovementFriction(GameObject& object, double friction)
{
    object.setMovementFriction(inRange(friction, ValueRanges::friction, "movementFriction"));
}

void setRotationFriction(GameObject& object, double friction)
{
    object.setRotationFriction(inRange(friction, ValueRanges::friction, "rotationFriction"));
}

void setMass(GameObject& object, double mass)
{
    object.setMass(inRange(mass, ValueRanges::mass, "mass"));
}

luabind::object getTarget(const GameObject& object, lua_State* state)
{
    // Goes through objectValue like every object getter here; setTarget below accepts nil, which
    // arrives as null.
    return objectValue(state, object.getTarget());
}

void setTarget(GameObject& object, GameObject* target)
{
    object.setTarget(target);
}

// The masks are unsigned to scripts, whatever sign the object keeps them in:
// the bits of All read back as 4294967295.
std::uint32_t getCategoryBits(const GameObject& object)
{
    // The cast is modular: if the object keeps the mask signed, -2 reads back as 4294967294.
    return static_cast<std::uint32_t>(object.getCategoryBits());
}

std::uint32_t getCollideBits(const GameObject& object)
{
    return static_cast<std::uint32_t>(object.getCollideBits());
}

void setCategoryBits(GameObject& object, double bits)
{
    // The Lua number is a double; toBits turns it into the mask, under the property's name.
    object.setCategoryBits(toBits(bits, "categoryBits"));
}

void setCollideBits(GameObject& object, double bits)
{
    object.setCollideBits(toBits(bits, "collideBits"));
}

void setCollisionEnabled(GameObject& object, GameObject* other, bool enabled)
{
    // other may be nil from Lua, arriving as null; it is handed on unchecked.
    object.setCollisionEnabled(other, enabled);
}

bool isCollisionEnabled(const GameObject& object, GameObject* other)
{
    return object.isCollisionEnabled(other);
}

Vec2f relToAbsPos(const GameObject& object, const Vec2f& position)
{
    // These six conversions between the object's frame and the world only forward, with no check
    // on their input.
    return object.relPositionToAbsPosition(position);
}

Vec2f absToRelPos(const GameObject& object, const Vec2f& position)
{
    return object.absPositionToRelPosition(position);
}

float relToAbsAngle(const GameObject& object, float angle)
{
    return object.relAngleToAbsAngle(angle);
}

float absToRelAngle(const GameObject& object, float angle)
{
    return object.absAngleToRelAngle(angle);
}

Vec2f relToAbsDir(const GameObject& object, const Vec2f& direction)
{
    return object.relDirectionToAbsDirection(direction);
}

Vec2f absToRelDir(const GameObject& object, const Vec2f& direction)
{
    return object.absDirectionToRelDirection(direction);
}

// The debris flies out to four times the size; the pitch varies a little
// from blast to blast. The level's bounds on objects decide how much of the
// debris it makes.
void explode(GameObject& object, double count, double debrisType, double size, bool crater, double volume)
{
    // A size of 2 gives blastSize 2 and blastRadius 8; the product is checked again because a
    // finite size can still overflow once multiplied by 4.
    const float blastSize = finite(size, "explode");
    const float blastRadius = finite(4.0 * size, "explode");
    const float blastVolume = finite(volume, "explode");
    // A positive volume passes 1 in the slot before the volume, zero or less passes 0; the last
    // argument is a pitch factor drawn between 0.9 and 1.1.
    object.explode(toInt(count, "explode"), toInt(debrisType, "explode"), blastRadius, blastSize, crater,
                   blastVolume > 0 ? 1 : 0, blastVolume, randFloat(0.9f, 1.1f));
}

bool canSee(const GameObject& object, GameObject* target)
{
    // The one-argument form fixes the range at 25 and the offset at (0, 0).
    return object.canSee(target, 25, Vec2f(0.0f, 0.0f));
}

bool canSeeFrom(const GameObject& object, GameObject* target, double range, const Vec2f& offset)
{
    // The range is only checked by finite, while the offset is bound by ValueRanges::position;
    // both use the label "canSee".
    return object.canSee(target, finite(range, "canSee"), inRange(offset, ValueRanges::position, "canSee"));
}

} // namespace

luabind::scope bindObject()
{
    using luabind::class_;
    // canSee is registered twice, and luabind chooses by arity: (target) or (target, range,
    // offset). id and zombie have no setter, so scripts only read them.
    return class_<GameObject>("Object")
        .property("id", &GameObject::getId)
        .property("type", &getType)
        .property("zombie", &GameObject::isZombie)
        .property("turnToZombie", &GameObject::getTurnToZombie, &GameObject::setTurnToZombie)
        .property("position", &getPosition, &setPosition)
        .property("angle", &getAngle, &setAngle)
        .property("direction", &getDirection, &setDirection)
        .property("velocity", &GameObject::getVelocity, &setVelocity)
        .property("angularVelocity", &GameObject::getAngularVelocity, &setAngularVelocity)
        .property("mass", &GameObject::getMass, &setMass)
        .property("gravityInfluence", &GameObject::getGravityInfluence, &GameObject::setGravityInfluence)
        .property("movementFriction", &GameObject::getMovementFriction, &setMovementFriction)
        .property("rotationFriction", &GameObject::getRotationFriction, &setRotationFriction)
        .property("material", &GameObject::getMaterial, &GameObject::setMaterial)
        .property("visible", &GameObject::isVisible, &GameObject::setVisible)
        .property("frozen", &GameObject::isFrozen, &GameObject::setFrozen)
        .property("passThrough", &GameObject::isPassThrough, &GameObject::setPassThrough)
        .property("target", &getTarget, &setTarget)
        .property("playerCollisionDamageScale", &GameObject::getPlayerCollisionDamageScale,
                  &GameObject::setPlayerCollisionDamageScale)
        .property("categoryBits", &getCategoryBits, &setCategoryBits)
        .property("collideBits", &getCollideBits, &setCollideBits)
        .property("onCollision", &GameObject::getOnCollision, &GameObject::setOnCollision)
        .property("onKilled", &GameObject::getOnKilled, &GameObject::setOnKilled)
        .property("onReanimated", &GameObject::getOnReanimated, &GameObject::setOnReanimated)
        .def("setCollisionEnabled", &setCollisionEnabled)
        .def("isCollisionEnabled", &isCollisionEnabled)
        .def("relToAbsPos", &relToAbsPos)
        .def("absToRelPos", &absToRelPos)
        .def("relToAbsAngle", &relToAbsAngle)
        .def("absToRelAngle", &absToRelAngle)
        .def("relToAbsDir", &relToAbsDir)
        .def("absToRelDir", &absToRelDir)
        .def("kill", &GameObject::kill)
        .def("reanimate", &GameObject::reanimate)
        .def("explode", &explode)
        .def("canSee", &canSee)
        .def("canSee", &canSeeFrom);
}

} // namespace ScriptApi
