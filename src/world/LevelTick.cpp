#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "GameSettings.h"
#include "LevelInternals.h"
#include "Logger.h"
#include "ParticleSystem.h"
#include "Profiler.h"
#include "ScriptManager.h"
#include "ScriptObject.h"
#include "ValueRanges.h"

#include <luabind/object.hpp>

void smoothApproach(const Vec2f& target, Vec2f& current, float rate, float dt)
{
    const float k = rate * dt;
    if (k >= 1)
        current = target;
    else
        current = target * k + current * (1 - k);
}

namespace {

// The profiler's sections, named once: a name built per tick would allocate.
const std::string objectsUpdate = "OBJECTS_UPDATE";
const std::string particlesUpdate = "PARTICLES_UPDATE";
const std::string collisionDetection = "PHYSICS_COLLISION_DETECTION";
const std::string physicsStep = "PHYSICS_STEP";

// Each of the vector's three components within the bound; false for what is
// not a number.
bool within(const dReal* v, double bound)
{
    return std::fabs(v[0]) <= bound && std::fabs(v[1]) <= bound && std::fabs(v[2]) <= bound;
}

bool finiteRotation(const dReal* r)
{
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(r[i])) return false;
    return true;
}

// A body at rest, inside the world and upright where its pose is lost.
void putToRest(dBodyID body)
{
    const dReal* p = dBodyGetPosition(body);
    auto inside = [](dReal x) {
        return std::isfinite(x) ? std::clamp<dReal>(x, -ValueRanges::worldExtent, ValueRanges::worldExtent)
                                : dReal(0);
    };
    dBodySetPosition(body, inside(p[0]), inside(p[1]), 0);
    if (!finiteRotation(dBodyGetRotation(body))) {
        dMatrix3 upright;
        dRSetIdentity(upright);
        dBodySetRotation(body, upright);
    }
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// A body that has left the world, or whose pose or speed is no longer a
// number, would make ODE's asserts end the program or its step never end. It
// dies before the collision pass, so that no contact of it reaches the step;
// what the contacts add later stays within the ranges. It is put to rest
// first: a hook that brings it back at once gets a sound body.
void killRunawayBodies(const std::map<std::string, GameObject*>& objects, Logger& logger)
{
    for (const auto& entry : objects) {
        GameObject* object = entry.second;
        const dBodyID body = object->getBody();
        if (!body || object->isDead()) continue;
        if (within(dBodyGetPosition(body), ValueRanges::worldExtent) &&
            within(dBodyGetLinearVel(body), ValueRanges::worldSpeed) &&
            within(dBodyGetAngularVel(body), ValueRanges::worldSpeed) &&
            finiteRotation(dBodyGetRotation(body)))
            continue;
        logger.warning("Objekt " + object->getId() + " hat die Welt verlassen", __FILE_NAME__, __LINE__);
        putToRest(body);
        object->kill();
    }
}

} // namespace

bool LevelShape::pushOut(const Vec2f& p, float r, Vec2f& v) const
{
    const LevelShape& shape = *this;
    const Vec2f c = shape.inverseTransform * (p + v);
    if (shape.kind == LevelShape::Circle) {
        const Vec2f d = Vec2f(shape.a, shape.b) - c;
        const float reach = r + shape.c;
        if (d.lengthSq() <= reach * reach) {
            v -= shape.transform.transformDirection(d.normalized() * (reach - d.length()));
            return true;
        }
        return false;
    }
    const float dx1 = shape.a - c.x();
    const float dx2 = c.x() - shape.c;
    const float dy1 = shape.b - c.y();
    const float dy2 = c.y() - shape.d;
    if (dx1 > r || dx2 > r || dy1 > r || dy2 > r) return false;
    const Vec2f axisX(shape.transform[0], shape.transform[3]);
    const Vec2f axisY(shape.transform[1], shape.transform[4]);
    if (dx1 <= 0 && dx2 <= 0 && dy1 <= 0 && dy2 <= 0) {
        const float h = std::max(std::max(dx1, dx2), std::max(dy1, dy2));
        const float s = -h - r;
        if (dx1 == h)
            v -= axisX * s;
        else if (dx2 == h)
            v += axisX * s;
        else if (dy1 == h)
            v -= axisY * s;
        else
            v += axisY * s;
        return true;
    }
    const Vec2f q(std::clamp(c.x(), shape.a, shape.c), std::clamp(c.y(), shape.b, shape.d));
    const Vec2f d = q - c;
    if (!(d.lengthSq() <= r * r)) return false;
    v -= shape.transform.transformDirection(d.normalized() * (r - d.length()));
    return true;
}

