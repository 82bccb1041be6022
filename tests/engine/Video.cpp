// The video component drawn for real: a window under Xvfb, Mesa rendering,
// and the back buffer read before the swap.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Clock.h"
#include "Engine.h"
#include "GameState.h"
#include "Mat33.h"
#include "RenderTest.h"
#include "TestSupport.h"
#include "TextureManager.h"
#include "Video.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using test::pixelIs;

const Vec3i black(0, 0, 0);
const Vec3i white(255, 255, 255);
const Vec3i red(255, 0, 0);
const Vec3i green(0, 255, 0);
const Vec3i blue(0, 0, 255);

Vec3f toFloat(const Vec3i& colour)
{
    return Vec3f(colour) / 255.0f;
}

// Draws an untextured white sprite of size centred on the world point.
void drawWhiteSprite(Video& video, const Vec2f& centre, const Vec2f& size)
{
    video.setTexture(BasicResourceHandle<Texture>(), true);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(centre.x(), centre.y(), 0);
    video.drawSprite(Vec2i(0, 0), Vec2i(1, 1), size);
    glPopMatrix();
}

// The screen rectangle [x0, x1) x [y0, y1) must be white inside and black
// just outside each of its corners.
void expectWhiteRect(const test::Frame& frame, int x0, int y0, int x1, int y1)
{
    EXPECT_TRUE(pixelIs(frame, x0, y0, white));
    EXPECT_TRUE(pixelIs(frame, x1 - 1, y0, white));
    EXPECT_TRUE(pixelIs(frame, x1 - 1, y1 - 1, white));
    EXPECT_TRUE(pixelIs(frame, x0, y1 - 1, white));
    EXPECT_TRUE(pixelIs(frame, x0 - 1, y0, black));
    EXPECT_TRUE(pixelIs(frame, x0, y0 - 1, black));
    EXPECT_TRUE(pixelIs(frame, x1, y1 - 1, black));
    EXPECT_TRUE(pixelIs(frame, x1 - 1, y1, black));
}

class VideoTest : public test::RenderTest
{
};

TEST_F(VideoTest, OpensTheWindowItWasAskedFor)
{
    ParameterMap options = test::renderOptions(200, 150);
    options.set("Video.WindowTitle", "Brimwick");
    ASSERT_NO_FATAL_FAILURE(reopen(options));

    EXPECT_EQ(video().getResolution(), Vec2i(200, 150));
    EXPECT_EQ(engine->getComponentByName("Video"), &video());
    const SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 200);
    EXPECT_EQ(screen->h, 150);
    EXPECT_FALSE(screen->flags & SDL_FULLSCREEN);
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    EXPECT_STREQ(title, "Brimwick");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_FLOAT_EQ(video().getLastFrameDuration(), 0);
}

TEST_F(VideoTest, ASpriteLandsCentredOnTheModelviewOriginWithYDown)
{
    // 320 x 240: the world origin is the pixel corner (160, 120).
    video().clear(Vec3f(0, 0, 0));
    drawWhiteSprite(video(), Vec2f(20, 30), Vec2f(100, 60));
    expectWhiteRect(grab(), 130, 120, 230, 180);
}

TEST_F(VideoTest, AnOddWidthKeepsTheOriginOnAPixelCorner)
{
    ASSERT_NO_FATAL_FAILURE(reopen(test::renderOptions(321, 241)));

    // Halves rounding toward zero: x spans -160..160 over 321 pixels.
    video().clear(Vec3f(0, 0, 0));
    drawWhiteSprite(video(), Vec2f(0, 0), Vec2f(20, 20));
    const test::Frame& frame = grab();
    // One pixel is 320/321 units wide, so the edges fall within a pixel of
    // where they would at 1:1.
    EXPECT_TRUE(pixelIs(frame, 160, 120, white));
    EXPECT_TRUE(pixelIs(frame, 145, 120, black));
    EXPECT_TRUE(pixelIs(frame, 176, 120, black));
    EXPECT_TRUE(pixelIs(frame, 160, 105, black));
    EXPECT_TRUE(pixelIs(frame, 160, 136, black));
}

