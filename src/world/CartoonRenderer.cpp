/*
 * Draws cartoon-style outlines and textured fills with named styles read from an XML style file.
 * The constructor loads the styles and sets up a GLU tessellator whose callbacks write into the
 * mesh that tessellate points tessMesh at. renderFill draws such a mesh with the current style's
 * fill texture. renderLines draws each edge as a textured strip whose row is picked by a small
 * generator, and renderSegment remembers the last end point, direction and corners so that the
 * next segment can join them. setStyle must succeed before anything is drawn, and seed resets both
 * the generator and that joint memory.
 */
#include "CartoonRenderer.h"

#include <cfloat>
#include <cmath>

#include "Engine.h"
#include "FillWork.h"
#include "GameContext.h"
#include "Logger.h"
#include "Paths.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"
#include "XmlFile.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <tinyxml.h>

namespace {

// Each row of a lines texture is this many texels high.
constexpr int rowHeight = 32;
// Segments meeting at a bend gentler than this (the cosine of the angle
// between their directions) share their corners, leaving no gap or overlap.
constexpr float sharedJointCosine = 0.65f;

// Marks that no segment has been drawn since the last seed, so the next segment starts with its
// own corners.
const Vec2f noPoint(FLT_MAX, FLT_MAX);

Vec4f transparent(Vec4f colour)
{
    // Only alpha drops to zero, so a fading strip keeps its hue.
    colour.a() = 0;
    return colour;
}

void emit(const Vec2f& corner, float s, float t, const Vec4f& colour)
{
    // Colour and texture coordinate come before the vertex, which takes the current ones.
    glColor4fv(colour.data());
    glTexCoord2f(s, t);
    glVertex2fv(corner.data());
}

} // namespace

CartoonRenderer::CartoonRenderer(GameContext* context, const std::string& styleFile) : context(context)
{
    const int error = loadStyles(styleFile);
    if (error != 0) {
        // With the styles unloaded, the renderer returns before it creates the tessellator or
        // seeds.
        setError(error);
        return;
    }

    tessellator = gluNewTess();
    if (tessellator) {
        // The pieces are kept in a mesh and drawn from there, so that a
        // shape drawn every frame is cut up once.
        gluTessCallback(tessellator, GLU_TESS_BEGIN_DATA,
                        reinterpret_cast<_GLUfuncptr>(&CartoonRenderer::tessBegin));
        gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA,
                        reinterpret_cast<_GLUfuncptr>(&CartoonRenderer::tessVertex));
        // A contour that crosses itself needs new vertices where it does;
        // without them the tessellator would give up on the whole fill.
        gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA,
                        reinterpret_cast<_GLUfuncptr>(&CartoonRenderer::tessCombine));
    }
    // Seed 0 gives the state 4096, so the rows follow a defined order even without a later seed.
    seed(0u);
}

CartoonRenderer::~CartoonRenderer()
{
    if (tessellator) gluDeleteTess(tessellator);
}

int CartoonRenderer::loadStyles(const std::string& styleFile)
{
    Logger& logger = context->engine->getLogger();
    TiXmlDocument document;
    std::string reason;
    if (!loadXmlFile(document, toNativePath(styleFile), reason)) {
        logger.error("Datei " + styleFile + " konnte nicht geladen werden", __FILE_NAME__, __LINE__);
        logger.fine(styleFile + ": " + reason, __FILE_NAME__, __LINE__);
        // 1 for an unreadable file and 2 for a file without <Styles>; otherwise 0, even when no
        // style was made.
        return 1;
    }
    const TiXmlElement* root = document.FirstChildElement("Styles");
    if (!root) {
        logger.error(styleFile + ": <Styles>-Element fehlt", __FILE_NAME__, __LINE__);
        return 2;
    }

    const std::string directory = getPathDirectory(styleFile);
    int count = 0;
    for (const TiXmlElement* element = root->FirstChildElement("Style"); element;
         element = element->NextSiblingElement("Style")) {
        const char* name = element->Attribute("name");
        // A style without a name could never be selected, so it is skipped.
        if (!name) continue;

        Style style;
        style.name = name;
        if (const TiXmlElement* fill = element->FirstChildElement("Fill")) {
            double tiling = 1;
            fill->QueryDoubleAttribute("tiling", &tiling);
            style.fillTiling = static_cast<float>(tiling);
            style.fillTexture = loadTexture(directory, fill->GetText());
        }
        if (const TiXmlElement* lines = element->FirstChildElement("Lines")) {
            int num = 1;
            double tiling = 1;
            double width = 1;
            lines->QueryIntAttribute("num", &num);
            lines->QueryIntAttribute("offset", &style.linesOffset);
            lines->QueryDoubleAttribute("tiling", &tiling);
            lines->QueryDoubleAttribute("width", &width);
            // Rows are drawn as random mod num: a count below one means no lines.
            style.linesNum = num > 0 ? num : 0;
            style.linesTiling = static_cast<float>(tiling);
            style.linesWidth = static_cast<float>(width);
            style.linesTexture = loadTexture(directory, lines->GetText());
        }
        // A repeated name replaces the earlier style, yet both are counted.
        styles[style.name] = style;
        ++count;
    }

    if (count > 0)
        logger.finer("Es wurden " + std::to_string(count) + " Stile erzeugt", __FILE_NAME__, __LINE__);
    else
        logger.warning("Es wurden keine Stile erzeugt", __FILE_NAME__, __LINE__);
    return 0;
}

