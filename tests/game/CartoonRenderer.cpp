#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "CartoonRenderer.h"
#include "Engine.h"
#include "GameContext.h"
#include "LogHandler.h"
#include "TestSupport.h"
#include "Texture.h"
#include "Video.h"

#include <GL/gl.h>

namespace {

constexpr int kSize = 128;

using Rgba = std::array<unsigned char, 4>;

// An uncompressed 32-bit TGA; rowColours run from the top down, the file
// from the bottom up, as TGA files usually do.
std::string tga(int width, int height, const std::vector<Rgba>& rowColours)
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = 32;
    file[17] = 0x08; // bottom-left origin, eight alpha bits
    for (int y = height - 1; y >= 0; --y) {
        const Rgba& c = rowColours[static_cast<std::size_t>(y) * rowColours.size() / height];
        for (int x = 0; x < width; ++x)
            file += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]),
                     static_cast<char>(c[3])};
    }
    return file;
}

class RecordingLog : public LogHandler
{
public:
    using LogHandler::LogHandler;
    void flush() override {}
    void log(LogLevel, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back(message);
    }
    bool has(const std::string& message) const
    {
        for (const std::string& line : lines)
            if (line == message) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Lines texture rows: 0 red, 1 green, 2 blue, 3 yellow.
const std::string fixtureStyles = R"(<Styles>
    <Style name="plain"><Fill/></Style>
    <Style name="tinted"><Fill tiling="3">fill.tga</Fill></Style>
    <Style name="blue"><Lines num="1" offset="2" tiling="-1" width="8">lines.tga</Lines></Style>
    <Style name="default"><Lines>lines.tga</Lines></Style>
    <Style name="fading"><Lines num="2" tiling="2" width="8">lines.tga</Lines></Style>
    <Style><Lines>lines.tga</Lines></Style>
    <Style name="plain"><Fill tiling="5"/><Lines num="0"/></Style>
</Styles>)";

class CartoonRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::haveDisplay()) GTEST_SKIP() << "no display";
        ParameterMap options;
        options.set("Video.Width", static_cast<unsigned int>(kSize));
        options.set("Video.Height", static_cast<unsigned int>(kSize));
        options.set("Video.Windowed", true);
        options.set("Video.UseMIPMapping", false);
        engine = std::make_unique<Engine>(options);
        ASSERT_EQ(engine->getError(), 0);
        // The context loads the game's fonts, which this folder lacks: those
        // lines are none of the renderer's.
        context =
            std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, nullptr, nullptr);
        log = std::make_unique<RecordingLog>(engine->getLogger());

        mkdir("look", 0755);
        ASSERT_TRUE(test::writeFile("look/styles.xml", fixtureStyles));
        ASSERT_TRUE(test::writeFile(
            "look/lines.tga",
            tga(64, 128, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}})));
        ASSERT_TRUE(test::writeFile("look/fill.tga", tga(16, 16, {{0, 255, 255, 255}})));

        // One world unit per pixel, origin at the top left.
        Video& video = engine->getVideo();
        video.resetCamera();
        video.setupProjection(Vec2f(0.0f, 0.0f), Vec2f(float(kSize), float(kSize)));
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        renderer.reset();
        context.reset();
        log.reset();
        engine.reset();
    }

    CartoonRenderer& load(const std::string& file)
    {
        renderer = std::make_unique<CartoonRenderer>(context.get(), file);
        return *renderer;
    }

    // The pixel at world (x, y); the frame buffer's rows run bottom-up.
    static Rgba pixel(int x, int y)
    {
        Rgba p{};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        p[3] = 255;
        return p;
    }

    // The vertices that the drawing hands to the rasterizer, in world
    // coordinates, with their colour and normalised texture coordinates.
    struct FedVertex
    {
        Vec2f position;
        Vec4f colour;
        Vec2f texture;
    };
    template <class Draw> static std::vector<std::vector<FedVertex>> feedback(Draw draw)
    {
        std::vector<GLfloat> buffer(1 << 16);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const int used = glRenderMode(GL_RENDER);
        std::vector<std::vector<FedVertex>> polygons;
        for (int i = 0; i < used;) {
            const int token = static_cast<int>(buffer[i++]);
            if (token != GL_POLYGON_TOKEN) {
                ADD_FAILURE() << "unexpected feedback token " << token;
                break;
            }
            const int count = static_cast<int>(buffer[i++]);
            std::vector<FedVertex> polygon;
            for (int v = 0; v < count; ++v, i += 11) {
                const GLfloat* f = &buffer[i];
                polygon.push_back(
                    {Vec2f(f[0], kSize - f[1]), Vec4f(f[3], f[4], f[5], f[6]), Vec2f(f[7], f[8])});
            }
            polygons.push_back(polygon);
        }
        return polygons;
    }

    static bool hasVertexAt(const std::vector<std::vector<FedVertex>>& polygons, const Vec2f& p)
    {
        for (const auto& polygon : polygons)
            for (const FedVertex& v : polygon)
                if (std::fabs(v.position.x() - p.x()) < 1e-3f && std::fabs(v.position.y() - p.y()) < 1e-3f)
                    return true;
        return false;
    }

    // Whether a piece drawn right of x = 61 (the second of two segments that
    // meet at x = 60) has a corner at p.
    static bool secondSegmentHas(const std::vector<std::vector<FedVertex>>& polygons, const Vec2f& p)
    {
        for (const auto& polygon : polygons) {
            bool right = false;
            for (const FedVertex& v : polygon)
                right = right || v.position.x() > 61;
            if (right && hasVertexAt({polygon}, p)) return true;
        }
        return false;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<RecordingLog> log;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<CartoonRenderer> renderer;
};

