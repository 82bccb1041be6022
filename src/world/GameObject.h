#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base.h"
#include "Placeable.h"
#include "Vec.h"

#include <luabind/object_fwd.hpp>
#include <ode/ode.h>

class Level;
class TiXmlElement;
class Video;
struct ContactInfo;
struct GameContext;

// The base of everything that lives in a level: a node of the transform tree,
// an optional rigid body held in the plane by a plane joint, and the collision
// geometries in the level's space. It keeps the settings every level object
// shares, the hooks the level calls per tick and per render pass, and the
// script hooks "onCollision", "onKilled" and "onReanimated".
//
// The level owns its objects. An object made without an XML element
// (projectiles, debris) is handed to the level with Level::spawn, which
// registers it once it is fully built, or deletes it when the level refuses it.
class GameObject : public Placeable, public Base
{
public:
    // dynamic: the object gets a body. An empty id takes the element's "id"
    // attribute, or else a generated one.
    GameObject(Level* level, const TiXmlElement* element, bool dynamic, const std::string& id = "");
    ~GameObject() override;

    // With a body, the transform is the body's pose.
    void setTransform(const Mat33f& transform) override;
    Mat33f getTransform() const override;

    virtual const char* getType() const = 0;
    virtual void update() {}
    virtual void render(int pass) {}
    // Every override calls the base first; the base runs the script hook.
    virtual void onCollision(GameObject* other, const ContactInfo& contact);
    virtual void onKill() {}
    virtual void onReanimate() {}
    virtual void addLevelShapes() {}
    virtual bool reflectsLaser() const { return false; }
    // Scenery costs the level nothing a tick: it neither moves nor thinks
    // (a fixed wall, a crater, a picture), so it is held apart from what
    // does. Anything with a body, a net or sensors is not scenery.
    virtual bool isScenery() const { return false; }

    // Shapes. Static geometries are placed in world coordinates at once, so
    // set the pose of a static object before adding its shapes.
    void addSphere(const Vec2f& centre, float radius);
    void addCapsule(const Vec2f& a, const Vec2f& b, float radius);
    void addPolygon(const std::vector<Vec2f>& vertices, bool close, float radius, float shift);
    void dropBody();
    void setMass(float total);
    float getMass() const;

    const Vec2f& getBoundingCenter() const { return boundingCenter; }
    float getBoundingRadius() const { return boundingRadius; }
    void setBoundingCircle(const Vec2f& centre, float radius);
    const Vec2f& getBoundingBoxMin() const { return boundingBoxMin; }
    const Vec2f& getBoundingBoxMax() const { return boundingBoxMax; }
    void setBoundingBox(const Vec2f& min, const Vec2f& max);
    void extendBoundingBox(const Vec2f& point);
    void growBoundingBox(float margin);

    // Kinematics: nothing, or zero, without a body.
    Vec2f getVelocity() const;
    void setVelocity(const Vec2f& velocity);
    float getAngularVelocity() const;
    void setAngularVelocity(float velocity);
    bool getGravityInfluence() const;
    void setGravityInfluence(bool influence);
    // The velocity of the body's point at a world position.
    Vec2f getPointVelocity(const Vec2f& position) const;

    float getMovementFriction() const { return movementFriction; }
    void setMovementFriction(float friction) { movementFriction = friction; }
    float getRotationFriction() const { return rotationFriction; }
    void setRotationFriction(float friction) { rotationFriction = friction; }
    void setFrictions(float movement, float rotation);
    void applyFriction();

    int getCategoryBits() const { return categoryBits; }
    void setCategoryBits(int bits);
    int getCollideBits() const { return collideBits; }
    void setCollideBits(int bits);
    void setCollisionBits(int category, int collide);
    const std::string& getMaterial() const { return material; }
    void setMaterial(const std::string& newMaterial)
    {
        material = newMaterial;
        materialKeyGeneration = 0;
    }
    // The level's key of the material (Level::materialKey).
    int getMaterialKey() const;
    void setCollisionEnabled(GameObject* other, bool enabled);
    bool isCollisionEnabled(GameObject* other) const;
    bool isPassThrough() const { return passThrough; }
    void setPassThrough(bool on) { passThrough = on; }
    float getPlayerCollisionDamageScale() const { return playerCollisionDamageScale; }
    void setPlayerCollisionDamageScale(float scale) { playerCollisionDamageScale = scale; }