BasicResourceHandle<Texture> CartoonRenderer::loadTexture(const std::string& directory, const char* file)
{
    // A missing or empty file name gives an empty handle, so the style has no texture of that
    // kind.
    if (!file || !*file) return BasicResourceHandle<Texture>();
    // A style file in the working directory names its textures as they are,
    // not from the root of the file system.
    const std::string path = directory.empty() ? std::string(file) : directory + "\\" + file;
    return context->engine->getTextureManager().get(path, false, ParameterMap());
}

int CartoonRenderer::setStyle(const std::string& name)
{
    // Asking for the current style again keeps it. An unknown name clears it, and every draw call
    // then returns 1.
    if (currentStyle && currentStyle->name == name) return 0;
    const auto style = styles.find(name);
    if (style == styles.end()) {
        currentStyle = nullptr;
        return 1;
    }
    currentStyle = &style->second;
    return 0;
}

void CartoonRenderer::seed(unsigned int value)
{
    // States below 4096 quickly run into 0, where the middle square stays.
    generator = value % 61440 + 4096;
    lastEndPoint = noPoint;
}

void CartoonRenderer::seed(const std::string& text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash *= 16777619u;
        // Each byte is taken as signed and widened, so characters above 127 mix in sign-extended.
        hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    seed(static_cast<unsigned int>(hash));
}

unsigned int CartoonRenderer::nextRandom()
{
    // Squares the state and keeps its middle bits: 5000 gives 25000000 / 256 = 97656, and modulo
    // 65536 that is 32120.
    generator = (generator * generator / 256) % 65536;
    return generator;
}

int CartoonRenderer::renderFill(bool override, BasicResourceHandle<Texture> texture,
                                const std::vector<Vec2f>& polygon)
{
    if (!currentStyle) return 1;
    // The mesh is rebuilt on every call. A refused polygon leaves it empty, so nothing is drawn,
    // but the texture is still set and one random number is used.
    tessellate(polygon, scratchMesh);
    return renderFill(override, texture, scratchMesh);
}

int CartoonRenderer::renderFill(bool override, BasicResourceHandle<Texture> texture, const FillMesh& mesh)
{
    if (!currentStyle) return 1;
    context->engine->getVideo().setTexture(override ? texture : currentStyle->fillTexture);

    // Saving the transform bit restores the caller's matrix mode on pop.
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    // A random turn of 0 to 359 whole degrees makes neighbouring fills differ.
    glRotatef(static_cast<float>(nextRandom() % 360), 0, 0, 1);

    // The texture lies on the plane: its coordinates follow from the
    // position, for the tessellator's new vertices as for the outline's.
    const float tiling = currentStyle->fillTiling;
    for (const FillMesh::Run& run : mesh.runs) {
        glBegin(run.mode);
        for (std::size_t i = run.first; i < run.first + run.count; ++i) {
            const Vec2f& p = mesh.points[i];
            // With tiling 0.5 the point (4, 2) gets texture coordinates (2, 1).
            glTexCoord2f(p.x() * tiling, p.y() * tiling);
            glVertex2f(p.x(), p.y());
        }
        glEnd();
    }

    glPopMatrix();
    glPopAttrib();
    return 0;
}

bool CartoonRenderer::tessellate(const std::vector<Vec2f>& polygon, FillMesh& mesh)
{
    mesh.runs.clear();
    mesh.points.clear();
    // Fewer than three points or no tessellator leave an empty mesh and still return true; only a
    // polygon over FillWork's bound returns false.
    if (!tessellator || polygon.size() < 3) return true;
    if (!FillWork::measure(polygon).withinBound) return false;

    ++tessellations;
    tessVertices.clear();
    tessVertices.reserve(polygon.size()); // the tessellator keeps pointers into it
    tessCombined.clear();
    for (const Vec2f& p : polygon)
        tessVertices.push_back({p.x(), p.y(), 0.0});

    // The callbacks reach the mesh through this pointer, which is set only while the tessellator
    // runs.
    tessMesh = &mesh;
    gluTessBeginPolygon(tessellator, this);
    gluTessBeginContour(tessellator);
    for (TessVertex& vertex : tessVertices)
        gluTessVertex(tessellator, vertex.data(), vertex.data());
    gluTessEndContour(tessellator);
    gluTessEndPolygon(tessellator);
    tessMesh = nullptr;
    tessCombined.clear();
    return true;
}

void CartoonRenderer::tessBegin(unsigned int mode, void* renderer)
{
    FillMesh& mesh = *static_cast<CartoonRenderer*>(renderer)->tessMesh;
    // Opens a run at the current end of the points, and tessVertex counts its vertices into this
    // last run.
    mesh.runs.push_back({mode, mesh.points.size(), 0});
}