void Level::declareProfilerSections()
{
    Profiler& profiler = Profiler::inst();
    profiler.setupProfile("OBJECTS", "Objekte", "");
    profiler.setupProfile(objectsUpdate, "aktualisieren", "OBJECTS");
    profiler.setupProfile("OBJECTS_VISIBILITY", "Sichtbarkeitstest", "OBJECTS");
    profiler.setupProfile("OBJECTS_RENDER", "rendern", "OBJECTS");
    profiler.setupProfile("PARTICLES", "Partikelsystem", "");
    profiler.setupProfile(particlesUpdate, "aktualisieren", "PARTICLES");
    profiler.setupProfile("PARTICLES_RENDER", "rendern", "PARTICLES");
    profiler.setupProfile("PHYSICS", "Physik", "");
    profiler.setupProfile(collisionDetection, "Kollisionserkennung", "PHYSICS");
    profiler.setupProfile(physicsStep, "Step", "PHYSICS");
}

void Level::update()
{
    if (!world) return;
    // All script work of this tick shares one budget.
    ScriptManager::inst().beginTick(scriptState);
    const float dt = context->tickDuration;
    Profiler& profiler = Profiler::inst();

    updateResult();

    profiler.begin(objectsUpdate);
    makeWaiting();
    shapes.clear();
    shapesSorted = true;
    ++shapesVersion;
    for (auto& entry : idMap) {
        if (!entry.second->isFrozen()) entry.second->addLevelShapes();
    }

    // Objects made during the loop join the map and are reached in this pass
    // when their id sorts after the current one. One killed by someone else
    // since its last update (a hook, a script, a timer) still gets this one:
    // that is where it explodes, leaves its debris and its result.
    for (auto it = idMap.begin(); it != idMap.end();) {
        GameObject* object = it->second;
        object->applyFriction();
        object->update();
        if (object->isDead()) {
            objects.erase(object);
            it = idMap.erase(it);
            removeDeadObject(object);
        } else {
            ++it;
        }
    }

    if (!headless) {
        updateTexts(dt);
        updatePhone(dt);
    }
    updateTimers(dt);
    updateSleepingThreads(dt);
    updateScriptObjects();
    profiler.end();

    if (headless) {
        particleSystem->setGlobalRate(0);
        floatingTexts.clear();
    } else {
        if (cameraTracking) updateCamera(dt);
        updateLevelOverClocks(dt);

        profiler.begin(particlesUpdate);
        if (particleSystem) {
            float rate = 1;
            if (context->settings) rate = context->settings->getParticleRate();
            particleSystem->setGlobalRate(rate);
            particleSystem->update();
        }
        profiler.end();
    }

    killRunawayBodies(idMap, *context->logger);

    profiler.begin(collisionDetection);
    detectCollisions();
    processContacts();
    profiler.end();

    profiler.begin(physicsStep);
    dWorldQuickStep(world, dt);
    profiler.end();

    time += dt;
    fadeClock += dt;
    admission.endTick();
    if (timeAttack && getObject("player") && getObject("target"))
        raceTime += context->engine->getTickDuration();
}

void Level::updateTimers(float dt)
{
    // The due timers in the order they were added, those that callbacks add
    // during the pass included: one added with an interval of 0 fires in
    // this tick. The tick's script budget bounds how many callbacks run, and
    // so how many they can add. A timer whose time has not come costs the
    // pass nothing.
    timers->advance(dt, [](TimerQueue::Entry& timer) {
        // Once the tick's script budget is spent, a due timer has not run:
        // it fires on the next tick, with the time it has waited.
        if (ScriptManager::inst().tickSpent(timer.function.interpreter())) return TimerQueue::Outcome::Deferred;
        const float interval = timer.interval;
        // Only a true result keeps the timer; false, nothing or an error
        // ends it.
        const bool again =
            ScriptManager::inst().callProtectedBoolean(timer.function, [interval](lua_State* state) {
                lua_pushnumber(state, interval);
                return 1;
            });
        return again ? TimerQueue::Outcome::Again : TimerQueue::Outcome::Ended;
    });
}

