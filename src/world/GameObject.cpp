/*
 * Gives a level object its physics and behaviour on top of ODE. A dynamic object owns a body that
 * a 2D plane joint holds in the level's plane, and every geometry's data points back to its
 * object. The body sits at the centre of mass, massOffset from the object's origin: getTransform
 * and setTransform convert between the two, and setMass moves the body when the shapes shift the
 * centre. Killing takes the geometries out of the level and reanimate puts them back. Collisions
 * are summed into a ContactInfo that plays its material pair's effect.
 */
#include "GameObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>

#include "AttributeReader.h"
#include "ContactInfo.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "MaterialPair.h"
#include "ObjectFactory.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "ScriptManager.h"
#include "SimpleEmitter.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "ValueRanges.h"

#include <luabind/object.hpp>
#include <tinyxml.h>

// Kept behind a pointer. callHook tells the collision hook apart by its address, so only that hook
// receives the other object as a second argument.
struct GameObject::ScriptHooks
{
    luabind::object onCollision;
    luabind::object onKilled;
    luabind::object onReanimated;
};

namespace {

constexpr float degreesToRadians = 0.017453292f;

// Where ODE may be handed a geometry; false for what is not a number. A
// fixed geometry may lie anywhere; one on a body moves with it through the
// collision space, so it lies within the world's extent of its body.
bool inReach(const Vec2f& v, bool onBody)
{
    // A NaN coordinate fails both comparisons and is refused. A body's geometry must lie within
    // worldExtent, a fixed one only within the finite range.
    const double reach = onBody ? ValueRanges::worldExtent : ValueRanges::finite.max;
    return std::fabs(v.x()) <= reach && std::fabs(v.y()) <= reach;
}

// ODE takes a sphere or capsule of radius 0 (its spaces pass over it), not
// a negative one; and one on a body within the world's reach.
bool validRadius(float radius, bool onBody)
{
    return (onBody ? ValueRanges::bodySize : ValueRanges::size).contains(radius);
}

using ValueRanges::worldReach;

unsigned long odeBits(int bits)
{
    // A negative mask such as -1 converts with every bit of the unsigned long set.
    return static_cast<unsigned long>(static_cast<long>(bits));
}

} // namespace

// lifeToken holds a pointer to this object that the destructor sets to null at its end, so anyone
// keeping a copy of the shared pointer can tell the object is gone.
GameObject::GameObject(Level* level, const TiXmlElement* element, bool dynamic, const std::string& givenId)
    : level(level), context(level->getGameContext()), video(level->getVideo()), hooks(new ScriptHooks),
      lifeToken(std::make_shared<GameObject*>(this))
{
    // Zeroed first: addGeometry adds each shape's mass into it, and setMass tests whether any mass
    // was added.
    dMassSetZero(&mass);

    // An explicit id wins over the element's id attribute; only without either does the level
    // generate one.
    if (!givenId.empty()) {
        id = givenId;
    } else if (element && element->Attribute("id")) {
        id = element->Attribute("id");
    } else {
        id = level->generateObjectId();
    }

    // Without a world the object stays static even when dynamic is asked for. The plane joint
    // keeps the body moving in the 2D plane.
    if (dynamic && level->getWorld()) {
        body = dBodyCreate(level->getWorld());
        dBodySetData(body, this);
        planeJoint = dJointCreatePlane2D(level->getWorld(), nullptr);
        dJointAttach(planeJoint, body, nullptr);
    }

    // Runs after the body exists, because the velocity and gravity setters do nothing without one.
    if (element) readCommonAttributes(*element);
}

GameObject::~GameObject()
{
    // Children are placed relative to our pose, which the body holds.
    while (!getChildren().empty())
        detachChild(*getChildren().begin(), true);

    // Children go first, then the geometries leave the level and are destroyed. dropBody below
    // therefore finds no geometries to move and only frees the joint and the body.
    for (dGeomID geom : geoms) {
        level->removeGeometry(geom);
        dGeomDestroy(geom);
    }
    geoms.clear();
    dropBody();

    if (context && context->logger) {
        context->logger->finest("Objekt mit der ID " + id +
                                    " zerst\xF6"
                                    "rt",
                                __FILE_NAME__, __LINE__);
    }
    *lifeToken = nullptr;
}

