#include "Obj_Wall.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AttributeReader.h"
#include "CartoonRenderer.h"
#include "CollisionBits.h"
#include "EmitterKinds.h"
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

const char* const invalidRadius = "ung\xFC"
                                  "ltiger Radius ";
const char* const invalidShift = "ung\xFC"
                                 "ltige Verschiebung ";
const char* const invalidMass = "ung\xFC"
                                "ltige Masse ";
const char* const outOfReach = "ein Eckpunkt liegt au\xDF"
                               "erhalb jeder Reichweite";

} // namespace

Obj_Wall::Obj_Wall(Level* level, const TiXmlElement* element) : GameObject(level, element, true)
{
    setMaterial("Metal");

    Logger& logger = *getGameContext()->logger;
    const bool headless = level->isHeadless();
    const std::string name = "Wand " + getId() + ": ";

    float mass = 10;
    bool massRead = true, radiusRead = true, shiftRead = true, verticesRead = true;
    // A number outside its range makes the wall refused below, since ODE
    // must never see it.
    const AttributeReader attributes(element, &logger, "Wand " + getId());
    auto acceptable = [&](const char* name, const ValueRanges::Range& range, float& value) {
        return attributes.numberOrRefusal(name, range, value) != ValueRanges::Attribute::Refused;
    };
    if (element) {
        attributes.flag("dynamic", dynamic);
        attributes.flag("blockLaser", blockLaser);
        attributes.flag("reflectLaser", reflectLaser);
        attributes.integer("health", ValueRanges::finite, healthAttribute);
        if (dynamic) massRead = acceptable("mass", ValueRanges::mass, mass);
        if (const char* text = element->Attribute("style")) style = text;
        attributes.flag("fill", fill);
        attributes.flag("close", close);
        radiusRead = acceptable("radius", dynamic ? ValueRanges::bodySize : ValueRanges::size, radius);
        shift = close ? -0.7f : 0.0f;
        shiftRead = acceptable("shift", ValueRanges::factor, shift);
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
        logger.error(name + invalidRadius + attributes.text("radius"), __FILE_NAME__, __LINE__);
        setError(BadRadius);
        return;
    }
    if (!shiftRead) {
        logger.error(name + invalidShift + attributes.text("shift"), __FILE_NAME__, __LINE__);
        setError(BadRadius);
        return;
    }
    if (!massRead || !(mass > 0)) {
        logger.error(name + invalidMass + attributes.text("mass"), __FILE_NAME__, __LINE__);
        setError(BadMass);
        return;
    }

    // Every vertex is kept, however close to the next: addCapsule leaves out
    // only the edges of no length, which have no direction.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (!ValueRanges::isFinite((vertices[(i + 1) % vertices.size()] - vertices[i]).length())) {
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
    const Level::EdgeClaim claim = level->claimWallEdges(edges, dynamic);
    if (claim == Level::EdgeClaim::WallFull) {
        logger.error(name + "zu viele Kanten: " + std::to_string(edges) +
                         ", h\xF6"
                         "chstens " +
                         std::to_string(limits.wallEdges),
                     __FILE_NAME__, __LINE__);
        setError(TooManyEdges);
        return;
    }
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

    if (!headless && hasEdges() && (fill || isDestructible())) makeFill(name);
    if (!dynamic && !isDestructible() && !headless && hasEdges()) {
        buildDisplayList();
        // The list holds the fill now.
        fillMesh = CartoonRenderer::FillMesh();
    }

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
        const AttributeReader attributes(child, getGameContext()->logger, "Wand " + getId());
        if (attributes.numberOrRefusal("x", ValueRanges::position, vertex.x()) ==
                ValueRanges::Attribute::Refused ||
            attributes.numberOrRefusal("y", ValueRanges::position, vertex.y()) ==
                ValueRanges::Attribute::Refused)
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

void Obj_Wall::makeFill(const std::string& name)
{
    CartoonRenderer* renderer = getLevel()->getCartoonRenderer();
    if (!renderer || renderer->tessellate(vertices, fillMesh)) return;
    getGameContext()->logger->warning(name + "der Umriss ist zu verschlungen, nur der Rand wird gezeichnet",
                                      __FILE_NAME__, __LINE__);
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
    if (fill) renderer->renderFill(false, BasicResourceHandle<Texture>(), fillMesh);
    // Without its texture the cracks would be an untextured fill over the
    // wall.
    if (withCracks && cracksTexture) renderer->renderFill(true, cracksTexture, fillMesh);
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

    // The smoke is one effect, made at once: bounded by the emitters the
    // level may hold, which says so when a wall wants more.
    const double area = signedArea(vertices);
    const std::size_t wanted = area >= 1 ? static_cast<std::size_t>(std::min(area, 1e9)) : 0;
    const std::size_t clouds = level->roomForEmitters(wanted);
    const std::vector<Vec2f> points = pickVaporizePoints(vertices, getBoundingBoxMin(), getBoundingBoxMax(),
                                                         static_cast<unsigned>(clouds));
    for (const Vec2f& point : points) {
        SimpleEmitter* emitter = level->createHeldEmitter();
        if (!emitter) break;
        emitter->attachTo(this, false);
        emitter->setPosition(point);
        emitter->setRate(randFloat(30, 60));
        emitter->setStartDelay(randFloat(0, 0.5f));
        emitter->setTimeToLive(randFloat(0.25f, 0.75f));
        emitter->setVisibilityBehavior(false, 10);
        emitter->setSettings(EmitterKinds::wallVapour());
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

namespace {

// Uniform points of a polygon by the even-odd rule, drawn without rejection:
// the polygon is cut into horizontal slabs at its vertices' heights; within
// a slab no vertex lies, so the inside is a row of trapezoids whose width
// changes linearly with the height. A point is a slab picked by its area, a
// height picked by the width there, and a place along the inside at that
// height.
class PolygonSampler
{
public:
    // False when the slabs would take more than `work` edge visits (an
    // outline of thousands of edges zigzagging over one another).
    bool build(const std::vector<Vec2f>& vertices, std::size_t work)
    {
        const std::size_t n = vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2f& a = vertices[i];
            const Vec2f& b = vertices[(i + 1) % n];
            if (a.y() == b.y()) continue;
            const bool up = a.y() < b.y();
            edges.push_back({up ? a.x() : b.x(), up ? a.y() : b.y(), up ? b.x() : a.x(), up ? b.y() : a.y()});
            heights.push_back(a.y());
        }
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });

        // The edges across each slab, slab after slab.
        std::vector<std::size_t> active;
        std::size_t next = 0;
        firsts.push_back(0);
        for (std::size_t k = 0; k + 1 < heights.size(); ++k) {
            const double bottom = heights[k];
            const double top = heights[k + 1];
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](std::size_t e) { return edges[e].y1 <= bottom; }),
                         active.end());
            while (next < edges.size() && edges[next].y0 <= bottom)
                active.push_back(next++);
            if (slabEdges.size() + active.size() > work) return false;
            slabEdges.insert(slabEdges.end(), active.begin(), active.end());
            firsts.push_back(slabEdges.size());

            // Edges keep their order across a slab unless they cross; their
            // order at its middle pairs them into trapezoids.
            const double middle = bottom + (top - bottom) / 2;
            std::vector<std::size_t>& order = sorted;
            order.assign(active.begin(), active.end());
            std::sort(order.begin(), order.end(),
                      [&](std::size_t p, std::size_t q) { return edges[p].at(middle) < edges[q].at(middle); });
            double lower = 0, upper = 0;
            for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
                lower += edges[order[i + 1]].at(bottom) - edges[order[i]].at(bottom);
                upper += edges[order[i + 1]].at(top) - edges[order[i]].at(top);
            }
            widths.push_back({std::max(0.0, lower), std::max(0.0, upper)});
            total += (widths.back().first + widths.back().second) / 2 * (top - bottom);
            areas.push_back(total);
        }
        return true;
    }

    bool empty() const { return !(total > 0); }

    Vec2f draw()
    {
        const double pick = randFloat(0, 1) * total;
        const std::size_t k = std::min<std::size_t>(
            areas.size() - 1, std::upper_bound(areas.begin(), areas.end(), pick) - areas.begin());
        const double bottom = heights[k];
        const double h = heights[k + 1] - bottom;

        // The width grows linearly across the slab: invert its integral.
        const double w0 = widths[k].first, w1 = widths[k].second;
        const double u = randFloat(0, 1);
        double t = u;
        if (std::abs(w1 - w0) > 1e-9 * (w0 + w1))
            t = (std::sqrt(std::max(0.0, w0 * w0 + (w1 * w1 - w0 * w0) * u)) - w0) / (w1 - w0);
        const double y = bottom + std::clamp(t, 0.0, 1.0) * h;

        xs.clear();
        for (std::size_t i = firsts[k]; i < firsts[k + 1]; ++i)
            xs.push_back(edges[slabEdges[i]].at(y));
        std::sort(xs.begin(), xs.end());
        double length = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            length += xs[i + 1] - xs[i];
        double along = randFloat(0, 1) * length;
        double x = xs.empty() ? 0 : xs[0];
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            const double span = xs[i + 1] - xs[i];
            x = xs[i] + std::min(along, span);
            if (along <= span) break;
            along -= span;
        }
        return Vec2f(static_cast<float>(x), static_cast<float>(y));
    }

