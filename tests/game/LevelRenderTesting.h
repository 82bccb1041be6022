#pragma once

// A loaded level in a real window, with the game's data, its options and a
// console that collects what the scripts print, for the tests of what a
// level draws and of the script objects it runs.

#include "GuiTesting.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Audio.h"
#include "Console.h"
#include "GameContext.h"
#include "GameObject.h"
#include "Level.h"
#include "Options.h"
#include "ParameterMap.h"
#include "ScriptManager.h"
#include "Serializer.h"
#include "Texture.h"
#include "Video.h"
#include "XMLSerializationStream.h"

#include <GL/gl.h>

namespace test {

// The uniform background of the fixture levels.
const Vec3i plainBackground(80, 110, 140);

// A square of side `size` that records the passes it is drawn in: in pass
// 3 (the shadows) in the level's render colour, in pass 4 in `colour`, in
// pass 8 (debug) a green square of half the size. It adds one avoidance box
// along its left edge every tick.
class TestQuad : public GameObject
{
public:
    TestQuad(Level* level, const std::string& id, const Vec2f& position, float size,
             const Vec4f& colour = Vec4f(1.0f, 0.5f, 0.0f, 1.0f))
        : GameObject(level, nullptr, false, id), size(size), colour(colour)
    {
        setPosition(position);
        setBoundingCircle(Vec2f(0.0f, 0.0f), size);
    }

    const char* getType() const override { return "TestQuad"; }

    void render(int pass) override
    {
        passes.push_back(pass);
        if (pass == 3)
            draw(getLevel()->getRenderColor(), size);
        else if (pass == 4)
            draw(colour, size);
        else if (pass == 8)
            draw(Vec4f(0.0f, 1.0f, 0.0f, 1.0f), size / 2);
    }

    void addLevelShapes() override
    {
        if (!isVisible()) return;
        const Vec2f p = getPosition();
        getLevel()->addBoxShape(p + Vec2f(-size / 2, -size / 2), p + Vec2f(-size / 2, size / 2), this);
    }

    std::vector<int> passes;

private:
    void draw(const Vec4f& c, float side)
    {
        getVideo()->setTexture(BasicResourceHandle<Texture>());
        const Vec2f p = getPosition();
        const float h = side / 2;
        glColor4fv(c.data());
        glBegin(GL_QUADS);
        glVertex2f(p.x() - h, p.y() - h);
        glVertex2f(p.x() + h, p.y() - h);
        glVertex2f(p.x() + h, p.y() + h);
        glVertex2f(p.x() - h, p.y() + h);
        glEnd();
    }

    float size;
    Vec4f colour;
};

// The game's data folder, entry by entry, with the fixture levels below
// data\levels\render\ and their plain background.
inline void makeLevelData()
{
    namespace fs = std::filesystem;
    makeDataWithOwnLevels();
    fs::create_directories("data/levels/render");
    for (const fs::directory_entry& entry :
         fs::directory_iterator(sourceDir() + "/tests/fixtures/levels/render"))
        fs::copy_file(entry.path(), fs::path("data/levels/render") / entry.path().filename());

    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(plainBackground.x()),
                                     static_cast<std::uint8_t>(plainBackground.y()),
                                     static_cast<std::uint8_t>(plainBackground.z())});
    writePng("data/levels/render/plain.png", 16, 16, pixels.data(), 3);
}

class LevelRenderTest : public GuiTest
{
protected:
    void SetUp() override
    {
        makeLevelData();
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Audio& audio = engine->getAudio();
        ASSERT_NE(audio.createSoundGroup("SFX", nullptr), nullptr);
        ASSERT_NE(audio.createSoundGroup("Music", nullptr), nullptr);
        setShadowQuality(0);
        context = std::make_unique<GameContext>(engine.get(), &engine->getLogger(), nullptr, gui.get(),
                                                gameOptions.get(), gameOptions.get());
        console = std::make_unique<Console>(*context);
        ScriptManager::inst().setConsole(console.get());
    }

    void TearDown() override
    {
        level.reset();
        ScriptManager::inst().setConsole(nullptr);
        console.reset();
        context.reset();
        gameOptions.reset();
        GuiTest::TearDown();
    }

    ParameterMap options() const override { return renderOptions(320, 240); }

    // The options as the game would have read them from its settings file.
    void setShadowQuality(unsigned quality)
    {
        if (gameOptions) {
            gameOptions.reset();
            GUI::getWindowManager().destroyWindow(GUI::getWindow("Options"));
            GUI::getWindowManager().cleanDeadPool();
        }
        ParameterMap settings;
        settings.set<unsigned int>("ShadowQuality", quality);
        XMLSerializationStream out;
        ASSERT_EQ(Serializer::inst().serialize<ParameterMap>(settings, out), 0);
        ASSERT_EQ(out.save("game.cfg"), 0);
        gameOptions = std::make_unique<Options>(*gui, *engine);
        ASSERT_EQ(gameOptions->getParameters().get<unsigned int>("ShadowQuality"), quality);
        if (context) {
            context->options = gameOptions.get();
            context->settings = gameOptions.get();
        }
    }

    // Loads data\levels\render\<name> with a "player" and a "target" that
    // are never drawn, so that the level is not over and the screen does not
    // flash, and lets the fade-in of its start pass.
    void load(const std::string& name, bool headless = false)
    {
        level.reset();
        level = std::make_unique<Level>(context.get(), "render\\" + name, headless);
        ASSERT_TRUE(level->isPlayable()) << level->getError();
        for (const char* id : {"player", "target"}) {
            TestQuad* quad = level->spawn(new TestQuad(level.get(), id, Vec2f(0.0f, 0.0f), 1));
            ASSERT_NE(quad, nullptr);
            quad->setVisible(false);
        }
        level->setCameraTracking(false);
        tick(60);
    }

    void tick(int count)
    {
        for (int i = 0; i < count; ++i)
            level->update();
    }

    float tickLength() const { return context->tickDuration; }

    // The world seen through a camera at the origin with zoom 1, the window
    // spanning `width` world units.
    const Frame& draw(float width, bool overlay = false)
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        const float height = width * 0.75f;
        video().setupProjection(Vec2f(-width / 2, -height / 2), Vec2f(width / 2, height / 2));
        level->setCameraPosition(Vec2f(0.0f, 0.0f));
        level->setCameraAngle(0);
        level->setCameraZoom(1);
        level->render();
        if (overlay) level->renderOverlay();
        return grab();
    }

    // Only the overlay, on black.
    const Frame& drawOverlay()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        level->renderOverlay();
        return grab();
    }

    // How often the console's kept lines hold the text.
    int consoleCount(const std::string& text) const
    {
        const std::string& output = console->getOutput();
        int count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<Options> gameOptions;
    std::unique_ptr<GameContext> context;
    std::unique_ptr<Console> console;
    std::unique_ptr<Level> level;
};

// Pixels of the frame inside the rectangle for which the predicate holds.
template <class Predicate>
int countPixels(const Frame& frame, int x0, int y0, int x1, int y1, Predicate predicate)
{
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(frame.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(frame.width, x1); ++x)
            if (predicate(frame.at(x, y))) ++count;
    return count;
}

} // namespace test
