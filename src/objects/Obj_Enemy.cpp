/*
 * Steering and sensing shared by the level's enemy kinds. The constructor reads an optional
 * waypoint path and target id and registers the twelve input channels in table order. Each tick,
 * think first runs the base Controllable think, then a state machine that rewrites goal and
 * goalVelocity and raises Fire while the target is seen. gatherInputs turns position, velocity,
 * facing, gravity and the goal set by an earlier think into channel values. advanceWaypoint moves
 * the path index by the path mode, and render draws the sprite or a debug overlay of state, goal
 * and avoidance radius.
 */
#include "Obj_Enemy.h"

#include <cmath>
#include <utility>
#include <vector>

#include "AttributeReader.h"
#include "CollisionBits.h"
#include "Font.h"
#include "GameContext.h"
#include "Level.h"
#include "RandomGenerator.h"
#include "Texture.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// An enemy that has moved less than this in one window counts as stuck.
constexpr float stuckWindow = 2;
// Less than this distance, summed over one stuckWindow, switches the enemy to Free.
constexpr float stuckDistance = 4;
// Free ends once the enemy has moved this far in the current window.
constexpr float freedDistance = 6;
// A chase gives up after this long without sight of the target.
constexpr float lostPatience = 5;
// A waypoint counts as reached within this squared distance.
constexpr float waypointReachSq = 25;
// The length of the look-ahead ray for DistFlightDir; it is also the value used when the ray hits
// nothing.
constexpr float aheadLength = 25;
// Equals lastPosition's initial value, so think can tell that no earlier position exists.
constexpr float noPosition = 3.4028235e38f;

// A channel name with the range that addChannel gets for it.
struct InputRange
{
    const char* name;
    float min, max;
};

// The inputs in the order of their net numbers.
constexpr InputRange inputRanges[] = {
    {"Speed", 0, 50},
    {"AngularVelocity", -5, 5},
    {"Dir-Gravity", -10, 10},
    {"Dir-FlightDir", -1, 1},
    {"Dir-DirToTarget", -1, 1},
    {"Velocity-Gravity", -500, 500},
    {"Velocity-TargetVelocity", -500, 500},
    {"Velocity-DirToTarget", -50, 50},
    {"TargetSpeed", 0, 50},
    {"TargetDist", -25, 25},
    {"DistFlightDir", 0, 25},
    {"RelSpeed", -100, 100},
};

// Places in the enemy's channel keys: the inputs in the order above.
enum ChannelKey
{
    // Each value indexes the array from channelKeys.of; Fire is 12, the entry makeChannelKeys
    // appends after the twelve inputs.
    Speed,
    AngularVelocity,
    DirGravity,
    DirFlightDir,
    DirDirToTarget,
    VelocityGravity,
    VelocityTargetVelocity,
    VelocityDirToTarget,
    TargetSpeed,
    TargetDist,
    DistFlightDir,
    RelSpeed,
    Fire
};

// A quarter turn: (x, y) becomes (-y, x), so (1, 0) gives (0, 1).
Vec2f perp(const Vec2f& v)
{
    return Vec2f(-v.y(), v.x());
}

// A random direction times a random length in [low, high], drawn in this
// order so that a seeded run repeats.
Vec2f randomVector(float low, float high)
{
    // Direction first, then length, as two separate draws.
    const Vec2f direction = randVec2fDir();
    return direction * randFloat(low, high);
}

} // namespace

Obj_Enemy::Obj_Enemy(Level* level, const TiXmlElement* element, bool dynamic)
    : GameObject(level, element, dynamic), Controllable(level->getGameContext()),
      Armed(level->getGameContext())
{
    if (element) {
        if (const TiXmlElement* pathElement = element->FirstChildElement("Path")) {
            // The mode is read as a finite integer; advanceWaypoint treats values outside PathMode
            // as None.
            AttributeReader(pathElement, getGameContext()->logger, "Gegner " + getId())
                .integer("mode", ValueRanges::finite, pathMode);
            for (const TiXmlElement* waypoint = pathElement->FirstChildElement("Waypoint"); waypoint;
                 waypoint = waypoint->NextSiblingElement("Waypoint")) {
                const char* text = waypoint->GetText();
                // A missing or empty waypoint text is skipped, so path holds only non-empty ids.
                if (text && *text) path.push_back(text);
            }
        }
    }
    // Without an element or a "target" attribute the target id is "player".
    const char* target = element ? element->Attribute("target") : nullptr;
    setTargetId(target ? target : "player");
    setGatherAndThinkMode();
    setCollisionBits(CollisionBits::Enemy, CollisionBits::All);
    // Channels are added in table order, which is the order of their net numbers.
    for (const InputRange& input : inputRanges)
        addChannel(input.name, ChannelKind::Input, input.min, input.max);

    // Until the first think sets them: stay where we are.
    goal = getPosition();
    goalVelocity = Vec2f(0.0f, 0.0f);
}

Obj_Enemy::~Obj_Enemy() = default;

