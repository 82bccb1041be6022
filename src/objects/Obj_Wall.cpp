#include "Obj_Wall.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CartoonRenderer.h"
#include "CollisionBits.h"
#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "Sound.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "Texture.h"
#include "TextureManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

// A number attribute: absent or unreadable keeps the default; one outside its
// range makes the result false, since ODE must never see it.
bool readNumber(const TiXmlElement& element, const char* name, const ValueRanges::Range& range, float& value)
{
    return ValueRanges::read(element, name, range, value) != ValueRanges::Attribute::Refused;
}

const char* const invalidRadius = "ung\xFC"
                                  "ltiger Radius ";
const char* const invalidShift = "ung\xFC"
                                 "ltige Verschiebung ";
const char* const invalidMass = "ung\xFC"
                                "ltige Masse ";
const char* const outOfReach = "ein Eckpunkt liegt au\xDF"
                               "erhalb jeder Reichweite";

std::string attributeText(const TiXmlElement* element, const char* name)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? text : "";
}

void readFlag(const TiXmlElement& element, const char* name, bool& value)
{
    int read = 0;
    if (element.QueryIntAttribute(name, &read) == TIXML_SUCCESS) value = read != 0;
}

} // namespace

Obj_Wall::Obj_Wall(Level* level, const TiXmlElement* element) : GameObject(level, element, true)
{
    setMaterial("Metal");

    Logger& logger = *getGameContext()->logger;
    const bool headless = level->isHeadless();
    const std::string name = "Wand " + getId() + ": ";

    float mass = 10;
    bool massRead = true, radiusRead = true, shiftRead = true, verticesRead = true;
    if (element) {
        readFlag(*element, "dynamic", dynamic);
        readFlag(*element, "blockLaser", blockLaser);
        readFlag(*element, "reflectLaser", reflectLaser);
        element->QueryIntAttribute("health", &healthAttribute);
        if (dynamic) massRead = readNumber(*element, "mass", ValueRanges::mass, mass);
        if (const char* text = element->Attribute("style")) style = text;
        readFlag(*element, "fill", fill);
        readFlag(*element, "close", close);
        radiusRead =
            readNumber(*element, "radius", dynamic ? ValueRanges::bodySize : ValueRanges::size, radius);
        shift = close ? -0.7f : 0.0f;
        shiftRead = readNumber(*element, "shift", ValueRanges::factor, shift);
        verticesRead = readVertices(*element);
    }

    // Everything is checked before the first geometry is made: what reaches
    // ODE has to be sound, or its asserts end the program.
    if (!verticesRead) {
        logger.error(name +
                         "ein Eckpunkt liegt au\xDF"
                         "erhalb von " +
                         ValueRanges::position.text(),
                     __FILE_NAME__, __LINE__);
        setError(BadVertex);
        return;
    }
    // A radius of 0 is a line: ODE takes capsules of radius 0 (and passes
    // over them in its collisions).
    if (!radiusRead) {
        logger.error(name + invalidRadius + attributeText(element, "radius"), __FILE_NAME__, __LINE__);
        setError(BadRadius);
        return;
    }
    if (!shiftRead) {
        logger.error(name + invalidShift + attributeText(element, "shift"), __FILE_NAME__, __LINE__);
        setError(BadRadius);
        return;
    }
    if (!massRead || !(mass > 0)) {
        logger.error(name + invalidMass + attributeText(element, "mass"), __FILE_NAME__, __LINE__);
        setError(BadMass);
        return;
    }

    // Every vertex is kept, however close to the next: addCapsule leaves out
    // only the edges of no length, which have no direction.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!std::isfinite((vertices[(i + 1) % vertices.size()] - vertices[i]).length())) {
            logger.error(name + outOfReach, __FILE_NAME__, __LINE__);
            setError(BadVertex);
            return;
        }
    }

    const std::size_t n = vertices.size();
    for (std::size_t i = 1; i < n && !edged; ++i)
        edged = vertices[i] != vertices[0];
    const std::size_t edges = n < 2 ? 0 : (close && n >= 3 ? n : n - 1);
    const LevelLimits& limits = getGameContext()->limits;
    if (edges > limits.wallEdges) {
        logger.error(name + "zu viele Kanten: " + std::to_string(edges) +
                         ", h\xF6"
                         "chstens " +
                         std::to_string(limits.wallEdges),
                     __FILE_NAME__, __LINE__);
        setError(TooManyEdges);
        return;
    }
    const Level::EdgeClaim claim = level->claimWallEdges(static_cast<unsigned>(edges), dynamic);
    if (claim != Level::EdgeClaim::Claimed) {
        const bool moving = claim == Level::EdgeClaim::MovingFull;
        logger.error(name +
                         (moving ? "zu viele Kanten beweglicher W\xE4nde im Level: mit den "
                                 : "zu viele Kanten im Level: mit den ") +
                         std::to_string(edges) + " dieser Wand mehr als " +
                         std::to_string(moving ? limits.movingEdges : limits.levelEdges),
                     __FILE_NAME__, __LINE__);
        setError(TooManyEdges);
        return;
    }

    if (healthAttribute != 0) {
        setMaxHealth(static_cast<float>(healthAttribute));
        setHealth(static_cast<float>(healthAttribute));
        if (!headless) cracksTexture = getGameContext()->engine->getTextureManager().get("data\\cracks.png");
    }
    if (!dynamic) dropBody();

    for (const Vec2f& vertex : vertices)
        extendBoundingBox(vertex);
    // Without vertices the box would stay inside out.
    if (vertices.empty()) extendBoundingBox(Vec2f(0.0f, 0.0f));
    if (vertices.size() < 3)
        close = false;
    else
        orient();

    growBoundingBox(radius);
    addPolygon(vertices, close, radius, shift);
    if (dynamic) setMass(mass);

    if (!dynamic && !isDestructible() && !headless && hasEdges()) buildDisplayList();

    updateCollisionBits();
}

