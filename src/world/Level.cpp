#include "Level.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <set>

#include "CartoonRenderer.h"
#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "LevelFileSize.h"
#include "LevelInternals.h"
#include "Logger.h"
#include "ObjectFactory.h"
#include "ParticleSystem.h"
#include "Paths.h"
#include "Physics.h"
#include "RandomGenerator.h"
#include "ScriptApi.h"
#include "ScriptManager.h"
#include "ScriptObj_Counter.h"
#include "ScriptObject.h"
#include "StaticGeometry.h"
#include "Texture.h"
#include "TextureManager.h"
#include "ValueRanges.h"
#include "XmlFile.h"

#include <luabind/object.hpp>
#include <tinyxml.h>

namespace {

// Level files go through the one safe XML reader: a folder, a pipe or
// markup nested too deep is refused before TinyXML sees it.
bool loadDocument(TiXmlDocument& document, const std::string& filename, std::string& reason,
                  bool keepWhiteSpace = false)
{
    if (!liesInDataFolder(filename)) {
        reason = "liegt au\xDF"
                 "erhalb von data\\";
        return false;
    }
    XmlFileOptions options;
    options.keepWhiteSpace = keepWhiteSpace;
    options.maxBytes = static_cast<std::size_t>(maxLevelFileBytes);
    return loadXmlFile(document, toNativePath(filename), reason, options);
}

std::string childText(const TiXmlElement& parent, const char* name)
{
    const TiXmlElement* child = parent.FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// The text of the level's <Script> as the file has it. TinyXML folds the
// white space of texts by default, a setting global to it, which would join
// the script's lines into one, so that its first "--" comment would hide all
// that follows; the script alone is read from a parse that keeps its lines.
std::string readScript(const std::string& filename)
{
    TiXmlDocument document;
    std::string reason;
    const bool loaded = loadDocument(document, filename, reason, true);
    const TiXmlElement* levelElement = loaded ? document.FirstChildElement("Level") : nullptr;
    return levelElement ? childText(*levelElement, "Script") : "";
}

// The globals the program relies on by name: "level", the runtime's own
// functions (print, sleep, runThread, error and its two old names) and
// "tostring", which print looks up. An object under one of these names is
// kept but never made a global, which would take their place and break the
// script API; any other name, a class table or a library included, is the
// author's to shadow.
bool isReservedGlobal(const std::string& id)
{
    static const std::set<std::string> names = {"level",     "print", "tostring", "sleep",
                                                "runThread", "error", "_ALERT",   "_ERRORMESSAGE"};
    return names.count(id) != 0;
}

} // namespace

Level::Level(GameContext* context, const std::string& filename, bool headless)
    : context(context), video(&context->engine->getVideo()), filename(filename), headless(headless),
      contacts(new ContactTable), targetGoneClock(-FLT_MAX), playerGoneClock(-FLT_MAX),
      admission(context->limits, *context->logger, filename), timers(new TimerQueue)
{
    Logger& logger = *context->logger;
    // Every picture that the level loads, its objects' included, counts
    // against one total, however many of them its file names.
    const TextureManager::LevelBudget pictures(context->engine->getTextureManager());

    TiXmlDocument document;
    std::string reason;
    if (!loadDocument(document, "data\\levels\\" + filename, reason)) {
        logger.error("Datei " + filename + " konnte nicht geladen werden", __FILE_NAME__, __LINE__);
        logger.fine(filename + ": " + reason, __FILE_NAME__, __LINE__);
        setError(FileOrObjects);
        return;
    }
    const TiXmlElement* levelElement = document.FirstChildElement("Level");
    if (!levelElement) {
        logger.error(filename + ": <Level>-Element fehlt", __FILE_NAME__, __LINE__);
        setError(NoLevelElement);
        return;
    }

    const bool backgroundAllowed = loadHeader(*levelElement);
    if (!script.empty()) script = readScript("data\\levels\\" + filename);

    if (headless) {
        // A tick so long that the particle system never runs one.
        particleSystem.reset(new ParticleSystem(*video, 4294967295u));
    } else if (!backgroundAllowed || !loadResources()) {
        // A refused background is a missing one: the level cannot be shown.
        setError(Presentation);
        return;
    }

    // The level's own start, its file and its script's first run, is no
    // tick: what it makes there (a briefing of phone messages, the labels
    // and counters of its layout) is bounded only by what the level may
    // hold, and the first tick counts from nothing.
    admission.setStarting(true);
    loadWorld(*levelElement);
    registerParticleStyles();
    registerMaterialPairs();
    ScriptManager::inst().executeString(script, scriptState);
    admission.setStarting(false);
}

Level::~Level()
{
    // From here on the level takes nothing new (acceptsAdditions): the
    // script's last finalizers run below, while its state closes.
    unloading = true;

    // Objects first: they hold references into the state, and their
    // destructors still use the world, the space and the particle system.
    for (auto& entry : idMap)
        delete entry.second;
    idMap.clear();
    objects.clear();
    for (GameObject* zombie : zombies)
        delete zombie;
    zombies.clear();
    for (ScriptObject* scriptObject : scriptObjects)
        delete scriptObject;
    scriptObjects.clear();
    // What scripts could still reach of them.
    visibleObjects.clear();
    cameraTarget = nullptr;
    // The timers' functions are references into the state: released while
    // it is open.
    timers->clear();
    sleepingThreads.clear();

    // The finalizers find the level without objects, but with everything
    // else they can reach: the world and what draws it go after the state.
    if (contextPushed) ScriptManager::inst().popContext();
    if (scriptState) ScriptManager::inst().closeState(scriptState);
    scriptState = nullptr;

    particleSystem.reset();
    cartoonRenderer.reset();

    if (contactGroup) dJointGroupDestroy(contactGroup);
    if (space) dSpaceDestroy(space);
    staticGeometry.reset();
    if (world) dWorldDestroy(world);
}

bool Level::acceptsAdditions(const char* what)
{
    if (!unloading) return true;
    if (!unloadRefusalLogged) {
        unloadRefusalLogged = true;
        context->logger->warning(filename + ": der Level wird entladen und nimmt keine " + what + " mehr an",
                                 __FILE_NAME__, __LINE__);
    }
    return false;
}

Level::Info Level::readLevelInfo(const std::string& filename)
{
    Info info;
    TiXmlDocument document;
    std::string reason;
    if (!loadDocument(document, "data\\levels\\" + filename, reason)) return info;
    const TiXmlElement* levelElement = document.FirstChildElement("Level");
    if (!levelElement) return info;
    const char* name = levelElement->Attribute("name");
    const char* type = levelElement->Attribute("type");
    info.name = name ? name : "Unbenannter Level";
    info.type = type ? type : "Standard";
    info.description = childText(*levelElement, "Description");
    return info;
}

bool Level::loadHeader(const TiXmlElement& levelElement)
{
    const char* nameAttribute = levelElement.Attribute("name");
    const char* typeAttribute = levelElement.Attribute("type");
    name = nameAttribute ? nameAttribute : "Unbenannter Level";
    type = typeAttribute ? typeAttribute : "Standard";
    description = childText(levelElement, "Description");
    script = childText(levelElement, "Script");

    // Music and background lie below data\, or beside the level file. The
    // names come from a file that anyone may edit: one that leaves its
    // folder is refused, as a file that is missing. False for a refused
    // name; the path stays empty then.
    auto mediaPath = [&](const char* element, const char* what, std::string& path) -> bool {
        path.clear();
        const TiXmlElement* child = levelElement.FirstChildElement(element);
        const char* text = child ? child->GetText() : nullptr;
        if (!text || !*text) return true;
        std::string folder = "data\\";
        int inLevelDir = 0;
        if (child->QueryIntAttribute("lookInLevelDir", &inLevelDir) == TIXML_SUCCESS && inLevelDir != 0) {
            const std::string directory = getPathDirectory(filename);
            folder += "levels\\" + (directory.empty() ? std::string() : directory + "\\");
        }
        // By its text, or through a folder link on the way.
        if (!staysInDataFolder(folder, text)) {
            context->logger->error(filename + ": " + what + " \"" + text +
                                       "\" liegt au\xDF"
                                       "erhalb von data\\ und wird nicht geladen",
                                   __FILE_NAME__, __LINE__);
            return false;
        }
        path = folder + text;
        return true;
    };
    // Without its music the level plays in silence.
    mediaPath("Music", "Musik", musicFile);
    return mediaPath("Background", "Hintergrund", backgroundFile);
}

bool Level::loadResources()
{
    TextureManager& textures = context->engine->getTextureManager();
    backgroundTexture = textures.get(backgroundFile);
    if (!backgroundTexture.get()) return false;
    spritesTexture = textures.get("data\\sprites.png");
    if (!spritesTexture.get()) return false;
    particlesTexture = textures.get("data\\particles.png");
    if (!particlesTexture.get()) return false;
    ParameterMap noMipMaps;
    noMipMaps.set("UseMIPMapping", false);
    phoneTexture = textures.get("data\\mobile.png", false, noMipMaps);
    if (!phoneTexture.get()) return false;

    cartoonRenderer.reset(new CartoonRenderer(context, "data\\styles.xml"));
    if (cartoonRenderer->getError() != 0) return false;
    particleSystem.reset(new ParticleSystem(*video, context->engine->getTickDuration()));
    return particleSystem->getError() == 0;
}

void Level::loadWorld(const TiXmlElement& levelElement)
{
    ScriptManager& scripts = ScriptManager::inst();
    scriptState = scripts.createState();
    scripts.pushContext(scriptState);
    contextPushed = true;
    ScriptApi::setLevelGlobal(scriptState, this);
    scripts.setSleepHandler(scriptState,
                            [this](lua_State* thread, float seconds) { addSleepingThread(thread, seconds); });

    Physics::init();
    // The same level and inputs give the same world, step by step.
    dRandSetSeed(0);
    world = dWorldCreate();
    dWorldSetQuickStepNumIterations(world, 32);
    space = dHashSpaceCreate(nullptr);
    dHashSpaceSetLevels(space, -4, 5);
    staticGeometry.reset(new StaticGeometry);
    contactGroup = dJointGroupCreate(256);

    Vec2f gravity(0.0f, 0.0f);
    if (const TiXmlElement* gravityElement = levelElement.FirstChildElement("Gravity")) {
        // A component outside its range keeps 0: ODE would pull the bodies
        // out of any number.
        for (const char* axis : {"x", "y"}) {
            float& component = axis[0] == 'x' ? gravity.x() : gravity.y();
            if (ValueRanges::read(*gravityElement, axis, ValueRanges::gravity, component) ==
                ValueRanges::Attribute::Refused)
                context->logger->error(filename + ": Schwerkraft " +
                                           ValueRanges::refusal(*gravityElement, axis, ValueRanges::gravity),
                                       __FILE_NAME__, __LINE__);
        }
    }
    setGravity(gravity);

    Logger& logger = *context->logger;
    const TiXmlElement* objectsElement = levelElement.FirstChildElement("Objects");
    if (!objectsElement) {
        logger.error("<Objects>-Tag fehlt", __FILE_NAME__, __LINE__);
        setError(FileOrObjects);
    }

    nextObjectNumber = 1;
    unsigned count = 0;
    if (objectsElement) {
        for (const TiXmlElement* element = objectsElement->FirstChildElement("Object"); element;
             element = element->NextSiblingElement("Object")) {
            if (createObject(*element)) ++count;
        }
    }
    if (count > 0)
        logger.finer(filename + ": Es wurden " + std::to_string(count) + " Objekte erzeugt", __FILE_NAME__,
                     __LINE__);
    else
        logger.warning(filename + ": Es wurden keine Objekte erzeugt", __FILE_NAME__, __LINE__);

    visibleObjects.clear();
    floatingTexts.clear();
    phoneMessages.clear();
    for (GameObject* zombie : zombies)
        delete zombie;
    zombies.clear();
    phoneClock = -1;
    targetGoneClock = playerGoneClock = -FLT_MAX;
    time = fadeClock = 0;
    raceTime = 0;
    over = false;
    result = 0;
    pendingPenalty = 0;
    timeAttack = type == "TimeAttack";
    debugFlags = 0;
}

GameObject* Level::createObject(const TiXmlElement& element)
{
    Logger& logger = *context->logger;
    const char* typeAttribute = element.Attribute("type");
    if (!typeAttribute) {
        logger.error("type-Attribut fehlt", __FILE_NAME__, __LINE__);
        return nullptr;
    }
    GameObject* object = ObjectFactory::construct(typeAttribute, this, element);
    if (!object) {
        logger.error(std::string("Unbekannter Objekttyp: ") + typeAttribute, __FILE_NAME__, __LINE__);
        return nullptr;
    }
    // A kind that found its element unusable has said why already.
    if (object->getError() != 0) {
        delete object;
        return nullptr;
    }
    // The file's objects are bounded by what the level may hold, of their
    // kind, with one ERROR for the file.
    const LevelAdmission::Kind kind = kindOf(*object);
    if (admission.heldRoom(kind, heldOf(kind)) == 0) {
        if (!fileObjectsRefused)
            logger.error(filename + ": mehr als " +
                             std::to_string(kind == LevelAdmission::Objects ? context->limits.objects
                                                                            : context->limits.fixedObjects) +
                             " Objekte, die weiteren werden ausgelassen",
                         __FILE_NAME__, __LINE__);
        fileObjectsRefused = true;
        delete object;
        return nullptr;
    }
    if (addObject(object) != 0) {
        delete object;
        return nullptr;
    }
    return object;
}

int Level::addObject(GameObject* object)
{
    Logger& logger = *context->logger;
    const std::string& id = object->getId();
    if (idMap.count(id)) {
        logger.error("Objekt mit der ID " + id + " existiert bereits", __FILE_NAME__, __LINE__);
        return 1;
    }
    idMap.emplace(id, object);
    rankObject(object);
    objects.insert(object);
    // A zombie brought back is held already.
    if (zombies.erase(object) == 0 && kindOf(*object) == LevelAdmission::Objects) movingObjects.insert(object);
    if (isReservedGlobal(id))
        logger.warning("Objekt mit der ID " + id +
                           ": der Name ist im Skript vergeben, das Objekt bekommt dort keinen globalen Namen",
                       __FILE_NAME__, __LINE__);
    else if (scriptState)
        ObjectFactory::publish(scriptState, object);
    logger.finest("Objekt mit der ID " + id +
                      " hinzugef\xFC"
                      "gt",
                  __FILE_NAME__, __LINE__);
    return 0;
}

GameObject* Level::getObject(const std::string& id) const
{
    auto found = idMap.find(id);
    return found == idMap.end() ? nullptr : found->second;
}

std::string Level::generateObjectId()
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Obj_%08u", nextObjectNumber++);
    return buffer;
}

