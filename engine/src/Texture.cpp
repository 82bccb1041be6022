/*
 * Turns an image file into an OpenGL texture. The whole file is read into memory, its declared
 * size is checked against the per-image limit and the level's pixel budget before decoding, and
 * the RGBA pixels are copied into an SDL surface that lives as long as the texture. The image can
 * then be recoloured for a bitmap font and uploaded with or without mipmaps, halved if it is too
 * large. A texture matrix maps pixel coordinates into the unit square. A second constructor makes
 * an empty texture of a given size and format, and activate binds a texture together with its
 * matrix.
 */
#include "Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Engine.h"
#include "FileAccess.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "ResourceManager.h"
#include "TextureManager.h"
#include "image/ImageDecoder.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

namespace {

// R, G, B, A bytes in memory order, as the decoders deliver them and OpenGL
// reads them with GL_RGBA.
constexpr Uint32 redMask = 0x000000FF;
constexpr Uint32 greenMask = 0x0000FF00;
constexpr Uint32 blueMask = 0x00FF0000;
constexpr Uint32 alphaMask = 0xFF000000;

struct FileCloser
{
    // Lets the unique_ptr close the file on every early return.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

// The sides that OpenGL takes, for a texture made by another manager than
// the engine's (TextureManager::getMaxTextureSide).
unsigned maxTextureSide()
{
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    // If the query leaves the value at 0 or below, 2048 is assumed.
    return side > 0 ? static_cast<unsigned>(side) : 2048u;
}

} // namespace

Texture::Texture(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options)
    : Resource(manager, file, unique, options)
{
    Engine& engine = manager.getEngine();
    Logger& logger = engine.getLogger();
    // Every failure names the file as it was asked for, then the reason.
    const auto fail = [&](int code, const std::string& reason, unsigned int line) {
        setError(code);
        logger.error(file + ": " + reason, __FILE_NAME__, line);
    };
    const std::string unsupported = "Nicht unterst\xFC"
                                    "tztes Format";

    // A directory or a device is no image file; opening one must not hang
    // or read endlessly.
    FileStatus status;
    File input(openRegularFile(toNativePath(file), status));
    if (!input) {
        fail(1,
             "Konnte nicht ge\xF6"
             "ffnet werden",
             __LINE__);
        return;
    }

    long length = -1;
    // ftell gives the length once the stream stands at its end, and length stays -1 when seeking
    // fails.
    if (std::fseek(input.get(), 0, SEEK_END) == 0) length = std::ftell(input.get());
    std::unique_ptr<std::uint8_t[]> buffer;
    if (length >= 0 && std::fseek(input.get(), 0, SEEK_SET) == 0)
        buffer.reset(new (std::nothrow) std::uint8_t[std::max(length, 1L)]);
    const auto byteCount = static_cast<std::size_t>(std::max(length, 0L));
    if (!buffer || std::fread(buffer.get(), 1, byteCount, input.get()) < byteCount) {
        fail(2, "Konnte nicht gelesen werden", __LINE__);
        return;
    }
    // The file is closed as soon as its bytes are in memory.
    input.reset();

    // A manager of another type gets the default pixel limit and no level budget.
    TextureManager* textures = dynamic_cast<TextureManager*>(&manager);
    const std::uint64_t maxImagePixels =
        textures ? textures->getMaxImagePixels() : TextureManager::defaultMaxImagePixels;
    const std::string cannotLoad = "Bildinhalt konnte nicht geladen werden";

    // Judged from the header alone: a small file may declare more pixels
    // than there is memory for.
    std::uint32_t declaredWidth = 0, declaredHeight = 0;
    if (readImageSize(buffer.get(), byteCount, declaredWidth, declaredHeight) != 0) {
        fail(3, unsupported, __LINE__);
        return;
    }
    // A 64-bit product, so 65535x65535 (about 4.3 billion) cannot wrap around.
    const std::uint64_t declaredPixels = std::uint64_t(declaredWidth) * declaredHeight;
    const std::string declaredSize = std::to_string(declaredWidth) + "x" + std::to_string(declaredHeight);
    const std::string atMost = "h\xF6"
                               "chstens ";
    if (declaredPixels > maxImagePixels) {
        fail(4,
             cannotLoad + ": " + declaredSize + " Pixel, erlaubt sind " + atMost +
                 std::to_string(maxImagePixels),
             __LINE__);
        return;
    }
    if (textures && !textures->chargeLevelPixels(declaredPixels)) {
        fail(4,
             cannotLoad + ": " + declaredSize + " Pixel zu den " + std::to_string(textures->levelPixels) +
                 " des Levels, erlaubt sind zusammen " + atMost +
                 std::to_string(textures->getMaxLevelPixels()),
             __LINE__);
        return;
    }

    DecodedImage pixels;
    // The decoder gets the limit as well and checks the real size. Code 3 means an unsupported
    // format; any other code is a load failure, with the decoder's own explanation appended when
    // it gives one.
    if (const int code = decodeImage(buffer.get(), byteCount, maxImagePixels, pixels); code != 0) {
        if (code == 3)
            fail(3, unsupported, __LINE__);
        else
            fail(4, pixels.problem.empty() ? cannotLoad : cannotLoad + ": " + pixels.problem, __LINE__);
        return;
    }
    // The encoded bytes are released once they are decoded.
    buffer.reset();

    const int width = pixels.width;
    const int height = pixels.height;
    // size keeps the image's own size even when a smaller copy is uploaded, and computeMatrix
    // builds on it.
    size = Vec2i(width, height);
    const bool hasAlpha = pixels.hasAlpha;
    logger.finer(file + ": " + std::to_string(width) + "x" + std::to_string(height) + " (" + pixels.loader +
                     ")",
                 __FILE_NAME__, __LINE__);

    surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, redMask, greenMask, blueMask, alphaMask);
    if (!surface) {
        fail(5,
             "Erzeugen der SDL-Oberfl\xE4"
             "che fehlgeschlagen",
             __LINE__);
        return;
    }