ChannelKeys Obj_Enemy::makeChannelKeys()
{
    // Names in ChannelKey order, so key[Fire] finds the "Fire" channel.
    std::vector<const char*> names;
    for (const InputRange& input : inputRanges)
        names.push_back(input.name);
    names.push_back("Fire");
    return ChannelKeys(std::move(names));
}

const char* Obj_Enemy::stateName(EnemyState state)
{
    switch (state) {
    case EnemyState::Ready:
        return "Ready";
    case EnemyState::Avoid:
        return "Avoid";
    case EnemyState::ChaseTarget:
        return "ChaseTarget";
    case EnemyState::FollowPath:
        return "FollowPath";
    case EnemyState::Free:
        return "Free";
    }
    // Reached only for a value outside the enum; callers get an empty name.
    return "";
}

void Obj_Enemy::update()
{
    // A frozen enemy neither runs its control update nor advances its reload clock.
    if (isFrozen()) return;
    Controllable::update();
    advanceReloadClock();
}

void Obj_Enemy::gatherInputs()
{
    if (getControlMode() == ControlMode::Think) return;

    Level* level = getLevel();
    const Vec2f p = getPosition();
    const Vec2f v = getVelocity();
    const Vec2f nv = v.normalized();
    // The facing is taken opposite to getDirection.
    const Vec2f f = -getDirection();
    const Vec2f g = level->getGravity();
    const int* key = channelKeys.of(*this);

    const float speed = v.length();
    // Below a speed of 0.1 the velocity direction is not used; the facing stands in for it.
    const Vec2f flightDirection = speed > 0.1f ? nv : f;
    float ahead = aheadLength;
    // When castRay reports no hit, ahead is reset to the full ray length.
    if (!level->castRay(p, flightDirection, aheadLength, CollisionBits::None,
                        CollisionBits::Static | CollisionBits::BlockView, nullptr, &ahead))
        ahead = aheadLength;

    setChannelValue(key[Speed], speed);
    setChannelValue(key[AngularVelocity], getAngularVelocity());
    // The part of gravity across the facing, via the perpendicular of f.
    setChannelValue(key[DirGravity], perp(f).dot(g));
    setChannelValue(key[DirFlightDir], perp(f).dot(nv));
    setChannelValue(key[VelocityGravity], perp(v).dot(g));
    setChannelValue(key[DistFlightDir], ahead);

    const Vec2f d = goal - p;
    const Vec2f dn = d.normalized();
    // The sign marks a goal behind the facing: with f = (0, -1) and the goal at p + (0, 3),
    // f.dot(d) = -3, so TargetDist = -3.
    const float sign = f.dot(d) >= 0 ? 1.0f : -1.0f;
    setChannelValue(key[TargetDist], sign * d.length());

    const Vec2f gv = goalVelocity;
    // The distance a thousandth of a second on, as a rate. The goal's own
    // motion is added, not subtracted, and the factor is 999.99994: the nets
    // were trained on exactly these numbers.
    const float soon = ((p + v * 0.001f) - goal + gv * 0.001f).length();
    // Example: p = (0, 0), v = (10, 0), goal = (10, 0), gv = 0 gives soon = 9.99 and d.length() =
    // 10, so RelSpeed is about -10, closing at ten units per second.
    setChannelValue(key[RelSpeed], (soon - d.length()) * 999.99994f);

    setChannelValue(key[DirDirToTarget], dn.dot(perp(f)));
    setChannelValue(key[VelocityTargetVelocity], perp(v).dot(gv));
    setChannelValue(key[VelocityDirToTarget], perp(v).dot(dn));
    setChannelValue(key[TargetSpeed], gv.length());
}