void Level::removeDeadObject(GameObject* object)
{
    if (cameraTarget == object) cameraTarget = nullptr;
    // Scripts walk the visible objects between two draws; a dead object
    // leaves them now, not with the next draw.
    visibleObjects.erase(std::remove(visibleObjects.begin(), visibleObjects.end(), object),
                         visibleObjects.end());
    if (object->getTurnToZombie()) {
        zombies.insert(object);
        return;
    }
    if (scriptState && !isReservedGlobal(object->getId()))
        ScriptApi::clearGlobal(scriptState, object->getId());
    movingObjects.erase(object);
    delete object;
}

LevelAdmission::Kind Level::kindOf(const GameObject& object)
{
    return object.isScenery() ? LevelAdmission::FixedObjects : LevelAdmission::Objects;
}

std::size_t Level::heldOf(LevelAdmission::Kind kind) const
{
    if (kind == LevelAdmission::Objects) return movingObjects.size() + pendingDebris.size();
    return idMap.size() + zombies.size() - movingObjects.size();
}

bool Level::admitObject(bool moving)
{
    if (!acceptsAdditions("Objekte")) return false;
    const LevelAdmission::Kind kind = moving ? LevelAdmission::Objects : LevelAdmission::FixedObjects;
    return admission.take(kind, heldOf(kind));
}

