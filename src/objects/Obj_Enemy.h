#pragma once

#include <string>
#include <vector>

#include "Armed.h"
#include "Controllable.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Vec.h"

class TiXmlElement;

// The steering state; the debug view prints the names.
enum class EnemyState : int
{
    Ready = 0,
    Avoid = 1,
    ChaseTarget = 2,
    FollowPath = 3,
    Free = 4
};

// The attribute "mode" of a <Path>.
enum class PathMode : int
{
    None = 0,    // stop after the last waypoint
    Loop = 1,    // start again at the first
    PingPong = 2 // reverse at either end
};

// The common part of the level's enemy kinds. Once per tick its steering
// think decides where the enemy wants to go (the goal and the velocity that
// goes with it): wander, get out of other objects' avoidance shapes, chase a
// visible target, follow a path of waypoint objects, or break free when it
// has been stuck for a while. It raises "Fire" while the target is in sight
// and fills twelve input channels that describe its situation, for a neural
// net or for training data. The kinds turn goal and channels into forces and
// shots.
//
// The target is looked up by id (GameObject::getTarget) every time it is
// needed, so an enemy never holds on to an object that may go away.
class Obj_Enemy : public GameObject, public Controllable, public Damagable, public Armed
{
public:
    // The element may hold a <Path mode="..."> with <Waypoint> children
    // naming objects by id, and a "target" attribute (default "player").
    Obj_Enemy(Level* level, const TiXmlElement* element, bool dynamic);
    ~Obj_Enemy() override;

    void update() override;
    void render(int pass) override;

    // Nothing in Think mode, where no net reads them.
    void gatherInputs() override;
    // The net first (when one is set), then the steering state machine.
    void think() override;

    EnemyState getState() const { return state; }
    const Vec2f& getGoal() const { return goal; }
    const Vec2f& getGoalVelocity() const { return goalVelocity; }
    const std::vector<std::string>& getPath() const { return path; }
    int getWaypointIndex() const { return waypointIndex; }
    int getWaypointStep() const { return waypointStep; }
    int getPathMode() const { return pathMode; }
    float getViewRange() const { return viewRange; }
    float getAvoidRadius() const { return avoidRadius; }

    static const char* stateName(EnemyState state);

protected:
    Vec2i spriteOrigin{0, 0};
    Vec2i spriteSize{0, 0};
    float spriteScale = 4;
    float viewRange = 25;
    Vec2f goal{0.0f, 0.0f};
    Vec2f goalVelocity{0.0f, 0.0f};

private:
    void renderDebug();
    // Moves on along the path after reaching the current waypoint.
    void advanceWaypoint();

    // The twelve inputs in the order of their net numbers, then "Fire".
    static ChannelKeys makeChannelKeys();
    ChannelKeys channelKeys = makeChannelKeys();

    EnemyState state = EnemyState::Ready;
    std::vector<std::string> path;
    int waypointIndex = 0;
    int waypointStep = 1;
    int pathMode = static_cast<int>(PathMode::None);
    float lostTime = 0;
    float avoidRadius = 5;
    // The largest float: no think has run yet.
    Vec2f lastPosition{3.4028235e38f, 3.4028235e38f};
    float movedDistance = 0;
    float moveTimer = 0;
};