    const std::string& getId() const { return id; }
    // The place of the id in the level's id order, as a number: the level
    // gives it when it registers the object, so that passes that run in id
    // order compare numbers, not strings.
    std::uint64_t getIdRank() const { return idRank; }
    void setIdRank(std::uint64_t rank) { idRank = rank; }
    Level* getLevel() const { return level; }
    GameContext* getGameContext() const { return context; }
    dBodyID getBody() const { return body; }
    const std::vector<dGeomID>& getGeoms() const { return geoms; }
    bool isVisible() const { return visible; }
    void setVisible(bool on) { visible = on; }
    bool isFrozen() const { return frozen; }
    void setFrozen(bool on) { frozen = on; }
    bool isDead() const { return dead; }
    bool getTurnToZombie() const { return turnToZombie; }
    void setTurnToZombie(bool on) { turnToZombie = on; }
    bool isZombie() const { return dead && turnToZombie; }

    void setTarget(GameObject* target);
    GameObject* getTarget() const;
    const std::string& getTargetId() const { return targetId; }
    void setTargetId(const std::string& newTargetId) { targetId = newTargetId; }

    // The script hooks. Stored functions are anchored on the level state's
    // main thread, whatever thread hands them over.
    luabind::object getOnCollision() const;
    void setOnCollision(const luabind::object& function);
    luabind::object getOnKilled() const;
    void setOnKilled(const luabind::object& function);
    luabind::object getOnReanimated() const;
    void setOnReanimated(const luabind::object& function);

    void kill();
    void reanimate();
    void explode(int numDebris, int debrisType, float radius, float size, bool crater, int soundNumber,
                 float volume, float pitch);
    bool canSee(GameObject* target, float range, const Vec2f& offset) const;

    // The level's collision pass runs these for each receiving side of a
    // touching pair, then calls onCollision. A pair's contacts are summed
    // once, with the normals pointing at its first side; the second side
    // gets the same sums with the normal sum turned around (`turned`).
    struct ContactSums
    {
        Vec2f position;  // the depth-weighted mean of the contact points
        Vec2f normalSum; // the depth-weighted sum of the normals
    };
    static ContactSums sumContacts(const std::vector<dContactGeom>& contacts);
    static void buildContactInfo(GameObject* other, GameObject* self, ContactInfo& info,
                                 const ContactSums& sums, bool turned);
    static void playCollisionEffect(ContactInfo& info, GameObject* self);

    // A token that lives exactly as long as the object. Holders that may
    // outlive the object (a projectile's owner, a script) keep a weak copy.
    std::weak_ptr<GameObject*> getLifeToken() const { return lifeToken; }

    static bool intersectLines(const Vec2f& a1, const Vec2f& a2, const Vec2f& b1, const Vec2f& b2,
                               Vec2f* out);

protected:
    Video* getVideo() const { return video; }

private:
    struct ScriptHooks;

    void readCommonAttributes(const TiXmlElement& element);
    void addGeometry(dGeomID geom, const Vec2f& position, const dMatrix3* rotation, dMass* shapeMass);
    void applyCollisionBits();
    void callHook(const luabind::object& function, GameObject* other);

    Level* level;
    GameContext* context;
    Video* video;
    std::set<GameObject*> collisionExclusions;
    std::string id;
    std::uint64_t idRank = 0;
    std::vector<dGeomID> geoms; // one per shape, all in the level's space
    dBodyID body = nullptr;
    dJointID planeJoint = nullptr;
    dMass mass;
    // Where the body (at the centre of mass) sits in our own frame.
    Vec2f massOffset{0.0f, 0.0f};
    std::string material = "Unknown";
    // Asked of the level again when the material or the level's pairs
    // changed since; 0 is no generation of the level.
    mutable int materialKey = 0;
    mutable unsigned materialKeyGeneration = 0;
    int categoryBits = -1;
    int collideBits = -1;
    float movementFriction = 1;
    float rotationFriction = 1;
    std::string targetId;
    Vec2f boundingCenter{0.0f, 0.0f};
    float boundingRadius = -1; // -1: use the box; -FLT_MAX: never visible
    Vec2f boundingBoxMin{3.4028235e38f, 3.4028235e38f};
    Vec2f boundingBoxMax{-3.4028235e38f, -3.4028235e38f};
    bool dead = false;
    bool turnToZombie = false;
    bool visible = true;
    bool frozen = false;
    bool passThrough = false;
    float playerCollisionDamageScale = 1;
    std::unique_ptr<ScriptHooks> hooks;
    std::shared_ptr<GameObject*> lifeToken;
};

// A reference to a level object that knows when the object is gone: get()
// answers null from then on. Scripts hold level objects only through these.
template <class T = GameObject> class ObjectRef
{
public:
    ObjectRef() = default;
    explicit ObjectRef(const T* object)
    {
        if (object) token = object->getLifeToken();
    }
    T* get() const
    {
        auto alive = token.lock();
        return alive ? static_cast<T*>(*alive) : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::weak_ptr<GameObject*> token;
};

template <class T> T* get_pointer(const ObjectRef<T>& ref)
{
    return ref.get();
}
