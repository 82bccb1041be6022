#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base.h"
#include "BasicResourceHandle.h"
#include "ContactInfo.h"
#include "LevelAdmission.h"
#include "LevelShape.h"
#include "MaterialPair.h"
#include "ShapeIndex.h"
#include "Vec.h"

#include <luabind/object_fwd.hpp>
#include <ode/ode.h>

class CartoonRenderer;
class GameObject;
class Obj_Checkpoint;
class Obj_Player;
class ParticleSystem;
class Placeable;
class ScriptObj_Counter;
class ScriptObject;
class SimpleEmitter;
class StaticGeometry;
class TimerQueue;
class SweepAndPrune;
class Sound;
class Texture;
class TiXmlElement;
class Video;
struct GameContext;
struct lua_State;

// A text that rises from where points were scored and fades.
struct FloatingText
{
    std::string text;
    Vec2f position;
    Vec4f colour;
    float scale;
    float angle; // radians
    float remainingLife;
};

// A message on the phone in the corner of the screen, shown page by page.
struct PhoneMessage
{
    std::string sender;
    std::string text; // already word-wrapped
    std::vector<unsigned> pageStarts;
    float duration;
};

// One level file turned into a running world: the object registry, the ODE
// world and collision space, the level's own script state, its textures and
// particles, the camera and the clocks that decide when the level is over.
//
// The level's script state is the current script context from construction to
// destruction. A headless level simulates without presentation: no textures,
// no cartoon renderer, no floating texts, phone messages, camera, level-over
// clocks or particle updates.
class Level : public Base
{
public:
    // Error codes: 0 loaded; 1 the file could not be read (nothing else was
    // built) or it has no <Objects> (the level is otherwise complete and
    // runs); 2 no <Level> element; 4 a presentation resource failed.
    enum Error
    {
        NoError = 0,
        FileOrObjects = 1,
        NoLevelElement = 2,
        Presentation = 4
    };

    Level(GameContext* context, const std::string& filename, bool headless);
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() override;

    // Whether the level can be played: code 0, or code 1 for a file without
    // <Objects>, which still builds a world and runs its script.
    bool isPlayable() const
    {
        return world != nullptr && (getError() == NoError || getError() == FileOrObjects);
    }

    struct Info
    {
        std::string name, type, description;
    };
    static Info readLevelInfo(const std::string& filename);

    // Declares the profiler's sections that update and render measure; the
    // game does this once before its first level.
    static void declareProfilerSections();

    // Registry.
    GameObject* createObject(const TiXmlElement& element);
    int addObject(GameObject* object);
    GameObject* getObject(const std::string& id) const;
    std::string generateObjectId();
    void removeDeadObject(GameObject* object);
    void addScriptObject(ScriptObject* object);
    const std::set<ScriptObject*>& getScriptObjects() const { return scriptObjects; }
    ScriptObj_Counter* createCounter(int displayMode, int direction, float duration,
                                     const luabind::object& onElapsed);
    void addSound(const BasicResourceHandle<Sound>& sound);

    // Hands an object built without an XML element to the level. It is
    // registered now that it is complete; when the level refuses it (its id
    // is taken) it is deleted and the result is null.
    // The same when the level holds as many objects of its kind (what moves
    // or thinks, or scenery) as it may, or this tick has made as many (LevelAdmission).
    template <class T> T* spawn(T* object)
    {
        if (admitObject(kindOf(*object) == LevelAdmission::Objects) && addObject(object) == 0) return object;
        delete object;
        return nullptr;
    }
    // How many of `wanted` new objects with a body the level would take now:
    // fewer when it nears its bound of held objects or of objects made in
    // this tick. The first time in a tick that it gives fewer, one WARNING
    // line says so.
    unsigned roomForObjects(unsigned wanted);
    // Debris that a blast throws from `centre`, up to `radius` out (the
    // pieces fly faster further out): how many of `wanted` pieces the level
    // will hold, with the WARNING of roomForObjects when fewer; then each of
    // them is thrown. A piece the tick has no room for waits, with where and
    // how fast it flies, and is made in the next ticks, the oldest first;
    // waiting pieces count as held.
    unsigned roomForDebris(unsigned wanted);
    void throwDebris(int kind, const Vec2f& centre, float radius);
    std::size_t getPendingDebris() const { return pendingDebris.size(); }
    // Objects with a body the level holds (live and zombies).
    std::size_t getMovingObjects() const { return movingObjects.size(); }
    // Claims edges for a wall within the bounds of the edges of one wall, of
    // the level's walls and of its moving walls; past any nothing is claimed.
    enum class EdgeClaim
    {
        Claimed,
        WallFull,
        LevelFull,
        MovingFull
    };
    EdgeClaim claimWallEdges(std::size_t count, bool moving);