struct CameraCase
{
    const char* name;
    Vec2f position;
    float angle;
    float zoom;
    Vec2f spriteCentre; // in the world
    Vec2f spriteSize;   // in world units
    int x0, y0, x1, y1; // the screen rectangle it covers
};

class VideoCamera : public test::RenderTest, public testing::WithParamInterface<CameraCase>
{
};

TEST_P(VideoCamera, PutsTheSpriteWhereTheCameraLooks)
{
    const CameraCase& c = GetParam();
    video().setupCamera(c.position, c.angle, c.zoom);
    video().clear(Vec3f(0, 0, 0));
    drawWhiteSprite(video(), c.spriteCentre, c.spriteSize);
    expectWhiteRect(grab(), c.x0, c.y0, c.x1, c.y1);

    Vec2f position;
    float angle = 0, zoom = 0;
    video().getCamera(&position, &angle, &zoom);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(angle, c.angle);
    EXPECT_EQ(zoom, c.zoom);
    video().getCamera(nullptr, nullptr, nullptr); // each pointer may be left out
}

const float quarterTurn = 1.5707964f;

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoCamera,
    testing::Values(
        CameraCase{"Reset", Vec2f(0, 0), 0, 1, Vec2f(0, 0), Vec2f(20, 20), 150, 110, 170, 130},
        // Zoom 2 around (100, 0): the world point (110, 10) is 20 pixels right of and below the centre.
        CameraCase{"Zoomed", Vec2f(100, 0), 0, 2, Vec2f(110, 10), Vec2f(20, 20), 160, 120, 200, 160},
        CameraCase{"Moved", Vec2f(-40, 25), 0, 1, Vec2f(-40, 25), Vec2f(30, 10), 145, 115, 175, 125},
        // A quarter turn: the world's -x axis points down the screen, +y to the right.
        CameraCase{"TurnedDown", Vec2f(0, 0), quarterTurn, 1, Vec2f(-50, 0), Vec2f(20, 20), 150, 160, 170,
                   180},
        CameraCase{"TurnedRight", Vec2f(0, 0), quarterTurn, 1, Vec2f(0, 50), Vec2f(20, 20), 200, 110, 220,
                   130},
        CameraCase{"ZoomedOut", Vec2f(0, 0), 0, 0.5f, Vec2f(100, -100), Vec2f(40, 40), 200, 60, 220, 80}),
    [](const testing::TestParamInfo<CameraCase>& info) { return std::string(info.param.name); });

TEST_F(VideoTest, AFullScreenQuadCoversTheViewportWhateverTheCamera)
{
    video().setupCamera(Vec2f(5000, 5000), 1.0f, 3.0f);
    video().clear(Vec3f(0, 0, 0));
    video().setTexture(BasicResourceHandle<Texture>(), true);
    video().drawFullScreenQuad(Vec4f(0, 1, 0, 1), Vec2i(0, 0), Vec2i(1, 1));
    const test::Frame& frame = grab();
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {319, 239}, {0, 239}, {160, 120}})
        EXPECT_TRUE(pixelIs(frame, x, y, green));

    // Both matrices come back as they were.
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(Mat44f(modelview), video().getCameraMatrix());
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

class VideoVisibility : public test::RenderTest
{
protected:
    // The engine's own default window size, for the figures below.
    ParameterMap options() const override { return test::renderOptions(1024, 768); }
};

TEST_F(VideoVisibility, CirclesAgainstTheDefaultProjection)
{
    // x spans -512..512, y -384..384.
    EXPECT_TRUE(video().isCircleVisible(Vec2f(520, 0), 10));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(523, 0), 10));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(-520, 0), 10));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(-523, 0), 10));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(0, 393), 10));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(0, 395), 10));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(0, -393), 10));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(0, -395), 10));
    // Conservative near a corner: outside the view, but within reach of each edge.
    EXPECT_TRUE(video().isCircleVisible(Vec2f(519, 391), 10));

    const Mat33f moveRight(1, 0, 600, 0, 1, 0, 0, 0, 1);
    EXPECT_FALSE(video().isCircleVisible(Vec2f(0, 0), 10, moveRight));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(-85, 0), 10, moveRight));
}

