#pragma once

#include <cstdint>
#include <string>

#include "Mat44.h"
#include "Resource.h"
#include "Vec.h"

class ParameterMap;
class ResourceManager;
class TextureManager;
class Video;
template <class T> class BasicResourceManager;
struct SDL_Surface;

// An OpenGL 2-D texture loaded from an image file (PNG, JPEG or TGA) or
// created empty. Whatever a file holds, a load fails with its error code
// rather than ending the game: JPEGs and PNGs are decoded under libjpeg's
// and libpng's own error handling (a PNG for its pixels alone, its text and
// other chunks skipped unread), SILLY is given only TGAs whose headers and
// pixel data agree, and no image of more pixels than its manager allows is
// decoded (TextureManager). An image larger than OpenGL takes is scaled down to fit.
// Its texture matrix turns texel coordinates into 0..1, so drawing calls
// give texture coordinates in texels.
// Textures are made only by their manager and drawn only through Video.
//
// Load options: "UseForBitmapFont" (bool, false): an image without alpha
// channel becomes white with its red channel as the opacity;
// "UseMIPMapping" (bool, the engine option "Video.UseMIPMapping").
class Texture : public Resource
{
public:
    const Vec2i& getSize() const { return size; }

private:
    friend class BasicResourceManager<Texture>;
    friend class TextureManager;
    friend class Video;

    Texture(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options);
    // An empty texture of the OpenGL pixel format, its contents undefined
    // until something is copied in.
    Texture(ResourceManager& manager, const Vec2i& size, int format);
    ~Texture() override;

    // Enables texturing, binds the texture and loads its matrix; the matrix
    // mode stays as it was.
    void activate();
    void prepareForBitmapFont();

    // Reads the scale (1/width, 1/height, 1) back from OpenGL's texture
    // matrix stack, as it is loaded again at every activation.
    void computeMatrix();

    std::uint32_t name = 0; // the OpenGL texture name; 0 = none
    // 32-bit RGBA in memory order; null for an empty texture.
    SDL_Surface* surface = nullptr;
    Vec2i size;
    Mat44f matrix;
};
