#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "CartoonRenderer.h"
#include "Damagable.h"
#include "GameObject.h"
#include "Vec.h"

class Level;
class Texture;
class TiXmlElement;

// The level's geometry: a polygon or open polyline of <Vertex> children,
// drawn in a cartoon style and made solid by a chain of capsules along its
// edges. Walls are static unless the level file makes them dynamic; they
// block laser beams unless told not to and may reflect them. A wall with a
// health attribute shows cracks, and once its health is gone it vaporizes in
// smoke, fades out and is killed.
//
//   <Object type="Wall" style="rock" health="3" radius="0.5">
//     <Vertex x="0" y="0"/> <Vertex x="10" y="0"/> <Vertex x="10" y="10"/>
//   </Object>
//
// A wall of fewer than two vertices has no edges: it draws nothing and
// collides with nothing, but is an object with a position all the same
// (scripts use such walls as markers). Vertices on one spot are kept; their
// edge of no length gets no capsule. A wall that cannot be built (see
// Error) logs one ERROR line and carries its error code; the level deletes it
// instead of adding it.
class Obj_Wall : public GameObject, public Damagable
{
public:
    enum Error
    {
        NoError = 0,
        BadVertex = 3, // a vertex coordinate is not a finite number
        BadRadius =
            4,       // radius negative or not finite (past the world's extent on a body), or shift not finite
        BadMass = 5, // a dynamic wall's mass not a positive finite number
        TooManyEdges = 6 // more edges than LevelLimits allows the wall or the level
    };

    // A vaporizing wall raises one smoke cloud per unit of area, at points
    // drawn inside its outline. The outline is cut into slabs at its
    // vertices' heights, at most this many edge visits; a tangled outline
    // past it draws points of its box instead, giving up on a cloud after
    // vaporizeDrawsPerCloud draws outside.
    static constexpr std::size_t vaporizeSlabWork = 1000000;
    static constexpr int vaporizeDrawsPerCloud = 16;

    Obj_Wall(Level* level, const TiXmlElement* element);
    ~Obj_Wall() override;

    const char* getType() const override { return "Wall"; }
    void update() override;
    void render(int pass) override;
    bool reflectsLaser() const override { return reflectLaser; }
    bool isScenery() const override { return getBody() == nullptr; }

    const std::vector<Vec2f>& getVertices() const { return vertices; }
    const std::string& getStyle() const { return style; }
    bool isFilled() const { return fill; }
    bool isClosed() const { return close; }
    float getRadius() const { return radius; }
    float getShift() const { return shift; }
    bool isDynamic() const { return dynamic; }
    bool blocksLaser() const { return blockLaser; }
    int getHealthAttribute() const { return healthAttribute; }
    bool isDestructible() const { return healthAttribute != 0; }
    float getFade() const { return fade; }
    bool hasDisplayList() const { return displayList != 0; }
    // Whether two of its vertices lie apart: a wall whose vertices all lie
    // on one spot draws and collides as little as one of a single vertex.
    bool hasEdges() const { return edged; }

    static float signedArea(const std::vector<Vec2f>& vertices);
    // Even-odd rule; false for fewer than 3 vertices.
    static bool isPointInPolygon(const std::vector<Vec2f>& vertices, const Vec2f& point);
    // Where the smoke of a vaporizing wall rises: uniform points of the
    // polygon by the even-odd rule, one per whole unit of area but at most
    // `most`. The box serves only an outline too tangled to cut into slabs.
    static std::vector<Vec2f> pickVaporizePoints(const std::vector<Vec2f>& vertices, const Vec2f& boxMin,
                                                 const Vec2f& boxMax, unsigned most);

private:
    bool readVertices(const TiXmlElement& element);
    void orient();
    void updateCollisionBits();
    void makeFill(const std::string& name);
    void buildDisplayList();
    void draw(const Vec4f& colour, bool withCracks);
    void vaporize();

    std::vector<Vec2f> vertices;
    bool edged = false;
    std::string style;
    bool fill = true;
    bool close = true;
    float radius = 0.5f;
    float shift = -0.7f;
    bool dynamic = false;
    bool blockLaser = true;
    bool reflectLaser = false;
    int healthAttribute = 0;
    BasicResourceHandle<Texture> cracksTexture;
    float fade = 2;
    unsigned int displayList = 0;
    // The fill in the wall's own frame, cut up once: a wall drawn every
    // frame (moving or destructible) never changes its shape. Empty for an
    // outline that crosses itself too often to be filled.
    CartoonRenderer::FillMesh fillMesh;
    bool lastVisible = true;
};
