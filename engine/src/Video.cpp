#include "Video.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Arithmetic.h"
#include "Engine.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Texture.h"
#include "TextureManager.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <SILLY/SILLY.h>

namespace {

// The camera's look-at puts the world plane z = 0 one unit in front of the
// eye, and a full-screen quad leaves z at 0 in front of an identity camera:
// both must lie strictly between the planes, never on one of them.
constexpr double nearPlane = -10;
constexpr double farPlane = 10;

// Opacities below this would not change a single 8-bit colour value.
constexpr float minBlurAlpha = 1.0f / 255;

// The largest window the display can show: the largest full-screen mode, or
// for a window the desktop. (0, 0) when the display does not tell, as a
// driver without a screen does not; SDL then judges the mode alone.
Vec2i largestShownSize(bool windowed)
{
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    const Vec2i desktop = info ? Vec2i(info->current_w, info->current_h) : Vec2i(0, 0);
    if (windowed) return desktop;
    SDL_Rect** modes = SDL_ListModes(nullptr, SDL_OPENGL | SDL_FULLSCREEN);
    if (modes == reinterpret_cast<SDL_Rect**>(-1)) return desktop; // any size
    Vec2i largest(0, 0);
    for (int i = 0; modes && modes[i]; ++i) {
        largest.x() = std::max(largest.x(), static_cast<int>(modes[i]->w));
        largest.y() = std::max(largest.y(), static_cast<int>(modes[i]->h));
    }
    return largest;
}

} // namespace

Video::Video(Engine& engine) : Component(engine, "Video")
{
    Logger& logger = engine.getLogger();

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(1);
        logger.error(std::string("Initialisieren des Video-Subsystems fehlgeschlagen: ") + SDL_GetError(),
                     __FILE_NAME__, __LINE__);
        return;
    }

    const ParameterMap& options = engine.getOptions();
    const auto width = options.get<unsigned int>("Video.Width", 1024);
    const auto height = options.get<unsigned int>("Video.Height", 768);
    const bool windowed = options.get<bool>("Video.Windowed", false);
    const auto title = options.get<std::string>("Video.WindowTitle", "SDL Window");
    const bool vsync = options.get<bool>("Video.VSync", true);
    resolution = Vec2i(static_cast<int>(width), static_cast<int>(height));

    SDL_WM_SetCaption(title.c_str(), nullptr);
    SDL_ShowCursor(SDL_DISABLE);

    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, vsync ? 1 : 0);

    // SDL opens a window far larger than any screen (16383 pixels square),
    // whose buffers alone take gigabytes and whose first frame never comes:
    // refused as a mode that cannot be opened. A window may stand partly off
    // the screen, as a laptop shows one set up for a larger monitor: twice
    // the display each way keeps its buffers to a few screens' worth.
    const Vec2i shown = largestShownSize(windowed);
    const unsigned reach = windowed ? 2 : 1;
    if (shown.x() > 0 && shown.y() > 0 &&
        (width > reach * shown.x() || height > reach * shown.y())) {
        setError(2);
        logger.error("Setzen des Video-Modus fehlgeschlagen: " + std::to_string(width) + "x" +
                         std::to_string(height) +
                         " ist gr\xF6\xDF"
                         "er als die Anzeige (" +
                         std::to_string(shown.x()) + "x" + std::to_string(shown.y()) + ")",
                     __FILE_NAME__, __LINE__);
        return;
    }

    surface =
        SDL_SetVideoMode(resolution.x(), resolution.y(), 32, SDL_OPENGL | (windowed ? 0 : SDL_FULLSCREEN));
    if (!surface) {
        setError(2);
        logger.error(std::string("Setzen des Video-Modus fehlgeschlagen: ") + SDL_GetError(), __FILE_NAME__,
                     __LINE__);
        return;
    }

    if (!SILLY::SILLYInit()) {
        setError(3);
        logger.error("Initialisierung von SILLY fehlgeschlagen", __FILE_NAME__, __LINE__);
        return;
    }

    glShadeModel(GL_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    // Integer halves, so an odd width puts the extra pixel on neither side
    // and the centre stays on the origin.
    const Vec2i half = resolution / 2;
    setupProjection(Vec2f(-half), Vec2f(half));

    glMatrixMode(GL_MODELVIEW);
    resetCamera();
    setupMotionBlurring(false, 0.05f);

    connectEngineSignal(engine.frameBegin, &Video::onFrameBegin);
    connectEngineSignal(engine.frameEnd, &Video::onFrameEnd);
    connectEngineSignal(engine.engineShutDown, &Video::onEngineShutDown);
    logger.fine("Video-Komponente initialisiert", __FILE_NAME__, __LINE__);
}

