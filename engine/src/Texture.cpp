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
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

// The sides that OpenGL takes; a larger image is refused before it is
// decoded, however little its file holds.
unsigned maxTextureSide()
{
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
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
    if (std::fseek(input.get(), 0, SEEK_END) == 0) length = std::ftell(input.get());
    std::unique_ptr<std::uint8_t[]> buffer;
    if (length >= 0 && std::fseek(input.get(), 0, SEEK_SET) == 0)
        buffer.reset(new (std::nothrow) std::uint8_t[std::max(length, 1L)]);
    const auto byteCount = static_cast<std::size_t>(std::max(length, 0L));
    if (!buffer || std::fread(buffer.get(), 1, byteCount, input.get()) < byteCount) {
        fail(2, "Konnte nicht gelesen werden", __LINE__);
        return;
    }
    input.reset();

    DecodedImage pixels;
    if (const int code = decodeImage(buffer.get(), byteCount, maxTextureSide(), pixels); code != 0) {
        if (code == 3)
            fail(3, unsupported, __LINE__);
        else
            fail(4, "Bildinhalt konnte nicht geladen werden", __LINE__);
        return;
    }
    buffer.reset();

    const int width = pixels.width;
    const int height = pixels.height;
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
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(static_cast<Uint8*>(surface->pixels) + row * surface->pitch,
                    pixels.rgba.data() + row * rowBytes, rowBytes);
    SDL_UnlockSurface(surface);
    pixels.rgba = std::vector<std::uint8_t>();

    if (options.get<bool>("UseForBitmapFont", false) && !hasAlpha) prepareForBitmapFont();

    const bool defaultMipMapping = engine.getOptions().get<bool>("Video.UseMIPMapping", true);
    const bool mipMapping = options.get<bool>("UseMIPMapping", defaultMipMapping);

    GLuint generated = 0;
    glGenTextures(1, &generated);
    name = generated;
    if (name == 0) {
        fail(6, "OpenGL-Textur konnte nicht generiert werden: " + std::to_string(glGetError()), __LINE__);
        return;
    }

    glPushAttrib(GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipMapping ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The image keeps its own size, powers of two or not; GLU's builder
    // rescales the levels as it needs.
    SDL_LockSurface(surface);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surface->pitch / surface->format->BytesPerPixel);
    if (mipMapping)
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SDL_UnlockSurface(surface);

    computeMatrix();
    glPopAttrib();
}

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
    glPushMatrix();
    glLoadIdentity();
    glScalef(1.0f / static_cast<float>(size.x()), 1.0f / static_cast<float>(size.y()), 1);
    glGetFloatv(GL_TEXTURE_MATRIX, matrix.data());
    glPopMatrix();
}
