#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Base.h"
#include "BasicResourceHandle.h"
#include "Vec.h"

struct GameContext;
class GLUtesselator;
class Texture;

// Draws polygons in the game's cartoon look: a fill with a tiled texture
// turned at random, and outlines of textured strips whose texture rows change
// at random from segment to segment and cross-fade along each one. The named
// styles come from a style file:
//
//   <Styles>
//     <Style name="rock">
//       <Fill tiling="20">textures\fill_rock.png</Fill>
//       <Lines num="4" offset="0" tiling="21" width="1.5">textures\lines_rock.png</Lines>
//     </Style>
//   </Styles>
//
// Fill tiling: texels per world unit. Lines: num rows of 32 texels from row
// offset on; tiling: texels along a segment per world unit, or, negative, the
// whole texture width once per segment; width: the strip's width in world
// units. Texture files are found beside the style file.
//
// The random generator decides the texture turns and the rows; callers seed
// it before each shape, so that a shape looks the same in every frame.
class CartoonRenderer : public Base
{
public:
    // Error codes: 1 the style file cannot be read, 2 it has no <Styles>.
    CartoonRenderer(GameContext* context, const std::string& styleFile);
    ~CartoonRenderer() override;
    CartoonRenderer(const CartoonRenderer&) = delete;
    CartoonRenderer& operator=(const CartoonRenderer&) = delete;

    // 0 when the style exists and is now current; 1 when it does not, and
    // then no style is current.
    int setStyle(const std::string& name);

    void seed(unsigned int value);
    // Seeds with the 32-bit FNV-1 hash of the text.
    void seed(const std::string& text);
    // Middle-square step; the renderer draws values as state mod n.
    unsigned int nextRandom();

    // A fill cut into triangles once, for a shape drawn again and again:
    // in the shape's own frame, so that moving it does not make it anew.
    struct FillMesh
    {
        struct Run
        {
            unsigned int mode; // as glBegin takes it
            std::size_t first, count;
        };
        std::vector<Run> runs;
        std::vector<Vec2f> points;
    };

    // Fills a simple contour with the style's fill texture, or with texture
    // when override is set. 1 without a current style, else 0.
    int renderFill(bool override, BasicResourceHandle<Texture> texture, const std::vector<Vec2f>& polygon);
    // The same for a contour cut into triangles beforehand; draws the same
    // and takes the same random value.
    int renderFill(bool override, BasicResourceHandle<Texture> texture, const FillMesh& mesh);
    // Cuts the contour into triangles, unless that would take more work
    // than FillWork allows: then false, and the mesh stays empty (the
    // contour is too tangled to be filled at all).
    bool tessellate(const std::vector<Vec2f>& polygon, FillMesh& mesh);
    // How often the tessellator has run.
    std::size_t getTessellations() const { return tessellations; }

    // Outlines the points, back to the first one when close is set and there
    // are three or more. The strip is widthFactor times the style's width;
    // pointColours, when given, holds one colour per point. 1 without a
    // current style, 2 when it has no lines, 3 with fewer than two points,
    // else 0.
    int renderLines(const std::vector<Vec2f>& polygon, bool close, float widthFactor, const Vec4f& colour,
                    const std::vector<Vec4f>* pointColours = nullptr);

private:
    struct Style
    {
        std::string name;
        float fillTiling = 1;
        BasicResourceHandle<Texture> fillTexture;
        int linesNum = 0; // rows in the lines texture; 0 for a style without lines
        int linesOffset = 0;
        float linesTiling = 1;
        float linesWidth = 1;
        BasicResourceHandle<Texture> linesTexture;
    };

    // x, y, z as the tessellator takes and hands them back.
    using TessVertex = std::array<double, 3>;

    int loadStyles(const std::string& styleFile);
    BasicResourceHandle<Texture> loadTexture(const std::string& directory, const char* file);
    void renderSegment(const Vec2f& a, const Vec2f& b, const Vec4f& startColour, const Vec4f& endColour,
                       int rowA, int rowB, float widthFactor);

    static void tessBegin(unsigned int mode, void* renderer);
    static void tessVertex(void* vertex, void* renderer);
    static void tessCombine(double position[3], void* neighbours[4], float weights[4], void** result,
                            void* renderer);

    GameContext* context; // for the engine's video and textures
    std::map<std::string, Style> styles;
    const Style* currentStyle = nullptr;
    GLUtesselator* tessellator = nullptr;
    std::vector<TessVertex> tessVertices;
    std::deque<TessVertex> tessCombined; // stable addresses for the tessellator
    FillMesh* tessMesh = nullptr;        // the mesh being made
    FillMesh scratchMesh;                // for fills made and drawn at once
    std::size_t tessellations = 0;
    Vec2f lastEndPoint;
    Vec2f lastDirection{0.0f, 0.0f};
    Vec2f lastEndCorners[2];
    std::uint32_t generator = 0;
};