Video::~Video()
{
    // SILLY counts its users; only a construction that got past its
    // initialisation may give one back.
    if (getError() == 0) SILLY::SILLYCleanup();
    getEngine().getLogger().fine("Video-Komponente heruntergefahren", __FILE_NAME__, __LINE__);
    currentTexture.reset();
    blurTexture.reset();
}

void Video::setupProjection(const Vec2f& a, const Vec2f& b)
{
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(a.x(), b.x(), b.y(), a.y(), nearPlane, farPlane);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
    glPopAttrib();
}

void Video::clear(const Vec3f& colour)
{
    glClearColor(colour.r(), colour.g(), colour.b(), 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Video::setupAlphaBlending(bool on, unsigned int src, unsigned int dst)
{
    if (!on) {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
    // Where the source alpha weighs the colour, a fragment of alpha 0 adds
    // nothing; dropping it early also keeps it out of the depth and stencil.
    if (src == GL_SRC_ALPHA && (dst == GL_ONE || dst == GL_ONE_MINUS_SRC_ALPHA)) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
}

void Video::setupCamera(const Vec2f& position, float angle, float zoom)
{
    cameraPosition = position;
    cameraAngle = angle;
    cameraZoom = zoom;

    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(zoom, zoom, 1);
    gluLookAt(position.x(), position.y(), 1, position.x(), position.y(), 0, -std::sin(angle), std::cos(angle),
              0);
    glPopAttrib();

    updateViewFrustum();
}

void Video::resetCamera()
{
    setupCamera(Vec2f(0, 0), 0, 1);
}

void Video::getCamera(Vec2f* position, float* angle, float* zoom) const
{
    if (position) *position = cameraPosition;
    if (angle) *angle = cameraAngle;
    if (zoom) *zoom = cameraZoom;
}

void Video::updateViewFrustum()
{
    glGetFloatv(GL_MODELVIEW_MATRIX, cameraMatrix.data());

    // Both arrays are in OpenGL's column order, so their row-major product
    // in this order is the clip matrix K = projection * modelview, again in
    // column order: c[4j + i] = K(i, j). Each line is a clip plane
    // w +- x >= 0 or w +- y >= 0 taken back to the world plane z = 0.
    const Mat44f c = cameraMatrix * projection;
    viewLines[0] = Vec3f(c[0] + c[3], c[4] + c[7], c[12] + c[15]); // left
    viewLines[1] = Vec3f(c[3] - c[0], c[7] - c[4], c[15] - c[12]); // right
    viewLines[2] = Vec3f(c[3] - c[1], c[7] - c[5], c[15] - c[13]); // top of the window
    viewLines[3] = Vec3f(c[3] + c[1], c[7] + c[5], c[15] + c[13]); // bottom
    for (Vec3f& line : viewLines)
        line = line / Vec2f(line.x(), line.y()).length();
}

// The comparisons are written so that a NaN passes: an object whose position
// went bad is drawn rather than silently lost.
bool Video::isCircleVisible(const Vec2f& centre, float radius) const
{
    for (const Vec3f& line : viewLines)
        if (line.x() * centre.x() + line.y() * centre.y() + line.z() < -radius) return false;
    return true;
}

bool Video::isCircleVisible(const Vec2f& centre, float radius, const Mat33f& transform) const
{
    return isCircleVisible(transform * centre, radius);
}

bool Video::isRectVisible(const Vec2f& min, const Vec2f& max) const
{
    for (const Vec3f& line : viewLines) {
        // The corner farthest on the visible side decides.
        const float x = line.x() > 0 ? max.x() : min.x();
        const float y = line.y() > 0 ? max.y() : min.y();
        if (line.x() * x + line.y() * y + line.z() < 0) return false;
    }
    return true;
}

bool Video::isRectVisible(const Vec2f& min, const Vec2f& max, const Mat33f& transform) const
{
    const Vec2f corners[4] = {transform * min, transform * Vec2f(max.x(), min.y()), transform * max,
                              transform * Vec2f(min.x(), max.y())};
    Vec2f boundsMin = corners[0];
    Vec2f boundsMax = corners[0];
    for (const Vec2f& corner : corners) {
        boundsMin = Vec2f(std::fmin(boundsMin.x(), corner.x()), std::fmin(boundsMin.y(), corner.y()));
        boundsMax = Vec2f(std::fmax(boundsMax.x(), corner.x()), std::fmax(boundsMax.y(), corner.y()));
    }
    return isRectVisible(boundsMin, boundsMax);
}

void Video::drawSprite(const Vec2i& texPos, const Vec2i& texSize, const Vec2f& size)
{
    const float hx = 0.5f * size.x();
    const float hy = 0.5f * size.y();
    const Vec2i texEnd = texPos + texSize;
    glBegin(GL_QUADS);
    glTexCoord2i(texPos.x(), texPos.y());
    glVertex2f(-hx, -hy);
    glTexCoord2i(texEnd.x(), texPos.y());
    glVertex2f(hx, -hy);
    glTexCoord2i(texEnd.x(), texEnd.y());
    glVertex2f(hx, hy);
    glTexCoord2i(texPos.x(), texEnd.y());
    glVertex2f(-hx, hy);
    glEnd();
}

void Video::drawFullScreenQuad(const Vec4f& colour, const Vec2i& texFrom, const Vec2i& texTo)
{
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor4fv(colour.data());
    glBegin(GL_QUADS);
    glTexCoord2i(texFrom.x(), texFrom.y());
    glVertex2f(-1, 1);
    glTexCoord2i(texTo.x(), texFrom.y());
    glVertex2f(1, 1);
    glTexCoord2i(texTo.x(), texTo.y());
    glVertex2f(1, -1);
    glTexCoord2i(texFrom.x(), texTo.y());
    glVertex2f(-1, -1);
    glEnd();

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

void Video::setTexture(BasicResourceHandle<Texture> texture, bool force)
{
    if (!force && texture == currentTexture) return;
    currentTexture = texture;
    if (currentTexture) {
        currentTexture->activate();
        return;
    }
    glDisable(GL_TEXTURE_2D);
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glPopAttrib();
}

void Video::setupMotionBlurring(bool on, float factor)
{
    motionBlurring = on;
    // A factor of 1 or more would draw the old frame fully over the new one
    // and never take a new copy: the picture would freeze. NaN counts as 0.
    blurFactor = factor > 0 ? std::fmin(factor, std::nextafter(1.0f, 0.0f)) : 0;

    if (on && !blurTexture) {
        const Vec2i size(static_cast<int>(nextPow2(static_cast<unsigned int>(surface->w))),
                         static_cast<int>(nextPow2(static_cast<unsigned int>(surface->h))));
        blurTexture = getEngine().getTextureManager().createTexture(size, GL_RGB);
    }
}

void Video::doMotionBlurring()
{
    // Without its texture (it could not be created) there is nothing to copy
    // into; drawing would veil the frame in white.
    if (!motionBlurring || blurredThisFrame || !(blurFactor > 0) || !blurTexture) return;

    const float alpha = std::pow(blurFactor, lastFrameDuration);
    if (alpha < minBlurAlpha) return;

    const BasicResourceHandle<Texture> previous = currentTexture;
    setTexture(blurTexture);

    if (blurCopyValid) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
        // The copy's rows run bottom-up.
        drawFullScreenQuad(Vec4f(1.0f, 1.0f, 1.0f, alpha), Vec2i(0, resolution.y()),
                           Vec2i(resolution.x(), 0));
    }

    // An opacity of 1 (no time passed, as at the first frames) takes no copy;
    // the copy is valid only once it holds a frame, so a texture that never
    // received one is never drawn.
    if (alpha < 1) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, resolution.x(), resolution.y());
        blurCopyValid = true;
    }

    setTexture(previous);
    blurredThisFrame = true;
}

void Video::onFrameBegin()
{
    blurredThisFrame = false;
}

void Video::onFrameEnd()
{
    const float now = getEngine().getTimeInSeconds();
    lastFrameDuration = lastFrameTime == 0 ? 0 : now - lastFrameTime;
    lastFrameTime = now;

    doMotionBlurring();
    // A frame that was not blurred breaks the chain: the next blur must not
    // draw a picture that is more than one frame old.
    if (!blurredThisFrame) blurCopyValid = false;

    SDL_GL_SwapBuffers();

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        getEngine().getLogger().error("OpenGL-Fehler aufgetreten: " + std::to_string(error), __FILE_NAME__,
                                      __LINE__);
}

// The texture manager goes before Video; by then no handle of ours may hold
// one of its textures.
void Video::onEngineShutDown()
{
    currentTexture.reset();
    blurTexture.reset();
}