    // Row by row: the surface's rows may be padded, the decoded ones are not.
    SDL_LockSurface(surface);
    // Decoded rows are packed tightly, with width * 4 bytes each (12 for a width of 3), while the
    // surface's pitch may be larger.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(static_cast<Uint8*>(surface->pixels) + row * surface->pitch,
                    pixels.rgba.data() + row * rowBytes, rowBytes);
    SDL_UnlockSurface(surface);
    // Assigning a fresh empty vector frees the decoded pixels, which clear alone would keep
    // allocated.
    pixels.rgba = std::vector<std::uint8_t>();

    // Only images without alpha are converted; an image with its own alpha keeps it.
    if (options.get<bool>("UseForBitmapFont", false) && !hasAlpha) prepareForBitmapFont();

    const bool defaultMipMapping = engine.getOptions().get<bool>("Video.UseMIPMapping", true);
    // The texture's own option wins over the engine's default, which is on unless set.
    const bool mipMapping = options.get<bool>("UseMIPMapping", defaultMipMapping);

    GLuint generated = 0;
    glGenTextures(1, &generated);
    name = generated;
    // OpenGL hands out 0 only when it could not make a name.
    if (name == 0) {
        fail(6, "OpenGL-Textur konnte nicht generiert werden: " + std::to_string(glGetError()), __LINE__);
        return;
    }

    // The texture binding and matrix mode are restored at the end, and each early return below
    // pops them as well.
    glPushAttrib(GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glBindTexture(GL_TEXTURE_2D, name);
    // The mipmapped minifying filter is chosen only when mipmaps are built.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipMapping ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The image keeps its own size, powers of two or not; GLU's builder
    // rescales the levels as it needs. One that OpenGL cannot take is halved
    // in both directions until it fits, as GLU's builder does: the texture
    // matrix still covers the whole image with its own texel coordinates.
    const unsigned maxSide = textures ? textures->getMaxTextureSide() : maxTextureSide();
    int uploadWidth = width, uploadHeight = height;
    // For example, 5000x1000 with a limit of 4096 becomes 2500x500; the max with 1 keeps each side
    // at one pixel or more.
    while (static_cast<unsigned>(uploadWidth) > maxSide || static_cast<unsigned>(uploadHeight) > maxSide) {
        uploadWidth = std::max(uploadWidth / 2, 1);
        uploadHeight = std::max(uploadHeight / 2, 1);
    }
    SDL_LockSurface(surface);
    // The row length in pixels is the pitch over 4 bytes, so padded surface rows are read
    // correctly, both by the scaler and by a direct upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surface->pitch / surface->format->BytesPerPixel);
    const void* upload = surface->pixels;
    std::unique_ptr<std::uint8_t[]> scaled;
    if (uploadWidth != width || uploadHeight != height) {
        scaled.reset(new (std::nothrow)
                         std::uint8_t[static_cast<std::size_t>(uploadWidth) * uploadHeight * 4]);
        // This starts as a failure so that a failed allocation falls through to the error branch.
        GLint scaledResult = GLU_OUT_OF_MEMORY;
        if (scaled) {
            // The scaled rows are written without padding.
            glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            scaledResult = gluScaleImage(GL_RGBA, width, height, GL_UNSIGNED_BYTE, surface->pixels,
                                         uploadWidth, uploadHeight, GL_UNSIGNED_BYTE, scaled.get());
            glPopClientAttrib();
        }
        // The scaled copy is packed tightly, so the surface's row length no longer applies.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        upload = scaled.get();
        // The surface lock and the attribute push are undone before returning.
        if (scaledResult != 0) {
            SDL_UnlockSurface(surface);
            glPopAttrib();
            fail(4, cannotLoad, __LINE__);
            return;
        }
    }
    if (mipMapping)
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, uploadWidth, uploadHeight, GL_RGBA, GL_UNSIGNED_BYTE, upload);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, uploadWidth, uploadHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     upload);
    // The row length is reset so later uploads elsewhere do not inherit it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_UnlockSurface(surface);
    scaled.reset();

    // Built from the image's own size, the matrix still maps the whole image onto a halved upload.
    computeMatrix();
    glPopAttrib();
}