private:
    struct Edge
    {
        double x0, y0, x1, y1; // lower end first
        double at(double y) const { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
    };

    std::vector<Edge> edges;
    std::vector<double> heights;
    // The edges across slab k are slabEdges[firsts[k]] to slabEdges[firsts[k + 1]].
    std::vector<std::size_t> slabEdges, firsts, sorted;
    std::vector<std::pair<double, double>> widths; // at the bottom and the top
    std::vector<double> areas;                     // of the slabs up to each
    std::vector<double> xs;
    double total = 0;
};

} // namespace

std::vector<Vec2f> Obj_Wall::pickVaporizePoints(const std::vector<Vec2f>& vertices, const Vec2f& boxMin,
                                                const Vec2f& boxMax, unsigned most)
{
    const double area = signedArea(vertices);
    const std::size_t wanted = area >= most ? most : area >= 1 ? static_cast<std::size_t>(area) : 0;
    std::vector<Vec2f> points;
    if (wanted == 0) return points;
    points.reserve(wanted);

    PolygonSampler inside;
    if (inside.build(vertices, vaporizeSlabWork)) {
        // An outline that winds round its inside twice has none by the
        // even-odd rule, and no smoke.
        if (inside.empty()) return points;
        for (std::size_t i = 0; i < wanted; ++i) {
            // A point that rounding puts on the outline is drawn again.
            Vec2f point = inside.draw();
            for (int again = 0; again < vaporizeDrawsPerCloud && !isPointInPolygon(vertices, point); ++again)
                point = inside.draw();
            if (isPointInPolygon(vertices, point)) points.push_back(point);
        }
        return points;
    }

    // An outline too tangled to cut into slabs: points of its box, a bounded
    // number of draws a cloud.
    for (std::size_t draws = wanted * vaporizeDrawsPerCloud; draws > 0 && points.size() < wanted; --draws) {
        const Vec2f point(randFloat(boxMin.x(), boxMax.x()), randFloat(boxMin.y(), boxMax.y()));
        if (isPointInPolygon(vertices, point)) points.push_back(point);
    }
    return points;
}