void GameObject::readCommonAttributes(const TiXmlElement& element)
{
    // A number outside its range (one that is not finite, a negative
    // friction) keeps its default, with a WARNING.
    const AttributeReader attributes(&element, context->logger, "Objekt " + id);
    // Defaults for missing attributes: movement friction 0.75, rotation friction 0.1, damage scale
    // 1.
    double x = 0, y = 0, angle = 0, movement = 0.75, rotation = 0.1, velocityX = 0, velocityY = 0,
           angularVelocity = 0, damageScale = 1;
    bool gravity = true;
    attributes.number("x", worldReach, x);
    attributes.number("y", worldReach, y);
    attributes.number("angle", ValueRanges::angle, angle);
    attributes.flag("gravity", gravity);
    attributes.number("movementFriction", ValueRanges::friction, movement);
    attributes.number("rotationFriction", ValueRanges::friction, rotation);
    attributes.number("velocityX", ValueRanges::velocity, velocityX);
    attributes.number("velocityY", ValueRanges::velocity, velocityY);
    attributes.number("angularVelocity", ValueRanges::angularVelocity, angularVelocity);
    attributes.flag("visible", visible);
    attributes.flag("frozen", frozen);
    attributes.flag("passThrough", passThrough);
    attributes.number("playerCollisionDamageScale", ValueRanges::finite, damageScale);

    // Angle and angular velocity are read in degrees and converted to radians here.
    setPosition(Vec2f(static_cast<float>(x), static_cast<float>(y)));
    setAngle(static_cast<float>(angle) * degreesToRadians);
    setGravityInfluence(gravity);
    setFrictions(static_cast<float>(movement), static_cast<float>(rotation));
    setVelocity(Vec2f(static_cast<float>(velocityX), static_cast<float>(velocityY)));
    setAngularVelocity(static_cast<float>(angularVelocity) * degreesToRadians);
    playerCollisionDamageScale = static_cast<float>(damageScale);
}

// Worked example: with massOffset (1, 0), a transform turned by 90° and origin (5, 5), the body
// goes to (5, 6).
void GameObject::setTransform(const Mat33f& transform)
{
    if (!body) {
        Placeable::setTransform(transform);
        return;
    }
    // The body sits at the centre of mass, massOffset from our origin.
    const Vec2f origin(transform[2], transform[5]);
    const Vec2f centre = origin + transform.transformDirection(massOffset);
    dBodySetPosition(body, centre.x(), centre.y(), 0);
    // ODE's dMatrix3 has 3 rows of 4. The 2D rotation fills the upper-left 2×2, and z stays its
    // own axis.
    dMatrix3 rotation = {transform[0], transform[1], 0, 0, transform[3], transform[4], 0, 0, 0, 0, 1, 0};
    dBodySetRotation(body, rotation);
}

Mat33f GameObject::getTransform() const
{
    if (!body) return Placeable::getTransform();
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    Mat33f transform(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(p[0]),
                     static_cast<float>(r[4]), static_cast<float>(r[5]), static_cast<float>(p[1]), 0, 0, 1);
    // The inverse of setTransform: the body's position is the centre, so the rotated massOffset is
    // subtracted to get back the origin.
    const Vec2f origin = Vec2f(transform[2], transform[5]) - transform.transformDirection(massOffset);
    transform[2] = origin.x();
    transform[5] = origin.y();
    return transform;
}

void GameObject::onCollision(GameObject* other, const ContactInfo& contact)
{
    callHook(hooks->onCollision, other);
}

void GameObject::callHook(const luabind::object& function, GameObject* other)
{
    if (!function.is_valid()) return;
    if (&function == &hooks->onCollision)
        ScriptManager::inst().callFunction(function, this, other);
    else
        ScriptManager::inst().callFunction(function, this);
}