void Level::updateSleepingThreads(float dt)
{
    // Threads that fall asleep again while we walk append new entries; they
    // wait for the next tick. Those that sleep on close up in place, so that
    // a thread resumed every tick costs no allocation.
    const std::size_t count = sleepingThreads.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        SleepingThread sleeper = sleepingThreads[i];
        sleeper.remaining -= dt;
        if (sleeper.remaining <= 0)
            ScriptManager::inst().resumeThread(sleeper.thread);
        else
            sleepingThreads[kept++] = sleeper;
    }
    sleepingThreads.erase(sleepingThreads.begin() + kept, sleepingThreads.begin() + count);
}

void Level::updateScriptObjects()
{
    // Every object is updated, also one killed earlier in the tick (by a
    // hook, a timer or another object's update): a counter that runs out in
    // this update still calls its function. Only then do the killed ones
    // go, so none is updated or drawn in a later tick, whichever object
    // killed it and whether or not its own update had come yet.
    for (ScriptObject* object : scriptObjects)
        object->update();
    for (auto it = scriptObjects.begin(); it != scriptObjects.end();) {
        ScriptObject* object = *it;
        if (object->isKilled()) {
            it = scriptObjects.erase(it);
            delete object;
        } else {
            ++it;
        }
    }
}

void Level::updateCamera(float dt)
{
    const Vec2f g = getGravity();
    float angleGoal = std::atan2(-g.x(), g.y());
    float zoomGoal = 2.0f / 3.0f;

    if (cameraTarget) {
        const Vec2f v = cameraTarget->getVelocity();
        const Vec2f p = cameraTarget->getAbsPosition() + v + Vec2f(0.0f, 3.0f);
        if ((p - cameraPosition).length() * cameraZoom > 5) smoothApproach(p, cameraGoal, 5, dt);
        zoomGoal = std::max(0.5f, 1 / (0.01f * v.length() + 1.5f));
    }
    if (targetGoneClock > 0) zoomGoal = 1 / (2 * targetGoneClock + 1.5f);

    // The camera turns the short way round.
    if (std::fabs(cameraAngle - angleGoal) > std::fabs(cameraAngle + 6.282f - angleGoal))
        cameraAngle += 6.282f;
    if (std::fabs(cameraAngle - angleGoal) > std::fabs(cameraAngle - 6.282f - angleGoal))
        cameraAngle -= 6.282f;

    smoothApproach(cameraGoal, cameraPosition, 1.5f, dt);

    const float k = 1.5f * dt;
    if (k >= 1) {
        cameraZoom = zoomGoal;
        cameraAngle = angleGoal;
    } else {
        cameraZoom = (1 - k) * cameraZoom + k * zoomGoal;
        cameraAngle = (1 - k) * cameraAngle + k * angleGoal;
    }
}

void Level::updateLevelOverClocks(float dt)
{
    if (playerGoneClock == -FLT_MAX) {
        if (!getObject("player")) playerGoneClock = 0;
    } else {
        playerGoneClock += dt;
        if (playerGoneClock > 3) over = true;
    }

    if (targetGoneClock == -FLT_MAX) {
        if (!getObject("target")) {
            targetGoneClock = 0;
            playerGoneClock = -1;
        }
    } else {
        targetGoneClock += dt;
    }
}

Vec2f Level::getGravity() const
{
    if (!world) return Vec2f(0.0f, 0.0f);
    dVector3 gravity;
    dWorldGetGravity(world, gravity);
    return Vec2f(static_cast<float>(gravity[0]), static_cast<float>(gravity[1]));
}

void Level::setGravity(const Vec2f& gravity)
{
    if (!ValueRanges::gravity.contains(gravity.x()) || !ValueRanges::gravity.contains(gravity.y())) return;
    if (world) dWorldSetGravity(world, gravity.x(), gravity.y(), 0);
    if (particleSystem) particleSystem->setGravity(gravity);
}

void Level::addTimerCallback(const luabind::object& function, float interval)
{
    if (!acceptsAdditions("Timer")) return;
    // Copying a Lua reference may raise Lua's memory error, which unwinds
    // nothing: the entry is in the queue before the reference is made, so a
    // refused one leaves an entry without a function, which ends unfired.
    TimerQueue::Entry& timer = timers->add(interval);
    timer.function = ScriptManager::anchor(function);
}