const Rgba black{0, 0, 0, 255};
const Rgba red{255, 0, 0, 255};

} // namespace

TEST_F(CartoonRendererTest, TheGameStylesLoad)
{
    test::linkDataDirectory();
    CartoonRenderer& styles = load("data\\styles.xml");
    ASSERT_EQ(styles.getError(), 0);
    for (const char* name : {"rock", "metal", "ice", "wood", "earth", "hud", "laser_red"})
        EXPECT_EQ(styles.setStyle(name), 0) << name;
    EXPECT_EQ(styles.setStyle("marble"), 1);
    for (const std::string& line : log->lines)
        ADD_FAILURE() << "logged: " << line; // no texture may be missing
}

TEST_F(CartoonRendererTest, BrokenStyleFilesFail)
{
    struct Case
    {
        const char* contents; // null: no such file
        int error;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, 1, "Datei broken.xml konnte nicht geladen werden"},
        {"<Styles><Style name=\"a\">", 1, "Datei broken.xml konnte nicht geladen werden"},
        {"<Style name=\"a\"/>", 2, "broken.xml: <Styles>-Element fehlt"},
        {"<Styles/>", 0, "Es wurden keine Stile erzeugt"},
        {"<Styles><Style/></Styles>", 0, "Es wurden keine Stile erzeugt"},
    };
    for (const Case& c : cases) {
        std::remove("broken.xml");
        if (c.contents) {
            ASSERT_TRUE(test::writeFile("broken.xml", c.contents));
        }
        log->lines.clear();
        CartoonRenderer& styles = load("broken.xml");
        EXPECT_EQ(styles.getError(), c.error) << c.line;
        EXPECT_TRUE(log->has(c.line)) << c.line;
        std::vector<Vec2f> square{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
        EXPECT_EQ(styles.renderFill(false, BasicResourceHandle<Texture>(), square), 1);
    }
}

TEST_F(CartoonRendererTest, AMissingTextureLeavesTheStyleUntextured)
{
    ASSERT_TRUE(test::writeFile("look/missing.xml", "<Styles><Style name=\"x\"><Fill>none.png</Fill>"
                                                    "</Style></Styles>"));
    CartoonRenderer& styles = load("look\\missing.xml");
    EXPECT_EQ(styles.getError(), 0);
    ASSERT_EQ(styles.setStyle("x"), 0);
    glColor4f(1, 0, 0, 1);
    EXPECT_EQ(
        styles.renderFill(false, BasicResourceHandle<Texture>(), {{10, 10}, {50, 10}, {50, 50}, {10, 50}}),
        0);
    EXPECT_EQ(pixel(30, 30), red);
}

TEST_F(CartoonRendererTest, DrawCallsReportWhatTheyCannotDraw)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.getError(), 0);
    const std::vector<Vec2f> line{{10, 10}, {50, 10}};
    const Vec4f white(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(styles.renderLines(line, false, 1, white), 1);
    ASSERT_EQ(styles.setStyle("plain"), 0); // the later "plain" replaced the first: no lines
    EXPECT_EQ(styles.renderLines(line, false, 1, white), 2);
    EXPECT_EQ(styles.setStyle("nameless"), 1);
    ASSERT_EQ(styles.setStyle("blue"), 0);
    EXPECT_EQ(styles.setStyle("blue"), 0);
    EXPECT_EQ(styles.renderLines({{10, 10}}, true, 1, white), 3);
    EXPECT_EQ(styles.renderLines(line, true, 1, white), 0);
}

