#pragma once

#include "BasicResourceHandle.h"
#include "GameObject.h"
#include "Texture.h"
#include "Vec.h"

// A textured rectangle from the level file, for decoration: a texel
// rectangle of its image drawn at a size in world units, centred on the
// object. With "drawShadows" it is drawn with the level's objects and casts
// their drop shadow; otherwise it lies flat under them (pass 1).
//
// The element: attributes "drawShadows" (int), "size" (the width; the
// height follows the texel rectangle's aspect ratio), "sizeX" and "sizeY"
// (either side, overriding); a child <Image> whose text names the picture
// under "data\" (with "lookInLevelDir" under the level file's folder below
// "data\levels\"), with "u", "v", "sizeU" and "sizeV" for the texel
// rectangle (the whole picture by default). A picture name that leaves its
// folder is refused with an ERROR, and the image drawn untextured.
//
// An image without any width is refused; one whose aspect ratio is unknown
// (no texture and no texel size) is square unless "sizeY" gives its height.
class Obj_StaticImage : public GameObject
{
public:
    bool isScenery() const override { return true; }
    Obj_StaticImage(Level* level, const TiXmlElement* element);

    const char* getType() const override { return "StaticImage"; }
    void render(int pass) override;

    bool getDrawShadows() const { return drawShadows; }
    const BasicResourceHandle<Texture>& getImage() const { return image; }
    Vec2i getTexelOrigin() const { return Vec2i(u, v); }
    Vec2i getTexelSize() const { return Vec2i(sizeU, sizeV); }
    const Vec2f& getSize() const { return size; }

private:
    bool drawShadows = false;
    BasicResourceHandle<Texture> image;
    int u = 0, v = 0, sizeU = 0, sizeV = 0;
    Vec2f size{0.0f, 0.0f};
};