// shapeMass must point to a mass record; one with mass 0 is left out of the sum. On a body the
// geometry is set at an offset from the centre of mass; a static one is set at its world position.
// A geometry added while dead still goes into geoms, disabled and outside the level, so reanimate
// later enables and inserts it.
void GameObject::addGeometry(dGeomID geom, const Vec2f& position, const dMatrix3* rotation, dMass* shapeMass)
{
    dGeomSetData(geom, this);
    if (body) {
        // Placed relative to the centre of mass, where the body is.
        dGeomSetBody(geom, body);
        const Vec2f placed = position - massOffset;
        dGeomSetOffsetPosition(geom, placed.x(), placed.y(), 0);
        if (rotation) dGeomSetOffsetRotation(geom, *rotation);
    } else {
        dGeomSetPosition(geom, position.x(), position.y(), 0);
        if (rotation) dGeomSetRotation(geom, *rotation);
    }
    dGeomSetCategoryBits(geom, odeBits(categoryBits));
    dGeomSetCollideBits(geom, odeBits(collideBits));
    // Placed first: the static geometries take its box as it is now.
    if (dead)
        dGeomDisable(geom);
    else
        level->insertGeometry(geom);
    geoms.push_back(geom);
    // Two masses of nothing would add up to a centre of 0 / 0.
    if (shapeMass->mass > 0) dMassAdd(&mass, shapeMass);
}

void GameObject::addSphere(const Vec2f& centre, float radius)
{
    if (!level->getSpace()) return;
    // Static geometries live in world coordinates.
    const Vec2f c = body ? centre : relPositionToAbsPosition(centre);
    // On a body the centre stays in the object's frame and is checked against the body bounds. A
    // static sphere is checked at its world position.
    if (!validRadius(radius, body != nullptr) || !inReach(c, body != nullptr)) {
        context->logger->error("Objekt " + id +
                                   ": Kugel mit ung\xFC"
                                   "ltigem Radius oder Mittelpunkt",
                               __FILE_NAME__, __LINE__);
        return;
    }
    // A shape of radius 0 has no volume and adds no mass.
    dMass shapeMass;
    dMassSetZero(&shapeMass);
    if (radius > 0) {
        dMassSetSphere(&shapeMass, 1, radius);
        // The mass is placed at the local centre even for a static object, whose geometry gets the
        // world position.
        dMassTranslate(&shapeMass, centre.x(), centre.y(), 0);
    }
    addGeometry(dCreateSphere(nullptr, radius), c, nullptr, &shapeMass);
}

void GameObject::addCapsule(const Vec2f& from, const Vec2f& to, float radius)
{
    if (!level->getSpace()) return;
    // The endpoints are in world coordinates for a static object and in the object's frame on a
    // body. The length check catches a difference that overflows to infinity even when both ends
    // are in reach.
    const Vec2f a = body ? from : relPositionToAbsPosition(from);
    const Vec2f b = body ? to : relPositionToAbsPosition(to);
    const Vec2f d = b - a;
    if (!validRadius(radius, body != nullptr) || !inReach(a, body != nullptr) ||
        !inReach(b, body != nullptr) || !ValueRanges::isFinite(d.length())) {
        context->logger->error("Objekt " + id +
                                   ": Kapsel mit ung\xFC"
                                   "ltigem Radius oder Endpunkt",
                               __FILE_NAME__, __LINE__);
        return;
    }
    // An edge of no length has no direction to lay a capsule along. Every
    // capsule is 0.01 shorter than its edge, but never shorter than nothing
    // (ODE refuses a negative length): a shorter edge is a ball.
    if (d.isZero()) return;
    // An edge of 0.005 gives length 0; an edge of 2 gives 1.99.
    const float length = std::max(0.0f, d.length() - 0.01f);

    dMatrix3 rotation;
    // The third axis is (0, 0, -1) × (-dy, dx, 0) = (dx, dy, 0). ODE capsules lie along their
    // local z, so this rotation lays the capsule along the edge.
    dRFrom2Axes(rotation, 0, 0, -1, -d.y(), d.x(), 0);
    const Vec2f middle = a + d * 0.5f;

    dMass shapeMass;
    dMassSetZero(&shapeMass);
    if (radius > 0) {
        // Direction 3 is the z axis, matching the geometry. The mass is turned like the geometry
        // and then moved to the middle in the object's frame.
        dMassSetCapsule(&shapeMass, 1, 3, radius, length);
        dMassRotate(&shapeMass, rotation);
    }
    // In the object's own frame: a static object's mass is never used, but
    // keep it consistent with a dynamic one's.
    const Vec2f localMiddle = body ? middle : (from + (to - from) * 0.5f);
    if (radius > 0) dMassTranslate(&shapeMass, localMiddle.x(), localMiddle.y(), 0);

    addGeometry(dCreateCapsule(nullptr, radius, length), middle, &rotation, &shapeMass);
}