    // While the level unloads (its destructor runs), its script's last
    // finalizers run; they may call the script API, but the level takes
    // nothing new then: no timers, objects, counters, texts, messages or
    // sounds. False for each such addition from then on; the first refusal
    // of the unload names in one WARNING line what was refused (`what`).
    bool acceptsAdditions(const char* what);

    // Accessors.
    GameContext* getGameContext() const { return context; }
    Video* getVideo() const { return video; }
    bool isHeadless() const { return headless; }
    bool isTimeAttack() const { return timeAttack; }
    dWorldID getWorld() const { return world; }
    // The space of the geometries with a body; those without one are held
    // apart (insertGeometry), since they never touch each other.
    dSpaceID getSpace() const { return space; }
    // Puts an object's geometry into the collision (a geometry with a body
    // into the space, one without into the static geometries) or takes it
    // out; removing one that is in neither does nothing. A geometry changes
    // its body only while it is out.
    void insertGeometry(dGeomID geom);
    void removeGeometry(dGeomID geom);
    const StaticGeometry* getStaticGeometry() const { return staticGeometry.get(); }
    // How many pairs of geometries the collision passes have handed to the
    // contact test since the level was built (for tests and benchmarks).
    unsigned long long getPairsTested() const { return pairsTested; }
    // The collision work of the last tick (CollisionBounds): pairs handed to
    // the contact test, contacts made, fixed geometries examined; swept when
    // the level's own sweep paired the moving geometries, not ODE's space;
    // cut when a bound left pairs or contacts out.
    struct CollisionWork
    {
        unsigned pairs = 0;
        unsigned contacts = 0;
        std::size_t examined = 0;
        bool swept = false;
        bool cut = false;
    };
    const CollisionWork& getCollisionWork() const { return collisionWork; }
    CartoonRenderer* getCartoonRenderer() const { return cartoonRenderer.get(); }
    ParticleSystem* getParticleSystem() const { return particleSystem.get(); }
    const std::map<std::string, GameObject*>& getObjectMap() const { return idMap; }
    const std::set<GameObject*>& getObjects() const { return objects; }
    const std::set<GameObject*>& getZombies() const { return zombies; }
    const std::vector<GameObject*>& getVisibleObjects() const { return visibleObjects; }
    unsigned getNumVisibleObjects() const { return static_cast<unsigned>(visibleObjects.size()); }
    const std::string& getName() const { return name; }
    const std::string& getType() const { return type; }
    const std::string& getDescription() const { return description; }
    const std::string& getFilename() const { return filename; }
    const std::string& getScript() const { return script; }
    const std::string& getMusicFile() const { return musicFile; }
    const std::string& getBackgroundFile() const { return backgroundFile; }
    float getTime() const { return time; }
    std::uint32_t getRaceTime() const { return raceTime; }
    void resetRaceTime() { raceTime = 0; }
    bool isOver() const { return over; }
    int getResult() const { return result; }
    void setResult(int newResult) { result = newResult; }
    unsigned getDebugFlags() const { return debugFlags; }
    void setDebugFlags(unsigned flags) { debugFlags = flags; }
    const Vec4f& getRenderColor() const { return renderColour; }
    bool isCameraTracking() const { return cameraTracking; }
    void setCameraTracking(bool on) { cameraTracking = on; }
    const Vec2f& getCameraPosition() const { return cameraPosition; }
    void setCameraPosition(const Vec2f& position) { cameraPosition = position; }
    GameObject* getCameraTarget() const { return cameraTarget; }
    void setCameraTarget(GameObject* target) { cameraTarget = target; }
    float getCameraZoom() const { return cameraZoom; }
    void setCameraZoom(float zoom) { cameraZoom = zoom; }
    float getCameraAngle() const { return cameraAngle; }
    void setCameraAngle(float angle) { cameraAngle = angle; }
    void centerCamera(Placeable* placeable);
    const Vec2f& getCameraGoal() const { return cameraGoal; }
    lua_State* getScriptState() const { return scriptState; }
    float getFadeClock() const { return fadeClock; }
    float getPlayerGoneClock() const { return playerGoneClock; }
    float getTargetGoneClock() const { return targetGoneClock; }
    int getPendingPenalty() const { return pendingPenalty; }