TEST_F(VideoVisibility, FollowsTheCamera)
{
    // Zoom 2 around (100, 0): x spans 100 +- 256, y +- 192.
    video().setupCamera(Vec2f(100, 0), 0, 2);
    EXPECT_TRUE(video().isCircleVisible(Vec2f(355, 0), 0));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(357, 0), 0));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(-155, 0), 0));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(-157, 0), 0));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(100, 193), 0));

    // A quarter turn swaps the extents: world x now runs along the screen's
    // 768 pixels, world y along its 1024.
    video().setupCamera(Vec2f(0, 0), quarterTurn, 1);
    EXPECT_TRUE(video().isCircleVisible(Vec2f(0, 500), 1));
    EXPECT_FALSE(video().isCircleVisible(Vec2f(500, 0), 1));
    EXPECT_TRUE(video().isCircleVisible(Vec2f(380, 0), 1));

    video().resetCamera();
    EXPECT_TRUE(video().isCircleVisible(Vec2f(500, 0), 1));
}

TEST_F(VideoVisibility, Rectangles)
{
    EXPECT_TRUE(video().isRectVisible(Vec2f(-600, -10), Vec2f(-500, 10)));      // straddles the left edge
    EXPECT_FALSE(video().isRectVisible(Vec2f(-700, -10), Vec2f(-513, 10)));     // beyond it
    EXPECT_FALSE(video().isRectVisible(Vec2f(-10, 385), Vec2f(10, 500)));       // below the bottom
    EXPECT_TRUE(video().isRectVisible(Vec2f(-2000, -2000), Vec2f(2000, 2000))); // around the view

    // The bounding box of the turned corners decides: a 200 x 10 bar beyond
    // the right edge reaches into the view once turned upright there.
    const Mat33f beyondRight(1, 0, 620, 0, 1, 0, 0, 0, 1);
    EXPECT_FALSE(video().isRectVisible(Vec2f(-100, -5), Vec2f(100, 5), beyondRight));
    const Mat33f turnedBeyondRight(0, -1, 620, 1, 0, 0, 0, 0, 1);
    EXPECT_FALSE(video().isRectVisible(Vec2f(-100, -5), Vec2f(100, 5), turnedBeyondRight));
    const Mat33f turnedAtEdge(0, -1, 515, 1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(video().isRectVisible(Vec2f(-100, -5), Vec2f(100, 5), turnedAtEdge));
    const Mat33f flatAtEdge(1, 0, 605, 0, 1, 0, 0, 0, 1);
    EXPECT_TRUE(video().isRectVisible(Vec2f(-100, -5), Vec2f(100, 5), flatAtEdge));
}

TEST_F(VideoVisibility, ABrokenPositionCountsAsVisible)
{
    // An object whose position went bad is drawn, not silently lost.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(video().isCircleVisible(Vec2f(nan, 0), 10));
    EXPECT_TRUE(video().isRectVisible(Vec2f(nan, nan), Vec2f(nan, nan)));
}

struct BlendCase
{
    const char* name;
    bool on;
    unsigned int src, dst;
    Vec3i result; // half-transparent red over blue
    bool alphaTest;
};

class VideoBlending : public test::RenderTest, public testing::WithParamInterface<BlendCase>
{
};

TEST_P(VideoBlending, Presets)
{
    const BlendCase& c = GetParam();
    video().clear(toFloat(blue));
    video().setTexture(BasicResourceHandle<Texture>(), true);
    video().setupAlphaBlending(c.on, c.src, c.dst);
    EXPECT_EQ(glIsEnabled(GL_BLEND), c.on);
    EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), c.alphaTest);
    video().drawFullScreenQuad(Vec4f(1, 0, 0, 0.5f), Vec2i(0, 0), Vec2i(1, 1));
    EXPECT_TRUE(pixelIs(grab(), 160, 120, c.result));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoBlending,
    testing::Values(BlendCase{"Alpha", true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, Vec3i(128, 0, 128), true},
                    BlendCase{"Additive", true, GL_SRC_ALPHA, GL_ONE, Vec3i(128, 0, 255), true},
                    BlendCase{"OneOne", true, GL_ONE, GL_ONE, Vec3i(255, 0, 255), false},
                    BlendCase{"Off", false, GL_SRC_ALPHA, GL_ONE, Vec3i(255, 0, 0), false}),
    [](const testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(VideoTest, TheBindingCacheSkipsTheSameTextureUnlessForced)
{
    BasicResourceHandle<Texture> texture = engine->getTextureManager().createTexture(Vec2i(16, 8), GL_RGB);
    ASSERT_TRUE(texture);

    video().setTexture(texture);
    EXPECT_EQ(video().getTexture(), texture);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    ASSERT_NE(bound, 0);
    GLfloat matrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 1.0f / 16);
    EXPECT_FLOAT_EQ(matrix[5], 1.0f / 8);

    // Behind the cache's back: the same texture is not bound again...
    glBindTexture(GL_TEXTURE_2D, 0);
    video().setTexture(texture);
    GLint now = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
    EXPECT_EQ(now, 0);
    // ...unless forced.
    video().setTexture(texture, true);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
    EXPECT_EQ(now, bound);

    video().setTexture(BasicResourceHandle<Texture>());
    EXPECT_FALSE(video().getTexture());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 1);
    EXPECT_FLOAT_EQ(matrix[5], 1);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(VideoTest, ShutDownLetsGoOfItsTextures)
{
    video().setupMotionBlurring(true, 0.5f);
    video().setTexture(engine->getTextureManager().createTexture(Vec2i(4, 4), GL_RGB));
    EXPECT_EQ(engine->getTextureManager().getResources().size(), 2u);
    for (Resource* resource : engine->getTextureManager().getResources())
        EXPECT_EQ(resource->getRefCount(), 1u);
    engine->engineShutDown.emit();
    EXPECT_FALSE(video().getTexture());
    for (Resource* resource : engine->getTextureManager().getResources())
        EXPECT_EQ(resource->getRefCount(), 0u);
}