// Intersects the infinite lines, not the segments. c is the cross product of the directions; below
// 1e-10 the lines count as parallel and out is left alone. Example: a1 (0, 0), a2 (1, 0), b1 (0.5,
// -1) and b2 (0.5, 1) give c = 2, t = 0.5 and out = (0.5, 0).
bool GameObject::intersectLines(const Vec2f& a1, const Vec2f& a2, const Vec2f& b1, const Vec2f& b2,
                                Vec2f* out)
{
    const Vec2f d1 = a2 - a1;
    const Vec2f d2 = b2 - b1;
    const float c = d2.y() * d1.x() - d2.x() * d1.y();
    if (std::fabs(c) < 1e-10f) return false;
    const float t = (a1 - b1).dot(Vec2f(-d2.y(), d2.x())) / c;
    if (out) *out = a1 + d1 * t;
    return true;
}

// Lays a capsule on each edge after pushing the outline along its edge normals (dy, -dx) by radius
// × shift; shift 0 keeps the vertices. A vertex shared by two edges moves to where the two pushed
// edges meet, so corners stay joined.
void GameObject::addPolygon(const std::vector<Vec2f>& vertices, bool close, float radius, float shift)
{
    const int n = static_cast<int>(vertices.size());
    if (n < 2) return;
    const float k = radius * shift;

    struct Edge
    {
        int i, j;
        Vec2f normal;
    };
    std::vector<Edge> edges;
    // A closed outline adds the edge from the last vertex back to the first; an open chain of n
    // vertices has n - 1 edges.
    const int last = close ? n - 1 : n - 2;
    for (int i = 0; i <= last; ++i) {
        const int j = (i + 1) % n;
        const Vec2f d = vertices[j] - vertices[i];
        edges.push_back({i, j, Vec2f(d.y(), -d.x()).normalized()});
    }

    // Each vertex knows its edges: an open chain's ends have one.
    std::vector<std::vector<int>> vertexEdges(n);
    for (int e = 0; e < static_cast<int>(edges.size()); ++e) {
        vertexEdges[edges[e].i].push_back(e);
        vertexEdges[edges[e].j].push_back(e);
    }

    std::vector<Vec2f> moved(vertices);
    for (int v = 0; v < n; ++v) {
        const std::vector<int>& own = vertexEdges[v];
        if (own.size() == 1) {
            moved[v] = vertices[v] + edges[own[0]].normal * k;
        } else if (own.size() == 2) {
            const Edge& a = edges[own[0]];
            const Edge& b = edges[own[1]];
            // For nearly straight corners (normals within about 8°), the pushed edges would meet
            // far away or not at all, so the vertex moves along one normal instead. If
            // intersectLines still finds the edges parallel, the vertex keeps its place.
            if (a.normal.dot(b.normal) > 0.99f) {
                moved[v] = vertices[v] + a.normal * k;
            } else {
                const Vec2f shiftA = a.normal * k;
                const Vec2f shiftB = b.normal * k;
                Vec2f crossing;
                if (intersectLines(vertices[a.i] + shiftA, vertices[a.j] + shiftA, vertices[b.i] + shiftB,
                                   vertices[b.j] + shiftB, &crossing))
                    moved[v] = crossing;
            }
        }
    }

    for (const Edge& edge : edges)
        addCapsule(moved[edge.i], moved[edge.j], radius);
}

// Turns a dynamic object static without moving it. The pose is read while the body still exists
// and handed to Placeable afterwards. massOffset drops to zero, since without a body there is no
// centre to offset from.
void GameObject::dropBody()
{
    if (!body) return;
    const Mat33f transform = getTransform();
    // The geometries stay where they are, now in world coordinates.
    for (dGeomID geom : geoms) {
        // From the space to the static geometries (unless dead: out of both).
        level->removeGeometry(geom);
        dGeomSetBody(geom, nullptr);
        if (!dead) level->insertGeometry(geom);
    }
    dJointDestroy(planeJoint);
    dBodyDestroy(body);
    planeJoint = nullptr;
    body = nullptr;
    massOffset = Vec2f(0.0f, 0.0f);
    Placeable::setTransform(transform);
}