void CartoonRenderer::tessVertex(void* vertex, void* renderer)
{
    FillMesh& mesh = *static_cast<CartoonRenderer*>(renderer)->tessMesh;
    const double* v = static_cast<const double*>(vertex);
    mesh.points.emplace_back(static_cast<float>(v[0]), static_cast<float>(v[1]));
    ++mesh.runs.back().count;
}

void CartoonRenderer::tessCombine(double position[3], void* [4], float[4], void** result, void* renderer)
{
    auto& store = static_cast<CartoonRenderer*>(renderer)->tessCombined;
    // Kept until tessellate ends, because the tessellator hands this vertex back to tessVertex by
    // pointer.
    store.push_back({position[0], position[1], position[2]});
    *result = store.back().data();
}

int CartoonRenderer::renderLines(const std::vector<Vec2f>& polygon, bool close, float widthFactor,
                                 const Vec4f& colour, const std::vector<Vec4f>* pointColours)
{
    if (!currentStyle) return 1;
    const int num = currentStyle->linesNum;
    if (num == 0) return 2;
    const std::size_t n = polygon.size();
    // The return codes are 1 for no style, 2 for a style without line rows, and 3 for fewer than
    // two points.
    if (n < 2) return 3;

    // Per-point colours that do not cover every point are not used.
    if (pointColours && pointColours->size() < n) pointColours = nullptr;
    const auto colourOf = [&](std::size_t i) -> const Vec4f& {
        return pointColours ? (*pointColours)[i] : colour;
    };

    const unsigned int rows = static_cast<unsigned int>(num);
    const int offset = currentStyle->linesOffset;
    context->engine->getVideo().setTexture(currentStyle->linesTexture);
    glBegin(GL_QUADS);
    // Each segment fades from its row into the next one; with num 3 and offset 2, the rows lie
    // between 2 and 4.
    int row = static_cast<int>(nextRandom() % rows);
    int nextRow = static_cast<int>(nextRandom() % rows);
    const int firstRow = row;
    for (std::size_t i = 1; i < n; ++i) {
        renderSegment(polygon[i - 1], polygon[i], colourOf(i - 1), colourOf(i), offset + row,
                      offset + nextRow, widthFactor);
        row = nextRow;
        nextRow = static_cast<int>(nextRandom() % rows);
    }
    // The outline closes on the row it started with.
    if (close && n >= 3)
        renderSegment(polygon[n - 1], polygon[0], colourOf(n - 1), colourOf(0), offset + row,
                      offset + firstRow, widthFactor);
    glEnd();
    return 0;
}

void CartoonRenderer::renderSegment(const Vec2f& a, const Vec2f& b, const Vec4f& startColour,
                                    const Vec4f& endColour, int rowA, int rowB, float widthFactor)
{
    const float length = (b - a).length();
    // A repeated point has no direction to draw a strip across.
    if (!(length > 0)) return;
    const Vec2f u = (b - a) / length;
    // Half the strip's width, across the segment: linesWidth 4 and factor 1 give a length of 2, so
    // the strip is 4 wide.
    const Vec2f h = Vec2f(-u.y(), u.x()) * (currentStyle->linesWidth * 0.5f * widthFactor);

    float textureLength;
    // A negative tiling lays the texture's width in texels along every segment, whatever its
    // length; without a texture that width is 0.
    if (currentStyle->linesTiling < 0) {
        const Texture* texture = currentStyle->linesTexture.get();
        textureLength = texture ? static_cast<float>(texture->getSize().x()) : 0.0f;
    } else {
        // Whole tiles; a wall can be far longer than an int counts.
        textureLength = std::trunc(currentStyle->linesTiling * length);
    }

    Vec2f startPlus = a + h;
    Vec2f startMinus = a - h;
    // Joins only when this segment starts exactly where the last one ended and bends by less than
    // the limit. The memory outlives renderLines, and only seed clears it.
    if (lastEndPoint[0] == a[0] && lastEndPoint[1] == a[1] && lastDirection.dot(u) > sharedJointCosine) {
        startPlus = lastEndCorners[0];
        startMinus = lastEndCorners[1];
    }
    const Vec2f endPlus = b + h;
    const Vec2f endMinus = b - h;

    const auto strip = [&](int row, float startS, float endS, const Vec4f& startTint, const Vec4f& endTint) {
        // Row 3, for example, takes t from 96 to 128.
        const float top = static_cast<float>(rowHeight * row);
        const float bottom = top + rowHeight;
        emit(startPlus, startS, bottom, startTint);
        emit(startMinus, startS, top, startTint);
        emit(endMinus, endS, top, endTint);
        emit(endPlus, endS, bottom, endTint);
    };
    if (rowA == rowB) {
        strip(rowA, 0, textureLength, startColour, endColour);
    } else {
        // Row A fades out along the segment while row B, running the other
        // way, fades in.
        strip(rowA, 0, textureLength, startColour, transparent(endColour));
        strip(rowB, textureLength, 0, transparent(startColour), endColour);
    }

    // Kept so that the next segment can check the joint.
    lastEndPoint = b;
    lastDirection = u;
    lastEndCorners[0] = endPlus;
    lastEndCorners[1] = endMinus;
}