// A clock on which every pass of the main loop takes exactly one step, so
// each pass after the first runs one tick and every frame lasts one step.
class StepClock : public Clock
{
public:
    explicit StepClock(unsigned int step) : step(step) {}
    unsigned int getTicks() override { return now; }
    void delay(unsigned int) override { now += step; }

private:
    unsigned int now = 1000;
    const unsigned int step;
};

// Draws frames of given colours, blurring each one as the game does (right
// after the world, before the overlay), and keeps each frame's picture and
// the frame duration it was blurred with. The hook draws the frame's world
// (or changes the blur settings) after the clear.
class BlurringState : public GameState
{
public:
    using Hook = std::function<void(int frame)>;

    BlurringState(Engine& engine, std::vector<Vec3i> colours, Hook drawWorld)
        : GameState(engine, "Blurring"), colours(std::move(colours)), drawWorld(std::move(drawWorld))
    {
    }

    void update() override
    {
        if (frames.size() == colours.size()) engine.popGameState(true, false);
    }

    void render() override
    {
        if (frames.size() == colours.size()) return;
        const int index = static_cast<int>(frames.size());
        video.clear(toFloat(colours[index]));
        if (drawWorld) drawWorld(index);
        video.doMotionBlurring();
        const Vec2i& size = video.getResolution();
        frames.push_back(test::readBackBuffer(size.x(), size.y()));
        durations.push_back(video.getLastFrameDuration());
    }

    std::vector<test::Frame> frames;
    std::vector<float> durations;

private:
    std::vector<Vec3i> colours;
    Hook drawWorld;
};

class VideoMotionBlur : public test::RenderTest
{
protected:
    ParameterMap options() const override
    {
        ParameterMap o = test::renderOptions();
        o.set<unsigned int>("Engine.TickDuration", 100);
        return o;
    }