namespace {

// Of `wanted` moving objects, as many as there is room for; fewer say so.
unsigned granted(LevelAdmission& admission, std::size_t room, unsigned wanted)
{
    if (room >= wanted) return wanted;
    admission.refuse(LevelAdmission::Objects);
    return static_cast<unsigned>(room);
}

} // namespace

unsigned Level::roomForObjects(unsigned wanted)
{
    if (!acceptsAdditions("Objekte")) return 0;
    return granted(admission, admission.room(LevelAdmission::Objects, heldOf(LevelAdmission::Objects)),
                   wanted);
}

unsigned Level::roomForDebris(unsigned wanted)
{
    if (!acceptsAdditions("Objekte")) return 0;
    // Debris past the tick's room waits: only the room held counts.
    return granted(admission, admission.heldRoom(LevelAdmission::Objects, heldOf(LevelAdmission::Objects)),
                   wanted);
}

void Level::throwDebris(int kind, const Vec2f& centre, float radius)
{
    // Waiting pieces go first: while some wait, new ones wait behind them.
    GameObject* piece = nullptr;
    if (pendingDebris.empty() && admission.tickRoom(LevelAdmission::Objects) > 0) {
        piece = ObjectFactory::spawnDebris(this, kind);
        // Refused for another reason than room: nothing to throw.
        if (!piece) return;
    } else if (admission.heldRoom(LevelAdmission::Objects, heldOf(LevelAdmission::Objects)) == 0) {
        admission.refuse(LevelAdmission::Objects);
        return;
    }
    // The piece is built before its flight is drawn, waiting or not.
    const float r = randFloat(0, radius);
    const Vec2f u = randVec2fDir();
    const Vec2f velocity = u * randFloat(10, 30) * r;
    const PendingDebris debris{kind, centre + u * r, velocity, randFloat(-20, 20)};
    if (piece)
        placeDebris(*piece, debris);
    else
        pendingDebris.push_back(debris);
}