Obj_Wall::~Obj_Wall()
{
    if (displayList != 0) glDeleteLists(displayList, 1);
}

bool Obj_Wall::readVertices(const TiXmlElement& element)
{
    for (const TiXmlElement* child = element.FirstChildElement("Vertex"); child;
         child = child->NextSiblingElement("Vertex")) {
        Vec2f vertex(0.0f, 0.0f);
        if (!readNumber(*child, "x", ValueRanges::position, vertex.x()) ||
            !readNumber(*child, "y", ValueRanges::position, vertex.y()))
            return false;
        vertices.push_back(vertex);
    }
    return true;
}

// The winding is decided by the turns at the vertices: each left turn counts
// one up, every other (a right turn, or none where a vertex lies on a
// straight edge) one down, and a negative total reverses the outline.
void Obj_Wall::orient()
{
    const std::size_t n = vertices.size();
    long long turns = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2f& a = vertices[i];
        const Vec2f& b = vertices[(i + 1) % n];
        const Vec2f& c = vertices[(i + 2) % n];
        const double z = static_cast<double>(b.x() - a.x()) * (c.y() - b.y()) -
                         static_cast<double>(b.y() - a.y()) * (c.x() - b.x());
        turns += z > 0 ? 1 : -1;
    }
    if (turns < 0) std::reverse(vertices.begin(), vertices.end());
}

void Obj_Wall::updateCollisionBits()
{
    using namespace CollisionBits;
    const int view = isVisible() ? BlockView : None;
    if (dynamic)
        setCollisionBits(Object | view, blockLaser ? All : ~Laser);
    else
        setCollisionBits(Static | view, blockLaser ? ~Static : ~(Static | Laser));
    lastVisible = isVisible();
}

// The compiled list replays the texture bindings, so the first and last ones
// are forced into it whatever Video believes is bound. Compiling runs none of
// them, hence the final reset outside the list.
void Obj_Wall::buildDisplayList()
{
    if (!getLevel()->getCartoonRenderer()) return;
    displayList = glGenLists(1);
    if (displayList == 0) return;
    Video* video = getVideo();
    glNewList(displayList, GL_COMPILE);
    video->setTexture(BasicResourceHandle<Texture>(), true);
    draw(Vec4f(1, 1, 1, 1), false);
    video->setTexture(BasicResourceHandle<Texture>(), true);
    glEndList();
    video->setTexture(BasicResourceHandle<Texture>(), true);
}

void Obj_Wall::draw(const Vec4f& colour, bool withCracks)
{
    CartoonRenderer* renderer = getLevel()->getCartoonRenderer();
    glPushMatrix();
    setupGLMatrix();
    renderer->setStyle(style);
    renderer->seed(getId());
    glColor4fv(colour.data());
    if (fill) renderer->renderFill(false, BasicResourceHandle<Texture>(), vertices);
    // Without its texture the cracks would be an untextured fill over the
    // wall.
    if (withCracks && cracksTexture) renderer->renderFill(true, cracksTexture, vertices);
    renderer->renderLines(vertices, close, 1, colour);
    glPopMatrix();
}

void Obj_Wall::render(int pass)
{
    if (getLevel()->isHeadless() || !getLevel()->getCartoonRenderer() || !hasEdges()) return;
    if (displayList != 0) {
        if (pass != 0) return;
        glCallList(displayList);
        getVideo()->setTexture(BasicResourceHandle<Texture>(), true);
        return;
    }
    if (pass != (dynamic ? 5 : 0)) return;

    Vec4f colour = getLevel()->getRenderColor();
    if (fade != 1) colour.a() = std::min(1.0f, colour.a() * std::max(0.0f, fade));
    draw(colour, isDestructible());
}