// This texture has no file and no surface, and its contents stay undefined until something is
// drawn or copied into it; format serves as both the internal and the pixel format.
Texture::Texture(ResourceManager& manager, const Vec2i& size, int format)
    : Resource(manager, "", true, ParameterMap()), size(size)
{
    Logger& logger = manager.getEngine().getLogger();

    GLuint generated = 0;
    glGenTextures(1, &generated);
    name = generated;
    if (name == 0) {
        setError(1);
        logger.error(getFilename() +
                         ": OpenGL-Textur konnte nicht generiert werden: " + std::to_string(glGetError()),
                     __FILE_NAME__, __LINE__);
        return;
    }
    logger.finer(getFilename() + ": " + std::to_string(size.x()) + "x" + std::to_string(size.y()),
                 __FILE_NAME__, __LINE__);

    glPushAttrib(GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, format, size.x(), size.y(), 0, static_cast<GLenum>(format),
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    computeMatrix();
    glPopAttrib();
}

Texture::~Texture()
{
    // Only textures loaded from a file have a surface, and name is 0 when generation failed.
    if (surface) SDL_FreeSurface(surface);
    if (name != 0) {
        const GLuint texture = name;
        glDeleteTextures(1, &texture);
    }
}

void Texture::activate()
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    // The matrix lets drawing code give texture coordinates in pixels.
    glLoadMatrixf(matrix.data());
    glPopAttrib();
}

void Texture::prepareForBitmapFont()
{
    // Grey levels painted on black become the opacity of white text.
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        Uint8* pixel = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x, pixel += 4) {
            // The red channel becomes the opacity; a grey of (128,128,128,255) becomes white at
            // alpha 128.
            pixel[3] = pixel[0];
            pixel[0] = pixel[1] = pixel[2] = 255;
        }
    }
    SDL_UnlockSurface(surface);
}

// Called with GL_TRANSFORM_BIT pushed, so the matrix mode comes back.
void Texture::computeMatrix()
{
    glMatrixMode(GL_TEXTURE);
    // The push and pop leave the current texture matrix as it was; only the read-back result is
    // kept.
    glPushMatrix();
    glLoadIdentity();
    // For a side of 256, texel 128 maps to 0.5.
    glScalef(1.0f / static_cast<float>(size.x()), 1.0f / static_cast<float>(size.y()), 1);
    glGetFloatv(GL_TEXTURE_MATRIX, matrix.data());
    glPopMatrix();
}