void Level::placeDebris(GameObject& piece, const PendingDebris& debris)
{
    piece.setPosition(debris.position);
    if (piece.getBody()) {
        piece.setVelocity(debris.velocity);
        piece.setAngularVelocity(debris.angularVelocity);
    }
}

void Level::makeWaiting()
{
    // Waiting debris takes at most half of what a tick may make: the tick's
    // own shots and blasts find room beside it.
    const std::size_t debrisRoom = (admission.tickRoom(LevelAdmission::Objects) + 1) / 2;
    for (std::size_t made = 0; made < debrisRoom && !pendingDebris.empty(); ++made) {
        const PendingDebris debris = pendingDebris.front();
        pendingDebris.pop_front();
        if (GameObject* piece = ObjectFactory::spawnDebris(this, debris.kind)) placeDebris(*piece, debris);
    }
    for (; !waitingTexts.empty() && admission.tickRoom(LevelAdmission::Texts) > 0; waitingTexts.pop_front())
        showText(std::move(waitingTexts.front()));
    for (; !waitingMessages.empty() && admission.tickRoom(LevelAdmission::Messages) > 0;
         waitingMessages.pop_front()) {
        admission.made(LevelAdmission::Messages, 1);
        phoneMessages.push_back(std::move(waitingMessages.front()));
    }
}