TEST_F(CartoonRendererTest, TheGeneratorIsAMiddleSquare)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    styles.seed(0u);
    EXPECT_EQ(styles.nextRandom(), 0u); // 4096 squared is 2^24: its middle is 0
    EXPECT_EQ(styles.nextRandom(), 0u);
    styles.seed(61440u);
    EXPECT_EQ(styles.nextRandom(), 0u);
    styles.seed(1u); // 4097
    EXPECT_EQ(styles.nextRandom(), (4097u * 4097u / 256u) % 65536u);

    // FNV-1 of "a" is 0x050c5d7e; a byte above 127 counts as negative.
    const unsigned int a = 0x050c5d7eu % 61440u + 4096u;
    styles.seed(std::string("a"));
    EXPECT_EQ(styles.nextRandom(), (a * a / 256u) % 65536u);
    styles.seed(std::string("\xE4"));
    EXPECT_EQ(styles.nextRandom(), 25410u);
}

TEST_F(CartoonRendererTest, FillsConvexAndConcavePolygons)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("plain"), 0);
    glColor4f(1, 0, 0, 1);
    // A U open to the bottom.
    const std::vector<Vec2f> u{{20, 20}, {108, 20}, {108, 108}, {84, 108},
                               {84, 44}, {44, 44},  {44, 108},  {20, 108}};
    EXPECT_EQ(styles.renderFill(false, BasicResourceHandle<Texture>(), u), 0);
    EXPECT_EQ(pixel(64, 30), red);
    EXPECT_EQ(pixel(30, 100), red);
    EXPECT_EQ(pixel(100, 100), red);
    EXPECT_EQ(pixel(64, 80), black); // the notch
    EXPECT_EQ(pixel(10, 10), black);
    EXPECT_EQ(pixel(115, 115), black);

    // A contour that crosses itself (a bow tie lying on its side) still
    // fills both of its halves.
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(styles.renderFill(false, BasicResourceHandle<Texture>(),
                                {{10, 10}, {110, 110}, {110, 10}, {10, 110}}),
              0);
    EXPECT_EQ(pixel(20, 60), red);
    EXPECT_EQ(pixel(100, 60), red);
    EXPECT_EQ(pixel(60, 30), black);
    EXPECT_EQ(pixel(60, 90), black);
}

TEST_F(CartoonRendererTest, FillsWithTheStyleTextureOrTheGivenOne)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("tinted"), 0);
    glColor4f(1, 1, 1, 1);
    const std::vector<Vec2f> square{{32, 32}, {96, 32}, {96, 96}, {32, 96}};
    styles.renderFill(false, BasicResourceHandle<Texture>(), square);
    EXPECT_EQ(pixel(64, 64), (Rgba{0, 255, 255, 255}));
    EXPECT_EQ(pixel(20, 64), black);

    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    styles.renderFill(true, BasicResourceHandle<Texture>(), square); // overridden: untextured
    EXPECT_EQ(pixel(64, 64), red);
}

TEST_F(CartoonRendererTest, OutlinesUseTheRowsFromTheOffset)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("blue"), 0);
    styles.seed(7u);
    const std::vector<Vec2f> square{{32, 32}, {96, 32}, {96, 96}, {32, 96}};
    EXPECT_EQ(styles.renderLines(square, true, 1, Vec4f(1.0f, 1.0f, 1.0f, 1.0f)), 0);
    const Rgba blue{0, 0, 255, 255};
    EXPECT_EQ(pixel(64, 32), blue);  // top edge
    EXPECT_EQ(pixel(96, 64), blue);  // right edge
    EXPECT_EQ(pixel(64, 95), blue);  // bottom edge, the closing segment before it
    EXPECT_EQ(pixel(32, 64), blue);  // left edge: the closing segment
    EXPECT_EQ(pixel(64, 64), black); // nothing inside
    EXPECT_EQ(pixel(64, 22), black); // nor beyond the half width of 4

    // Without num a style has one row, the one at its offset: red.
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(styles.setStyle("default"), 0);
    styles.renderLines({{20, 64}, {108, 64}}, false, 4, Vec4f(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(pixel(64, 64), red);
    EXPECT_EQ(pixel(64, 65), red); // width 1 times 4
}

TEST_F(CartoonRendererTest, AnOutlineFarLongerThanAnIntCountsTilesAlongItsWholeLength)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("default"), 0);
    // A wall of a level may reach 10^13 units along: 10^13 tiles of the
    // 64-texel lines, clipped at the right edge of the screen.
    const auto polygons = feedback([&] {
        styles.renderLines({{20, 64}, {20 + 1e13f, 64}}, false, 4, Vec4f(1.0f, 1.0f, 1.0f, 1.0f));
    });
    ASSERT_FALSE(polygons.empty());
    bool clipped = false;
    for (const auto& polygon : polygons) {
        for (const FedVertex& v : polygon) {
            ASSERT_TRUE(std::isfinite(v.texture.x()));
            EXPECT_GE(v.texture.x(), 0.0f);
            if (std::fabs(v.position.x() - kSize) < 1e-2f) {
                clipped = true;
                EXPECT_NEAR(v.texture.x(), (kSize - 20) / 64.0f, 0.01f);
            }
        }
    }
    EXPECT_TRUE(clipped);
}