    // The tick.
    void update();
    Vec2f getGravity() const;
    void setGravity(const Vec2f& gravity);
    GameObject* castRay(const Vec2f& origin, const Vec2f& direction, float length, int categoryBits,
                        int collideBits, Vec2f* outPosition = nullptr, float* outDistance = nullptr,
                        Vec2f* outNormal = nullptr);
    void addCircleShape(const Mat33f& transform, int priority, GameObject* owner, const Vec2f& centre,
                        float radius);
    void addBoxShape(const Vec2f& from, const Vec2f& to, GameObject* owner);
    bool getAvoidanceVector(const Placeable& probe, float radius, Vec2f& out);
    const std::vector<LevelShape>& getShapes();
    void addTimerCallback(const luabind::object& function, float interval);
    int removeTimerCallback(const luabind::object& function);
    void addSleepingThread(lua_State* thread, float seconds);
    const MaterialPair* findMaterialPair(const std::string& a, const std::string& b) const;
    void registerMaterialPair(const std::string& a, const std::string& b, const MaterialPair& pair);
    // The pair that applies to a contact of a with b: the pair of both
    // names, else b's "All" pair, else a's; null when none applies. The
    // contact pass asks with its first geometry's material as a, each
    // object's summary with its own.
    const MaterialPair* lookupMaterialPair(const std::string& a, const std::string& b) const;
    // The same for two objects (null stands for "Unknown"), found by the
    // objects' material keys in a table made when pairs are registered.
    const MaterialPair* lookupMaterialPair(const GameObject* a, const GameObject* b) const;
    // A small number for a material name: its place among the names that
    // registered pairs use, or 0 for every other name (such names all meet
    // the same pairs). A registration may renumber; the generation counts
    // the registrations, so that objects know when to ask again.
    int materialKey(const std::string& name) const;
    unsigned getMaterialGeneration() const { return materialGeneration; }
    Obj_Checkpoint* getLastCheckpoint() const;
    void respawnPlayer(Obj_Checkpoint* checkpoint);
    // The object "player" when it is the player's ship.
    Obj_Player* getPlayerShip() const;

    // A particle emitter of the level's particle system for a passing effect
    // (a blast, sparks, smoke), or null: in a headless level, without a
    // particle system, and past the level's bounds on emitters (LevelLimits).
    SimpleEmitter* createEmitter();
    // An effect of many emitters made at once (a wall's smoke) is bounded by
    // the emitters the level holds, not by those one tick makes, and leaves
    // a tick's worth of them to the effects after it: how many of `wanted`
    // fit now, with one WARNING line in a tick when fewer do. Its emitters
    // are then made with createHeldEmitter.
    std::size_t roomForEmitters(std::size_t wanted);
    SimpleEmitter* createHeldEmitter();

    // Rendering, texts and phone messages. Texts and messages past the
    // level's bounds are left out, longer ones cut (LevelLimits).
    void render();
    void renderOverlay();
    void addText(const std::string& text, const Vec2f& position, const Vec4f& colour, float scale,
                 float lifetime);
    void addPlayerScore(int points, const Vec2f& position, bool showEach);
    void addSMS(const std::string& sender, const std::string& text);
    void startMusic();
    const std::list<FloatingText>& getFloatingTexts() const { return floatingTexts; }
    const std::deque<PhoneMessage>& getPhoneMessages() const { return phoneMessages; }
    float getPhoneClock() const { return phoneClock; }
    const BasicResourceHandle<Texture>& getSpritesTexture() const { return spritesTexture; }
    // The world point under a window pixel (y down), through the view of the
    // last render: the tick must not read GL, whose matrices then belong to
    // whatever was drawn last. False before the first render.
    bool screenToWorld(const Vec2i& pixel, Vec2f& world) const;

private:
    struct SleepingThread;
    struct ContactTable;

    // False when the background's name was refused (it leaves "data\").
    bool loadHeader(const TiXmlElement& levelElement);
    bool loadResources();
    void loadWorld(const TiXmlElement& root);
    void registerParticleStyles();
    void registerMaterialPairs();
    void updateResult();
    // Whether an object of its kind may be made now (counted when it may).
    bool admitObject(bool moving);
    // Scenery is held apart from what moves or thinks each tick.
    static LevelAdmission::Kind kindOf(const GameObject& object);
    std::size_t heldOf(LevelAdmission::Kind kind) const;
    // What waits from earlier ticks, made as far as this tick has room.
    void makeWaiting();
    struct PendingDebris;
    void placeDebris(GameObject& piece, const PendingDebris& debris);
    void showText(FloatingText text);
    void updateTimers(float dt);
    void updateSleepingThreads(float dt);
    void updateScriptObjects();
    void updateCamera(float dt);
    void updateLevelOverClocks(float dt);
    // Gives a newly registered object its id rank (GameObject::getIdRank).
    void rankObject(GameObject* object);
    void detectCollisions();
    void processContacts();
    static void nearCallback(void* data, dGeomID g1, dGeomID g2);
    void collide(dGeomID g1, dGeomID g2);
    void updateTexts(float dt);
    void updatePhone(float dt);
    void updateVisibility();
    void renderPass(const Vec4f& colour, int pass);
    void renderShapes();
    void renderTexts();
    void renderPhone();
    void renderScriptObjects();
    // The text cut to `length` bytes; the first cut in a tick logs one WARNING.
    std::string cut(const std::string& text, unsigned length);
    // The floating text of a score change (everything but the score itself).
    void showScoreText(int points, const Vec2f& position, bool showEach);