    // Runs the frames and returns the state with their pictures.
    std::unique_ptr<BlurringState> play(std::vector<Vec3i> colours, BlurringState::Hook drawWorld = {})
    {
        engine->setClock(&clock);
        auto state = std::make_unique<BlurringState>(*engine, std::move(colours), std::move(drawWorld));
        engine->pushGameState("Blurring", ParameterMap());
        engine->run();
        engine->setClock(nullptr);
        if (!state->frames.empty()) lastFrame = state->frames.back();
        return state;
    }

    StepClock clock{100};
    // 0.001 ^ 0.1 s
    const float alpha = std::pow(0.001f, 0.1f);
};

TEST_F(VideoMotionBlur, TheFirstFrameDrawsNoCopyThatHoldsNoFrame)
{
    video().setupMotionBlurring(true, 0.001f);
    const auto state = play({red, green, blue, white});
    ASSERT_EQ(state->frames.size(), 4u);

    // The first frame is blurred before any frame has ended, with duration 0
    // and so opacity 1: there is nothing to draw yet, and no copy is taken.
    EXPECT_EQ(state->durations[0], 0);
    EXPECT_FLOAT_EQ(state->durations[1], 0.1f);
    EXPECT_TRUE(pixelIs(state->frames[0], 160, 120, red));
    // The first copy is taken here; the blur texture held no frame before,
    // so nothing may be drawn from it.
    EXPECT_TRUE(pixelIs(state->frames[1], 160, 120, green));

    // From then on the previous picture lies over the new one, everywhere.
    const auto over = [this](const Vec3i& previous, const Vec3i& next) {
        Vec3i mixed;
        for (int i = 0; i < 3; ++i)
            mixed[i] = static_cast<int>(std::lround(previous[i] * alpha + next[i] * (1 - alpha)));
        return mixed;
    };
    const Vec3i third = over(green, blue);
    EXPECT_TRUE(pixelIs(state->frames[2], 160, 120, third, 3));
    EXPECT_TRUE(pixelIs(state->frames[2], 0, 0, third, 3));
    EXPECT_TRUE(pixelIs(state->frames[2], 319, 239, third, 3));
    EXPECT_TRUE(pixelIs(state->frames[3], 160, 120, over(third, white), 3));
}

TEST_F(VideoMotionBlur, TheCopyKeepsTheScreensOrientation)
{
    // The third frame has a white top left quarter; the black fourth frame
    // shows it through its blur where it was, not mirrored.
    video().setupMotionBlurring(true, 0.001f);
    const auto state = play({black, black, black, black}, [this](int index) {
        if (index == 2) drawWhiteSprite(video(), Vec2f(-80, -60), Vec2f(160, 120));
    });
    ASSERT_EQ(state->frames.size(), 4u);
    // Dimmed once by the black copy laid over it, then shown through the blur.
    const int grey = static_cast<int>(std::lround(255 * (1 - alpha) * alpha));
    EXPECT_TRUE(pixelIs(state->frames[3], 40, 30, Vec3i(grey, grey, grey), 3));
    EXPECT_TRUE(pixelIs(state->frames[3], 159, 119, Vec3i(grey, grey, grey), 3));
    EXPECT_TRUE(pixelIs(state->frames[3], 280, 30, black));
    EXPECT_TRUE(pixelIs(state->frames[3], 40, 210, black));
    EXPECT_TRUE(pixelIs(state->frames[3], 160, 120, black));
}

TEST_F(VideoMotionBlur, AFrameWithoutBlurBreaksTheChain)
{
    video().setupMotionBlurring(true, 0.001f);
    const auto state = play({red, green, blue, white, blue, white}, [this](int index) {
        // Blurring is off for the fourth frame, so neither the game's blur
        // nor the one at its end happens.
        video().setupMotionBlurring(index != 3, 0.001f);
    });
    ASSERT_EQ(state->frames.size(), 6u);
    EXPECT_TRUE(pixelIs(state->frames[3], 160, 120, white));
    // The copy of the third frame is too old: only a new copy is taken.
    EXPECT_TRUE(pixelIs(state->frames[4], 160, 120, blue));
    const int mixed = static_cast<int>(std::lround(255 * (1 - alpha)));
    EXPECT_TRUE(pixelIs(state->frames[5], 160, 120, Vec3i(mixed, mixed, 255), 3));
}