// Scales the summed shape mass to total, then moves the centre of mass to the body's origin.
// Example: one shape centred at (2, 0) with massOffset 0 gives change (2, 0). The geometry offset
// goes from (2, 0) to (0, 0), massOffset becomes (2, 0), and setTransform puts the body 2 units
// right of the unchanged origin. With no shapes added since, a later call finds the centre at 0
// and moves nothing.
void GameObject::setMass(float total)
{
    if (!body) return;
    if (!ValueRanges::mass.contains(total)) {
        context->logger->error("Objekt " + id +
                                   ": ung\xFC"
                                   "ltige Masse " +
                                   std::to_string(total),
                               __FILE_NAME__, __LINE__);
        return;
    }
    if (!(mass.mass > 0) || !dMassCheck(&mass)) {
        // No shapes (or only degenerate ones): a small sphere stands in, so
        // that the body still has a valid mass.
        dMassSetSphereTotal(&mass, total, 0.5);
    } else {
        dMassAdjust(&mass, total);
    }

    // ODE wants the centre of mass at the body's origin. Move the body there
    // and the geometries by the opposite amount; our pose stays where it was.
    const Vec2f centre(static_cast<float>(mass.c[0]), static_cast<float>(mass.c[1]));
    if (centre.lengthSq() > 0) {
        const Mat33f pose = getTransform();
        const Vec2f change = centre - massOffset;
        dMassTranslate(&mass, -mass.c[0], -mass.c[1], -mass.c[2]);
        for (dGeomID geom : geoms) {
            const dReal* p = dGeomGetOffsetPosition(geom);
            dGeomSetOffsetPosition(geom, p[0] - change.x(), p[1] - change.y(), p[2]);
        }
        massOffset = centre;
        setTransform(pose);
    }
    // Set to exactly 0, clearing what rounding left after the translation.
    mass.c[0] = mass.c[1] = mass.c[2] = 0;
    dBodySetMass(body, &mass);
}

float GameObject::getMass() const
{
    // Without a body the mass record is never set, so FLT_MAX is returned instead.
    return body ? static_cast<float>(mass.mass) : FLT_MAX;
}

void GameObject::setBoundingCircle(const Vec2f& centre, float radius)
{
    boundingCenter = centre;
    boundingRadius = radius;
}

void GameObject::setBoundingBox(const Vec2f& min, const Vec2f& max)
{
    boundingBoxMin = min;
    boundingBoxMax = max;
}

void GameObject::extendBoundingBox(const Vec2f& point)
{
    // Grows the box just enough to hold the point; the current corners always take part, so they
    // must be set with setBoundingBox first.
    boundingBoxMin = Vec2f(std::min(boundingBoxMin.x(), point.x()), std::min(boundingBoxMin.y(), point.y()));
    boundingBoxMax = Vec2f(std::max(boundingBoxMax.x(), point.x()), std::max(boundingBoxMax.y(), point.y()));
}

void GameObject::growBoundingBox(float margin)
{
    // A negative margin shrinks the box and can push min past max.
    boundingBoxMin -= Vec2f(margin, margin);
    boundingBoxMax += Vec2f(margin, margin);
}

Vec2f GameObject::getVelocity() const
{
    if (!body) return Vec2f(0.0f, 0.0f);
    const dReal* v = dBodyGetLinearVel(body);
    return Vec2f(static_cast<float>(v[0]), static_cast<float>(v[1]));
}

void GameObject::setVelocity(const Vec2f& velocity)
{
    // NaN or infinite velocities are ignored, not clamped.
    if (!body || !ValueRanges::isFinite(velocity)) return;
    dBodySetLinearVel(body, velocity.x(), velocity.y(), 0);
}

float GameObject::getAngularVelocity() const
{
    if (!body) return 0;
    return static_cast<float>(dBodyGetAngularVel(body)[2]);
}