TEST_F(CartoonRendererTest, GentleBendsShareTheirJoint)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("blue"), 0);
    const Vec4f white(1.0f, 1.0f, 1.0f, 1.0f);
    styles.seed(1u);
    const auto shared = feedback([&] {
        styles.renderLines({{20, 64}, {60, 64}}, false, 1, white);
        styles.renderLines({{60, 64}, {100, 74}}, false, 1, white);
    });
    // The second outline starts on the first one's end corners.
    // The second outline starts on the first one's end corners.
    EXPECT_TRUE(secondSegmentHas(shared, Vec2f(60, 68)));
    EXPECT_TRUE(secondSegmentHas(shared, Vec2f(60, 60)));

    // Reseeding forgets the joint; a sharp bend does not use it.
    styles.seed(1u);
    const auto apart = feedback([&] {
        styles.renderLines({{20, 64}, {60, 64}}, false, 1, white);
        styles.seed(1u);
        styles.renderLines({{60, 64}, {100, 74}}, false, 1, white);
    });
    EXPECT_FALSE(secondSegmentHas(apart, Vec2f(60, 68)));
    styles.seed(1u);
    const auto sharp = feedback([&] {
        styles.renderLines({{20, 64}, {60, 64}}, false, 1, white);
        styles.renderLines({{60, 64}, {60, 100}}, false, 1, white);
    });
    EXPECT_FALSE(secondSegmentHas(sharp, Vec2f(60, 68)));
}

TEST_F(CartoonRendererTest, RowChangesCrossFadeAlongTheSegment)
{
    CartoonRenderer& styles = load("look\\styles.xml");
    ASSERT_EQ(styles.setStyle("fading"), 0);
    // The repeated point below takes the first two rows and passes the
    // second on: find a seed whose second and third rows differ.
    unsigned int seed = 1;
    unsigned int rowA = 0;
    for (;; ++seed) {
        styles.seed(seed);
        styles.nextRandom();
        rowA = styles.nextRandom() % 2;
        if (styles.nextRandom() % 2 != rowA) break;
    }
    styles.seed(seed);
    const auto polygons = feedback([&] {
        // A repeated point draws nothing and does not disturb the rest.
        styles.renderLines({{20, 64}, {20, 64}, {60, 64}}, false, 1, Vec4f(1.0f, 0.5f, 1.0f, 1.0f));
    });
    ASSERT_FALSE(polygons.empty());
    float startAlphaA = -1, endAlphaA = -1, startAlphaB = -1, endAlphaB = -1;
    for (const auto& polygon : polygons) {
        // Rows 0 and 1 meet at t = 0.25; a piece of a row lies on its side.
        float meanT = 0;
        for (const FedVertex& v : polygon)
            meanT += v.texture.y() / polygon.size();
        const bool inRowA = (meanT < 0.25f) == (rowA == 0);
        for (const FedVertex& v : polygon) {
            ASSERT_TRUE(std::isfinite(v.position.x()) && std::isfinite(v.position.y()));
            const bool atStart = std::fabs(v.position.x() - 20) < 1e-3f;
            EXPECT_FLOAT_EQ(v.colour[1], 0.5f);
            // Tiling 2 over 40 units: 80 texels of the 64 texel width.
            EXPECT_NEAR(v.texture.x(), (atStart == inRowA) ? 0.0f : 80.0f / 64.0f, 1e-4f);
            float& alpha = inRowA ? (atStart ? startAlphaA : endAlphaA) : (atStart ? startAlphaB : endAlphaB);
            alpha = v.colour[3];
        }
    }
    EXPECT_FLOAT_EQ(startAlphaA, 1.0f);
    EXPECT_FLOAT_EQ(endAlphaA, 0.0f);
    EXPECT_FLOAT_EQ(startAlphaB, 0.0f);
    EXPECT_FLOAT_EQ(endAlphaB, 1.0f);
}