void Obj_Wall::update()
{
    if (isVisible() != lastVisible) updateCollisionBits();

    // An indestructible wall ignores whatever its health says.
    if (!isDestructible() || getHealth() > 0) return;

    if (fade == 2) vaporize();
    fade -= 3 * getGameContext()->tickDuration;
    if (fade <= 0) kill();
}

void Obj_Wall::vaporize()
{
    Level* level = getLevel();
    // A headless level runs no particle ticks and plays nothing.
    if (level->isHeadless()) return;

    // One cloud more than a tick may make: a wall that wants more than it
    // gets then finds the level's bound, which says so.
    const std::vector<Vec2f> points = pickVaporizePoints(vertices, getBoundingBoxMin(), getBoundingBoxMax(),
                                                         getGameContext()->limits.emittersPerTick + 1);
    for (const Vec2f& point : points) {
        SimpleEmitter* emitter = level->createEmitter();
        if (!emitter) break;
        emitter->attachTo(this, false);
        emitter->setPosition(point);
        emitter->setRate(randFloat(30, 60));
        emitter->setStartDelay(randFloat(0, 0.5f));
        emitter->setTimeToLive(randFloat(0.25f, 0.75f));
        emitter->setVisibilityBehavior(false, 10);
        emitter->addParticleStyle(1);
        emitter->addParticleStyle(7);
        emitter->setParticleTimeToLive(0.5f, 0.25f);
        emitter->setParticlePositionRadius(2);
        emitter->setParticleSpeed(4, 2);
        emitter->setParticleStartColor(Vec4f(1, 1, 1, 0.6f), Vec4f(0.15f, 0.15f, 0.15f, 0.2f));
        emitter->setParticleEndColor(Vec4f(0, 0, 0, 0), Vec4f(0, 0, 0, 0));
        emitter->setParticleStartSize(1, 0.5f);
        emitter->setParticleEndSize(4, 2);
        emitter->setParticleGravity(0, 0.1f);
        emitter->setParticleAnimFrame(0, 10);
    }

    // Walls too small or thin for any smoke still make their sound, from
    // the middle of their box.
    Vec2f centre = (getBoundingBoxMin() + getBoundingBoxMax()) * 0.5f;
    if (!points.empty()) {
        Vec2f sum(0.0f, 0.0f);
        for (const Vec2f& point : points)
            sum += point;
        centre = sum / static_cast<float>(points.size());
    }

    BasicResourceHandle<Sound> sound = getGameContext()->engine->getSoundManager().get("data\\vaporize.ogg");
    if (!sound) return;
    // The sound stays loaded while it plays, after our handle is gone.
    level->addSound(sound);
    if (SoundInstance* instance = sound->createInstance(false)) {
        instance->attachTo(this, false);
        instance->setPosition(centre);
        instance->setVolume(randFloat(0.9f, 1));
        instance->setPitch(randFloat(0.75f, 1.25f));
        instance->play();
    }
}

float Obj_Wall::signedArea(const std::vector<Vec2f>& vertices)
{
    const std::size_t n = vertices.size();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2f& a = vertices[i];
        const Vec2f& b = vertices[(i + 1) % n];
        sum += static_cast<double>(a.x()) * b.y() - static_cast<double>(a.y()) * b.x();
    }
    return static_cast<float>(sum / 2);
}

bool Obj_Wall::isPointInPolygon(const std::vector<Vec2f>& vertices, const Vec2f& point)
{
    const std::size_t n = vertices.size();
    if (n < 3) return false;
    bool inside = false;
    // An edge counts when it spans the point's height, its lower end
    // included and its upper end not.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2f& a = vertices[i];
        const Vec2f& b = vertices[j];
        if ((a.y() > point.y()) == (b.y() > point.y())) continue;
        const float crossingX = a.x() + (b.x() - a.x()) * (point.y() - a.y()) / (b.y() - a.y());
        if (point.x() < crossingX) inside = !inside;
    }
    return inside;
}

std::vector<Vec2f> Obj_Wall::pickVaporizePoints(const std::vector<Vec2f>& vertices, const Vec2f& boxMin,
                                                const Vec2f& boxMax, unsigned most)
{
    const double area = signedArea(vertices);
    const std::size_t wanted = area >= most ? most : area >= 1 ? static_cast<std::size_t>(area) : 0;
    std::vector<Vec2f> points;
    points.reserve(wanted);
    for (std::size_t draws = wanted * vaporizeDrawsPerCloud; draws > 0 && points.size() < wanted; --draws) {
        const Vec2f point(randFloat(boxMin.x(), boxMax.x()), randFloat(boxMin.y(), boxMax.y()));
        if (isPointInPolygon(vertices, point)) points.push_back(point);
    }
    return points;
}