void GameObject::setAngularVelocity(float velocity)
{
    if (!body || !ValueRanges::isFinite(velocity)) return;
    dBodySetAngularVel(body, 0, 0, velocity);
}

bool GameObject::getGravityInfluence() const
{
    // A static object always reports false.
    return body && dBodyGetGravityMode(body) != 0;
}

void GameObject::setGravityInfluence(bool influence)
{
    if (body) dBodySetGravityMode(body, influence ? 1 : 0);
}

Vec2f GameObject::getPointVelocity(const Vec2f& position) const
{
    if (!body) return Vec2f(0.0f, 0.0f);
    dVector3 v;
    dBodyGetPointVel(body, position.x(), position.y(), 0, v);
    return Vec2f(static_cast<float>(v[0]), static_cast<float>(v[1]));
}

void GameObject::setFrictions(float movement, float rotation)
{
    movementFriction = movement;
    rotationFriction = rotation;
}

// The friction is the fraction of speed kept per second, applied each tick as friction^dt. With
// 0.75 and a tick of 0.01 s the factor is about 0.99713, and 100 ticks take a speed of 10 down to
// 7.5. A value of 1 keeps the speed, so the work is skipped.
void GameObject::applyFriction()
{
    if (!body) return;
    const float dt = context->tickDuration;
    if (movementFriction != 1) {
        const dReal* v = dBodyGetLinearVel(body);
        const dReal factor = std::pow(movementFriction, dt);
        dBodySetLinearVel(body, v[0] * factor, v[1] * factor, 0);
    }
    if (rotationFriction != 1) {
        const dReal* w = dBodyGetAngularVel(body);
        dBodySetAngularVel(body, 0, 0, w[2] * std::pow(rotationFriction, dt));
    }
}

void GameObject::applyCollisionBits()
{
    for (dGeomID geom : geoms) {
        dGeomSetCategoryBits(geom, odeBits(categoryBits));
        dGeomSetCollideBits(geom, odeBits(collideBits));
    }
}

void GameObject::setCategoryBits(int bits)
{
    // Unchanged bits skip the walk over all geometries.
    if (bits == categoryBits) return;
    categoryBits = bits;
    applyCollisionBits();
}

void GameObject::setCollideBits(int bits)
{
    if (bits == collideBits) return;
    collideBits = bits;
    applyCollisionBits();
}

void GameObject::setCollisionBits(int category, int collide)
{
    if (category == categoryBits && collide == collideBits) return;
    categoryBits = category;
    collideBits = collide;
    applyCollisionBits();
}

void GameObject::setCollisionEnabled(GameObject* other, bool enabled)
{
    // Exclusions are kept per object pointer; enabling a pair that was never excluded changes
    // nothing.
    if (enabled)
        collisionExclusions.erase(other);
    else
        collisionExclusions.insert(other);
}

bool GameObject::isCollisionEnabled(GameObject* other) const
{
    return collisionExclusions.count(other) == 0;
}

void GameObject::setTarget(GameObject* target)
{
    // Only the id is kept. getTarget looks it up in the level on each call, so it returns whatever
    // object the level holds under that id then.
    targetId = target ? target->getId() : std::string();
}

GameObject* GameObject::getTarget() const
{
    return targetId.empty() ? nullptr : level->getObject(targetId);
}

luabind::object GameObject::getOnCollision() const
{
    return hooks->onCollision;
}

void GameObject::setOnCollision(const luabind::object& function)
{
    hooks->onCollision = ScriptManager::anchor(function);
}

luabind::object GameObject::getOnKilled() const
{
    return hooks->onKilled;
}

void GameObject::setOnKilled(const luabind::object& function)
{
    hooks->onKilled = ScriptManager::anchor(function);
}

luabind::object GameObject::getOnReanimated() const
{
    return hooks->onReanimated;
}

void GameObject::setOnReanimated(const luabind::object& function)
{
    hooks->onReanimated = ScriptManager::anchor(function);
}

