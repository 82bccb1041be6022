#pragma once

#include "BasicResourceHandle.h"
#include "Component.h"
#include "Mat33.h"
#include "Mat44.h"
#include "Vec.h"

class Engine;
class Texture;
struct SDL_Surface;

// The engine component "Video": the OpenGL window and the 2-D drawing
// services every screen uses. World coordinates run x to the right and y
// downwards; at start-up one world unit is one pixel and the origin is the
// centre of the window. Texture coordinates are given in texels: binding a
// texture through setTexture loads its matrix, which scales them to 0..1.
class Video : public Component
{
public:
    const Vec2i& getResolution() const { return resolution; }

    // Seconds between the last two frame ends on the engine clock; 0 until
    // two frames have ended.
    float getLastFrameDuration() const { return lastFrameDuration; }

    // An orthographic projection that shows the world point a at the top left
    // of the window and b at the bottom right. The view lines follow at the
    // next setupCamera.
    void setupProjection(const Vec2f& a, const Vec2f& b);

    // Clears the colour buffer to (r, g, b, 0).
    void clear(const Vec3f& colour);

    // Blending with the OpenGL factors (src, dst). The usual alpha presets,
    // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) and the additive
    // (GL_SRC_ALPHA, GL_ONE), also discard fully transparent fragments.
    void setupAlphaBlending(bool on, unsigned int src, unsigned int dst);

    // Looks at position, turned by angle (radians) and magnified by zoom,
    // which must not be 0; the view lines follow.
    void setupCamera(const Vec2f& position, float angle, float zoom);
    void resetCamera();
    void getCamera(Vec2f* position, float* angle, float* zoom) const;
    const Mat44f& getCameraMatrix() const { return cameraMatrix; }

    // Takes the current modelview matrix as the camera and recomputes the
    // view lines from it and the projection.
    void updateViewFrustum();

    // Conservative tests against the four view lines: an object near a corner
    // of the view may be reported visible. The forms with a transform move
    // the centre, or the rectangle's corners, first.
    bool isCircleVisible(const Vec2f& centre, float radius) const;
    bool isCircleVisible(const Vec2f& centre, float radius, const Mat33f& transform) const;
    bool isRectVisible(const Vec2f& min, const Vec2f& max) const;
    bool isRectVisible(const Vec2f& min, const Vec2f& max, const Mat33f& transform) const;

    // One textured quad of size world units centred on the current modelview
    // origin, showing the texel rectangle at texPos of texSize. The current
    // colour applies; callers translate and rotate before.
    void drawSprite(const Vec2i& texPos, const Vec2i& texSize, const Vec2f& size);

    // One quad in colour over the whole viewport, texFrom at its top left and
    // texTo at its bottom right.
    void drawFullScreenQuad(const Vec4f& colour, const Vec2i& texFrom, const Vec2i& texTo);

    // Binds the texture and loads its matrix; an empty handle switches
    // texturing off. The cache knows only the bindings made here: after
    // anything else has bound a texture or disabled texturing, pass force.
    void setTexture(BasicResourceHandle<Texture> texture, bool force = false);
    BasicResourceHandle<Texture> getTexture() const { return currentTexture; }

    // Motion blurring draws the previous frame over the current one with the
    // opacity factor ^ frame duration, then keeps a copy of the result. The
    // factor is kept within [0, 1): 1 or more would freeze the picture.
    void setupMotionBlurring(bool on, float factor);
    // At most once per frame; the frame end does it when the game has not.
    // Blending and the alpha test stay enabled afterwards.
    void doMotionBlurring();

private:
    friend class Engine;

    explicit Video(Engine& engine);
    ~Video() override;

    void onFrameBegin();
    void onFrameEnd();
    void onEngineShutDown();

    SDL_Surface* surface = nullptr;
    Vec2i resolution;
    float lastFrameTime = 0;
    float lastFrameDuration = 0;
    BasicResourceHandle<Texture> currentTexture;
    Mat44f projection;
    Vec2f cameraPosition;
    float cameraAngle;
    float cameraZoom;
    Mat44f cameraMatrix;
    // Each (a, b, c) of the line a x + b y + c = 0 in world coordinates, with
    // a^2 + b^2 = 1 and the visible side positive.
    Vec3f viewLines[4];
    bool motionBlurring = false;
    float blurFactor = 0;
    bool blurredThisFrame = false;
    bool blurCopyValid = false;
    BasicResourceHandle<Texture> blurTexture;
};