Level::EdgeClaim Level::claimWallEdges(std::size_t count, bool moving)
{
    const LevelLimits& limits = context->limits;
    if (count > limits.wallEdges) return EdgeClaim::WallFull;
    if (count > limits.levelEdges - std::min(wallEdges, limits.levelEdges)) return EdgeClaim::LevelFull;
    if (moving && count > limits.movingEdges - std::min(movingWallEdges, limits.movingEdges))
        return EdgeClaim::MovingFull;
    wallEdges += static_cast<unsigned>(count);
    if (moving) movingWallEdges += static_cast<unsigned>(count);
    return EdgeClaim::Claimed;
}

void Level::insertGeometry(dGeomID geom)
{
    if (!space) return;
    if (dGeomGetBody(geom))
        dSpaceAdd(space, geom);
    else
        staticGeometry->insert(geom);
}

void Level::removeGeometry(dGeomID geom)
{
    if (!space) return;
    if (dGeomGetSpace(geom) == space)
        dSpaceRemove(space, geom);
    else
        staticGeometry->remove(geom);
}

void Level::addScriptObject(ScriptObject* object)
{
    scriptObjects.insert(object);
}

ScriptObj_Counter* Level::createCounter(int displayMode, int direction, float duration,
                                        const luabind::object& onElapsed)
{
    if (!acceptsAdditions("Z\xE4hler")) return nullptr;
    if (!admission.take(LevelAdmission::Counters, scriptObjects.size())) return nullptr;
    // The counter joins the level's script objects as it is built.
    return new ScriptObj_Counter(*this, displayMode, direction, duration, onElapsed);
}

void Level::addSound(const BasicResourceHandle<Sound>& sound)
{
    if (sound.get() && acceptsAdditions("Kl\xE4nge")) keptSounds.insert(sound);
}

void Level::centerCamera(Placeable* placeable)
{
    if (!placeable) return;
    cameraGoal = placeable->getAbsPosition();
    cameraPosition = cameraGoal;
}