int Level::removeTimerCallback(const luabind::object& function)
{
    // Compared raw: only functions are ever called, and two functions are
    // equal exactly when they are raw equal; a script's __eq on some other
    // value is not run from here. Every entry of the function counts, also
    // one removed or ended before: it stays until the next timer pass.
    lua_State* const state = function.interpreter();
    if (!state || !lua_checkstack(state, 2)) return 0;
    return timers->remove([&](const luabind::object& timerFunction) {
        timerFunction.push(state);
        function.push(state);
        const bool same = lua_rawequal(state, -1, -2) != 0;
        lua_pop(state, 2);
        return same;
    });
}

void Level::addSleepingThread(lua_State* thread, float seconds)
{
    sleepingThreads.push_back({thread, seconds});
}

void Level::addCircleShape(const Mat33f& transform, int priority, GameObject* owner, const Vec2f& centre,
                           float radius)
{
    LevelShape shape;
    shape.priority = priority;
    shape.owner = owner;
    shape.kind = LevelShape::Circle;
    shape.transform = transform;
    shape.inverseTransform = transform.inverted();
    shape.a = centre.x();
    shape.b = centre.y();
    shape.c = radius;
    shape.d = radius * radius;
    shapes.push_back(shape);
    shapesSorted = false;
    ++shapesVersion;
}

void Level::addBoxShape(const Vec2f& from, const Vec2f& to, GameObject* owner)
{
    const Vec2f d = from - to;
    const float length = d.length();
    if (!(length > 0) || !std::isfinite(length)) return;
    const Vec2f u = d / length;
    const Vec2f x(u.y(), -u.x());
    LevelShape shape;
    shape.priority = 1000;
    shape.owner = owner;
    shape.kind = LevelShape::Box;
    shape.transform = Mat33f(x.x(), u.x(), to.x(), x.y(), u.y(), to.y(), 0, 0, 1);
    shape.inverseTransform = shape.transform.inverted();
    shape.a = -3;
    shape.b = -3;
    shape.c = 3;
    shape.d = length + 3;
    shapes.push_back(shape);
    shapesSorted = false;
    ++shapesVersion;
}

const std::vector<LevelShape>& Level::getShapes()
{
    // Ascending priority, then by owner; of the shapes with the same priority
    // and owner only the one added first counts (a stable sort keeps it in
    // front of the later ones).
    if (!shapesSorted) {
        std::stable_sort(shapes.begin(), shapes.end(), [](const LevelShape& a, const LevelShape& b) {
            if (a.priority != b.priority) return a.priority < b.priority;
            return std::less<GameObject*>()(a.owner, b.owner);
        });
        shapes.erase(std::unique(shapes.begin(), shapes.end(),
                                 [](const LevelShape& a, const LevelShape& b) {
                                     return a.priority == b.priority && a.owner == b.owner;
                                 }),
                     shapes.end());
        shapesSorted = true;
    }
    return shapes;
}

bool Level::getAvoidanceVector(const Placeable& probe, float r, Vec2f& v)
{
    v = Vec2f(0.0f, 0.0f);
    bool result = false;
    const Vec2f p = probe.getPosition();
    const std::vector<LevelShape>& all = getShapes();
    if (shapeIndexVersion != shapesVersion) {
        shapeIndex.build(all);
        shapeIndexVersion = shapesVersion;
    }
    // The shapes in set order, each push counting for the next. Only those
    // listed in the probe's cell can push it; a push that moves it to
    // another cell goes on in that cell's list, after the shape that pushed.
    ShapeIndex::Range near{nullptr, nullptr};
    std::uint64_t cell = ShapeIndex::noCell;
    if (shapeIndex.serves(r) && shapeIndex.cellAt(p, near, cell)) {
        for (const std::size_t* at = near.begin; at != near.end;) {
            const std::size_t i = *at++;
            if (all[i].owner == &probe || !shapeIndex.mayReach(i, p + v, r) || !all[i].pushOut(p, r, v))
                continue;
            result = true;
            std::uint64_t now = cell;
            ShapeIndex::Range moved = near;
            if (!shapeIndex.cellAt(p + v, moved, now)) {
                // Out of the grid: the rest one by one.
                for (std::size_t k = i + 1; k < all.size(); ++k)
                    if (all[k].owner != &probe && all[k].pushOut(p, r, v)) result = true;
                return result;
            }
            if (now != cell) {
                cell = now;
                near = moved;
                at = std::upper_bound(near.begin, near.end, i);
            }
        }
        return result;
    }
    for (const LevelShape& shape : all)
        if (shape.owner != &probe && shape.pushOut(p, r, v)) result = true;
    return result;
}