void Obj_Enemy::think()
{
    // The base think runs before the state machine.
    Controllable::think();

    Level* level = getLevel();
    const float dt = getGameContext()->tickDuration;
    const Vec2f p = getPosition();
    const int n = static_cast<int>(path.size());

    // The first think only records the position; every later one adds the distance moved since the
    // previous think.
    if (lastPosition.x() != noPosition) movedDistance += (lastPosition - p).length();
    moveTimer += dt;
    // Each window of more than stuckWindow seconds checks the sum and then clears it. A stuck
    // enemy enters Free with a random goal 5 to 10 units away, whatever state it was in.
    if (moveTimer > stuckWindow) {
        if (movedDistance < stuckDistance) {
            state = EnemyState::Free;
            goal = p + randomVector(5, 10);
            goalVelocity = randomVector(0, 10);
        }
        movedDistance = 0;
        moveTimer = 0;
    }
    lastPosition = p;

    Vec2f away(0.0f, 0.0f);
    // When this returns true, away holds the push out of other objects' avoidance shapes.
    const bool avoid = level->getAvoidanceVector(*this, avoidRadius, away);

    GameObject* target = getTarget();
    const bool sees = target && canSee(target, viewRange, Vec2f(0.0f, 0.0f));
    // False once advanceWaypoint has left the index outside the path, which ends path following.
    const bool onPath = n > 0 && waypointIndex >= 0 && waypointIndex < n;

    switch (state) {
    // Ready wanders toward a fresh random goal each tick; avoidance takes priority over sight, and
    // sight over the path.
    case EnemyState::Ready:
        goal = p + randomVector(0, 10);
        goalVelocity = randomVector(0, 10);
        if (avoid)
            state = EnemyState::Avoid;
        else if (sees)
            state = EnemyState::ChaseTarget;
        else if (onPath)
            state = EnemyState::FollowPath;
        break;
    case EnemyState::Avoid:
        // Avoid lasts only while the level still reports a push.
        if (avoid) {
            goal = p + away;
            goalVelocity = away + randVec2fDir();
        } else {
            state = EnemyState::Ready;
        }
        break;
    case EnemyState::ChaseTarget:
        // While the target is out of sight the goal stays at its last seen position, and lostTime
        // grows by dt until it exceeds lostPatience.
        if (sees) {
            goal = target->getPosition();
            goalVelocity = target->getVelocity() + randVec2fDir();
            lostTime = 0;
        } else {
            lostTime += dt;
        }
        if (avoid)
            state = EnemyState::Avoid;
        else if (!sees && lostTime > lostPatience)
            state = EnemyState::Ready;
        break;
    case EnemyState::FollowPath:
        if (!onPath) {
            state = EnemyState::Ready;
            break;
        }
        // A waypoint that names no object leaves the goal where it was.
        if (GameObject* waypoint = level->getObject(path[static_cast<std::size_t>(waypointIndex)])) {
            goal = waypoint->getPosition();
            goalVelocity = randVec2fDir();
            // Within 5 units of the waypoint (25 squared) the path moves on.
            if ((p - goal).lengthSq() < waypointReachSq) advanceWaypoint();
        }
        if (avoid)
            state = EnemyState::Avoid;
        else if (sees)
            state = EnemyState::ChaseTarget;
        break;
    case EnemyState::Free:
        // Leaves Free after moving more than freedDistance in the current window. The window
        // clears movedDistance, so the sum counts only from the latest window start.
        if (avoid)
            state = EnemyState::Avoid;
        else if (movedDistance > freedDistance)
            state = EnemyState::Ready;
        break;
    }

    // The channels start each tick at their defaults, so this lasts only
    // while the target stays in sight.
    if (sees) setChannelValue(channelKeys.of(*this)[Fire], 1);
}

void Obj_Enemy::advanceWaypoint()
{
    const int n = static_cast<int>(path.size());
    // Example, PingPong with three waypoints: index 2 with step 1 becomes 3, is set back to 2 and
    // the step to -1; the next call gives 1.
    waypointIndex += waypointStep;
    if (waypointIndex >= 0 && waypointIndex < n) return;
    switch (static_cast<PathMode>(pathMode)) {
    case PathMode::Loop:
        // Loop wraps to the other end in the direction of travel.
        waypointIndex = waypointIndex < 0 ? n - 1 : 0;
        break;
    case PathMode::PingPong:
        // The end waypoint is taken once more on the way back.
        waypointIndex = waypointIndex < 0 ? 0 : n - 1;
        waypointStep = -waypointStep;
        break;
    // The index stays out of range, so FollowPath falls back to Ready and Ready never picks the
    // path again.
    default: // None, and modes nobody knows: the path ends here
        break;
    }
}

void Obj_Enemy::render(int pass)
{
    // The sprite is drawn in passes 3 and 5, the debug overlay in pass 8.
    if (pass == 3 || pass == 5) {
        glPushMatrix();
        setupGLMatrix();
        glScalef(spriteScale, spriteScale, 1);
        getVideo()->drawSprite(spriteOrigin, spriteSize, Vec2f(1.0f, 1.0f));
        glPopMatrix();
    } else if (pass == 8) {
        renderDebug();
    }
}

void Obj_Enemy::renderDebug()
{
    // An empty texture handle is set before the untextured lines are drawn.
    getVideo()->setTexture(BasicResourceHandle<Texture>());
    const Vec2f p = getPosition();

    // No goal line in Ready, where the goal is a new random point each tick.
    if (state != EnemyState::Ready) {
        glColor4f(0, 0, 1, 0.75f);
        glBegin(GL_LINES);
        glVertex2f(p.x(), p.y());
        glVertex2f(goal.x(), goal.y());
        glEnd();
    }

    glColor4f(0, 0, 1, 0.25f);
    glBegin(GL_LINE_LOOP);
    // Steps of 0.25 radians from 0 up to 6.25 give 26 vertices around avoidRadius.
    for (float a = 0; a < 6.283f; a += 0.25f)
        glVertex2f(p.x() + avoidRadius * std::sin(a), p.y() + avoidRadius * std::cos(a));
    glEnd();

    // The state name is printed only when a fixed font is loaded.
    if (Font* font = getGameContext()->fixedFont.get()) {
        glPushMatrix();
        glTranslatef(p.x(), p.y(), 0);
        font->print(stateName(state), 1, Vec4f(0.0f, 0.0f, 1.0f, 0.75f));
        glPopMatrix();
    }
}