class VideoBlurFactor : public VideoMotionBlur, public testing::WithParamInterface<float>
{
};

// None of these factors may ever lay an old picture over a new one: 0 and
// below blur nothing, NaN counts as 0, an opacity below 1/255 changes no
// pixel, and 1 or more would freeze the picture.
TEST_P(VideoBlurFactor, NeverShowsAnOldFrame)
{
    video().setupMotionBlurring(true, GetParam());
    const std::vector<Vec3i> colours = {red, green, blue, white, red, green};
    const auto state = play(colours);
    ASSERT_EQ(state->frames.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        EXPECT_TRUE(pixelIs(state->frames[i], 160, 120, colours[i])) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Factors, VideoBlurFactor,
                         testing::Values(0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1e-30f, 1.0f,
                                         1.5f));

TEST_F(VideoMotionBlur, TheBlurTextureCoversTheWindowInPowersOfTwo)
{
    EXPECT_TRUE(engine->getTextureManager().getResources().empty()); // not before blurring is first on
    video().setupMotionBlurring(true, 0.5f);
    video().setupMotionBlurring(false, 0.5f);
    video().setupMotionBlurring(true, 0.5f);
    const auto textures = engine->getTextureManager().getResources();
    ASSERT_EQ(textures.size(), 1u);
    // Strictly above each side: 320 x 240 gets 512 x 256.
    EXPECT_EQ(static_cast<Texture*>(textures.front())->getSize(), Vec2i(512, 256));
}

TEST(VideoErrors, TheEngineReportsAWindowThatCouldNotBeOpened)
{
    struct Case
    {
        const char* driver;
        int videoError;
        const char* message;
    };
    // An unknown driver fails SDL's video subsystem; SDL's dummy driver has
    // no OpenGL, so its video mode fails.
    for (const Case& c :
         {Case{"no-such-driver", 1, "ERROR: Initialisieren des Video-Subsystems fehlgeschlagen: "},
          Case{"dummy", 2, "ERROR: Setzen des Video-Modus fehlgeschlagen: "}}) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_VIDEODRIVER", c.driver, 1);
        testing::internal::CaptureStdout();
        {
            Engine engine(test::renderOptions());
            EXPECT_EQ(engine.getError(), 2);
            EXPECT_EQ(engine.getVideo().getError(), c.videoError);
        }
        const std::string output = testing::internal::GetCapturedStdout();
        unsetenv("SDL_VIDEODRIVER");
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_NE(output.find("ERROR: Initialisierung der Video-Komponente fehlgeschlagen"),
                  std::string::npos);
        EXPECT_EQ(output.find("Video-Komponente initialisiert"), std::string::npos);
    }
}

// A window far larger than the display (SDL would open one of 16383 pixels
// square, gigabytes of buffers that never show a frame) is refused as a mode
// that cannot be opened, so that the settings dialog comes back; one a
// little larger than the display, as a laptop meets, opens.
TEST(VideoErrors, AWindowFarLargerThanTheDisplayIsRefused)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_NE(info, nullptr);
    const int w = info->current_w, h = info->current_h;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    const struct
    {
        int width, height;
        bool opens;
    } cases[] = {{16383, 16383, false}, {2 * w + 1, h, false}, {w, 2 * h + 1, false},
                 {w + 1, h + 1, true}, {640, 480, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        testing::internal::CaptureStdout();
        int engineError = 0, videoError = 0;
        {
            Engine engine(test::renderOptions(c.width, c.height));
            engineError = engine.getError();
            videoError = engine.getVideo().getError();
        }
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(engineError, c.opens ? 0 : 2);
        EXPECT_EQ(videoError, c.opens ? 0 : 2);
        // The console writes UTF-8.
        EXPECT_EQ(output.find("gr\xC3\xB6\xC3\x9F"
                              "er als die Anzeige (" +
                              std::to_string(w) + "x" + std::to_string(h) + ")") != std::string::npos,
                  !c.opens)
            << output;
    }
}

} // namespace