    // The world view of the last render, for screenToWorld.
    struct SavedView
    {
        double projection[16];
        double modelview[16];
        int viewport[4];
        int windowHeight;
        bool valid = false;
    };

    GameContext* context;
    Video* video;
    std::string filename;
    bool headless;
    bool timeAttack = false;
    std::map<std::string, GameObject*> idMap;
    std::set<GameObject*> objects;
    std::set<ScriptObject*> scriptObjects;
    std::vector<LevelShape> shapes; // kept in (priority, owner) order, see getShapes
    bool shapesSorted = true;
    // Counts the changes of the shapes; the index is of the count it was built at.
    unsigned long long shapesVersion = 0;
    unsigned long long shapeIndexVersion = ~0ull;
    ShapeIndex shapeIndex;
    std::string name, type, description, script, musicFile, backgroundFile;
    BasicResourceHandle<Texture> backgroundTexture, spritesTexture, particlesTexture, phoneTexture;
    std::unique_ptr<CartoonRenderer> cartoonRenderer;
    std::unique_ptr<ParticleSystem> particleSystem;
    bool cameraTracking = true;
    Vec2f cameraPosition{0.0f, 0.0f};
    Vec2f cameraGoal{0.0f, 0.0f};
    float cameraZoom = 1;
    float cameraAngle = 0;
    GameObject* cameraTarget = nullptr;
    Vec4f renderColour{1.0f, 1.0f, 1.0f, 1.0f};
    // Keyed by the two material names; found without building a key string.
    struct MaterialKeyLess
    {
        using is_transparent = void;
        template <class A, class B> bool operator()(const A& a, const B& b) const
        {
            const int first = std::string_view(a.first).compare(std::string_view(b.first));
            return first != 0 ? first < 0 : std::string_view(a.second) < std::string_view(b.second);
        }
    };
    std::map<std::pair<std::string, std::string>, MaterialPair, MaterialKeyLess> materialPairs;
    // The named materials (key = place + 1) and, by the keys of two
    // materials a and b, row a and column b, the pair that applies.
    std::vector<std::string> materialNames;
    std::vector<const MaterialPair*> pairTable = std::vector<const MaterialPair*>(1, nullptr);
    int unknownMaterialKey = 0;
    unsigned materialGeneration = 1;
    void buildPairTable();
    std::set<BasicResourceHandle<Sound>> keptSounds;
    std::unique_ptr<ContactTable> contacts;
    std::vector<GameObject*> visibleObjects;
    std::list<FloatingText> floatingTexts;
    std::deque<PhoneMessage> phoneMessages;
    std::set<GameObject*> zombies;
    float phoneClock = -1;
    float targetGoneClock;
    float playerGoneClock;
    float time = 0;
    float fadeClock = 0;
    std::uint32_t raceTime = 0;
    bool over = false;
    int result = 0;
    int pendingPenalty = 0;
    unsigned debugFlags = 0;
    SavedView savedView;
    unsigned nextObjectNumber = 1;
    lua_State* scriptState = nullptr;
    bool contextPushed = false;
    dJointGroupID contactGroup = nullptr;
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    std::unique_ptr<StaticGeometry> staticGeometry;
    std::unique_ptr<SweepAndPrune> crowdPairs; // made when the first crowd comes
    // Bodies joined to another body by a joint that is not a contact, known
    // before a tick's contacts exist: asking ODE for every pair would walk
    // each body's contacts made so far, in a crowd hundreds.
    std::vector<dBodyID> linkedBodies;
    CollisionWork collisionWork;
    // The counts that LevelLimits bounds.
    unsigned wallEdges = 0;
    unsigned movingWallEdges = 0;
    unsigned long long pairsTested = 0;
    LevelAdmission admission;
    // Held objects (live and zombies) that had a body when they came.
    std::set<const GameObject*> movingObjects;
    struct PendingDebris
    {
        int kind;
        Vec2f position;
        Vec2f velocity;
        float angularVelocity;
    };
    std::deque<PendingDebris> pendingDebris;
    std::deque<FloatingText> waitingTexts;
    std::deque<PhoneMessage> waitingMessages;
    bool fileObjectsRefused = false;
    bool countersCut = false; // the last frame drew fewer counters than it shows
    bool unloading = false;
    bool unloadRefusalLogged = false;
    std::unique_ptr<TimerQueue> timers;
    std::vector<SleepingThread> sleepingThreads;
};

// Moves current toward target by the fraction rate x dt, reaching it once the
// fraction is 1 or more.
void smoothApproach(const Vec2f& target, Vec2f& current, float rate, float dt);
// Milliseconds as minutes, seconds and hundredths: "%02d:%02d.%02d".
std::string formatTime(unsigned milliseconds);