void GameObject::kill()
{
    // The flag is set before any callback runs, so a kill reached again from onKill or the script
    // hook returns at once.
    if (dead) return;
    dead = true;
    if (level->getCameraTarget() == this) level->setCameraTarget(nullptr);
    for (dGeomID geom : geoms) {
        dGeomDisable(geom);
        level->removeGeometry(geom);
    }
    if (body) dBodyDisable(body);
    // The subclass's onKill runs before the script hook.
    onKill();
    callHook(hooks->onKilled, nullptr);
}

void GameObject::reanimate()
{
    if (!dead) return;
    dead = false;
    for (dGeomID geom : geoms) {
        dGeomEnable(geom);
        level->insertGeometry(geom);
    }
    if (body) dBodyEnable(body);
    // Killed in this tick, it has not left the level yet: still registered,
    // it needs no second registration.
    if (level->getObject(id) != this) level->addObject(this);
    onReanimate();
    callHook(hooks->onReanimated, nullptr);
}

void GameObject::explode(int numDebris, int debrisType, float radius, float size, bool crater,
                         int soundNumber, float volume, float pitch)
{
    const Vec2f p = getAbsPosition();
    // Each piece of debris is an object with a body: what the level may make
    // in this tick comes now, the rest in the next ticks; only the level's
    // bound of objects held drops pieces. The crater has no body and is
    // bounded with the level's other fixed objects.
    const unsigned debrisCount = level->roomForDebris(static_cast<unsigned>(std::max(0, numDebris)));
    // A debrisType of 0 picks a random type for each piece.
    for (unsigned i = 0; i < debrisCount; ++i)
        level->throwDebris(debrisType != 0 ? debrisType : randInt(3, 6), p, radius);
    if (crater) ObjectFactory::spawnBulletHole(level, 3, p);

    // Fire and smoke are presentation: a headless level shows nothing, and
    // the level bounds its emitters.
    if (SimpleEmitter* fire = level->createEmitter()) {
        fire->setPosition(p);
        // Both emitters live 0.4 s, the mean particle lifetime in explosionFire and
        // explosionSmoke.
        fire->setRate(75);
        fire->setTimeToLive(0.4f);
        fire->setVisibilityBehavior(false, 10);
        fire->setSettings(EmitterKinds::explosionFire(radius, size));
    }
    if (SimpleEmitter* smoke = level->createEmitter()) {
        smoke->setPosition(p);
        smoke->setRate(50);
        smoke->setTimeToLive(0.4f);
        smoke->setVisibilityBehavior(false, 10);
        smoke->setSettings(EmitterKinds::explosionSmoke(radius, size));
    }

    if (soundNumber != 0 && !level->isHeadless()) {
        // soundNumber 2 loads "data\explosion2.ogg". Volume varies by up to 0.1 and pitch by up to
        // 0.25 either way.
        BasicResourceHandle<Sound> sound =
            context->engine->getSoundManager().get("data\\explosion" + std::to_string(soundNumber) + ".ogg");
        if (sound.get()) {
            if (SoundInstance* instance = sound->createInstance(true)) {
                instance->setPosition(p);
                instance->setVolume(volume + randFloat(-0.1f, 0.1f));
                instance->setPitch(pitch + randFloat(-0.25f, 0.25f));
                instance->play();
            }
        }
    }
}

// Looks from the offset point in this object's frame. It fails beyond range; otherwise it succeeds
// when the ray to the target's origin hits nothing or hits the target first.
bool GameObject::canSee(GameObject* target, float range, const Vec2f& offset) const
{
    if (!target) return false;
    const Vec2f from = relPositionToAbsPosition(offset);
    const Vec2f toTarget = target->getAbsPosition() - from;
    const float distance = toTarget.length();
    if (distance > range) return false;
    GameObject* hit = level->castRay(from, toTarget, distance, 0, 64);
    return !hit || hit == target;
}

int GameObject::getMaterialKey() const
{
    // The key is cached and recomputed only when the level's material generation changes.
    const unsigned generation = level->getMaterialGeneration();
    if (materialKeyGeneration != generation) {
        materialKey = level->materialKey(material);
        materialKeyGeneration = generation;
    }
    return materialKey;
}

// Returns the depth-weighted mean position and a weighted sum of normals, left unnormalized for
// buildContactInfo. Example: depth 0.1 at x = 0 and depth 0.3 at x = 4 give x = 1.2 / 0.4 = 3. An
// empty list yields a zero position and normal.
GameObject::ContactSums GameObject::sumContacts(const std::vector<dContactGeom>& contacts)
{
    // Depth-weighted means. Contacts that all touch with depth 0 have no
    // weights; they count alike then.
    double depthSum = 0;
    for (const dContactGeom& contact : contacts)
        depthSum += contact.depth;
    const bool weighted = depthSum > 0;

    Vec2f position(0.0f, 0.0f);
    Vec2f normal(0.0f, 0.0f);
    for (const dContactGeom& contact : contacts) {
        const float weight = weighted ? static_cast<float>(contact.depth) : 1.0f;
        position += Vec2f(static_cast<float>(contact.pos[0]), static_cast<float>(contact.pos[1])) * weight;
        normal +=
            Vec2f(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1])) * weight;
    }
    if (!contacts.empty()) {
        const float total = weighted ? static_cast<float>(depthSum) : static_cast<float>(contacts.size());
        position = position / total;
    }
    return {position, normal};
}

void GameObject::buildContactInfo(GameObject* other, GameObject* self, ContactInfo& info,
                                  const ContactSums& sums, bool turned)
{
    const Vec2f position = sums.position;
    info.position = position;
    // Summing the turned normals gives exactly 0 minus each sum: float
    // rounding is symmetric, and a sum that comes to zero is +0 either way.
    info.normal =
        (turned ? Vec2f(0.0f - sums.normalSum.x(), 0.0f - sums.normalSum.y()) : sums.normalSum).normalized();

    const Vec2f otherVelocity = other ? other->getPointVelocity(position) : Vec2f(0.0f, 0.0f);
    const Vec2f selfVelocity = self ? self->getPointVelocity(position) : Vec2f(0.0f, 0.0f);
    info.relativeVelocity = otherVelocity - selfVelocity;

    // Without a registered pair, the default MaterialPair supplies the impact threshold.
    // materialPair stays null, so playCollisionEffect plays nothing.
    const MaterialPair* pair = self->getLevel()->lookupMaterialPair(self, other);
    static const MaterialPair defaultPair;
    const MaterialPair& applied = pair ? *pair : defaultPair;
    info.materialPair = pair;

    const Vec2f n = info.normal;
    // Example: relative velocity (3, 4) against normal (0, 1) has direction (0.6, 0.8), so 0.8 is
    // compared with the threshold. Above it the speed is 4, the normal part; otherwise it is 3,
    // the sliding part.
    info.impact = std::fabs(info.relativeVelocity.normalized().dot(n)) > applied.impactThreshold;
    info.speed = info.impact ? std::fabs(info.relativeVelocity.dot(n))
                             : std::fabs(info.relativeVelocity.dot(Vec2f(-n.y(), n.x())));
    info.effectPlayed = false;
}

void GameObject::playCollisionEffect(ContactInfo& info, GameObject* self)
{
    if (info.noJoint || !info.materialPair) return;
    const CollisionEffect& effect =
        info.impact ? info.materialPair->impactEffect : info.materialPair->scratchEffect;
    // effectPlayed is set before the headless check, so a headless level still reports whether the
    // effect would have played.
    info.effectPlayed = effect.minSpeed < info.speed;
    if (!info.effectPlayed) return;

    Level* level = self->getLevel();
    if (level->isHeadless()) return;

    SimpleEmitter* emitter = effect.particles ? level->createEmitter() : nullptr;
    if (emitter) {
        emitter->setSettings(effect.emitterSettings);
        emitter->setTimeToLive(0.1f);
        // The speed comes from the bodies: a spinning one scrapes at any speed.
        emitter->setRate(
            static_cast<float>(ValueRanges::emitterRate.clamp(effect.particleRatePerSpeed * info.speed)));
        emitter->setPosition(info.position);
    }
    if (effect.sound.get()) {
        if (SoundInstance* instance = effect.sound->createInstance(false)) {
            instance->setPosition(info.position);
            // Volume is proportional to the speed, and pitch varies between 0.75 and 1.25.
            instance->setVolume(effect.volumePerSpeed * info.speed);
            instance->setPitch(randFloat(0.75f, 1.25f));
            instance->play();
        }
    }
}
