#include <algorithm>

#include <gtest/gtest.h>

#include "Console.h"
#include "Engine.h"
#include "GameContext.h"
#include "RenderTest.h"
#include "TestSupport.h"
#include "Video.h"

#include <SDL/SDL.h>

namespace {

class ConsoleDrawingTest : public test::RenderTest
{
protected:
    void SetUp() override
    {
        test::linkDataDirectory();
        RenderTest::SetUp();
    }

    // 48 x 36 units at 40/3 pixels each: the box ends at row 320, the
    // prompt's line lies at row 306 and the prompt below it.
    ParameterMap options() const override { return test::renderOptions(640, 480); }

    // The console alone over a black frame, drawn by the engine's last step.
    const test::Frame& draw()
    {
        video().clear(Vec3f(0.0f, 0.0f, 0.0f));
        engine->overlayRender.emit();
        return grab();
    }

    // Pixels of the rectangle with red in them: text, where the box has none.
    int textPixels(int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += lastFrame.at(x, y)[0] > 100;
        return count;
    }

    // The greenest pixel of the column between the rows.
    int greenest(int x, int y0, int y1)
    {
        int green = 0;
        for (int y = y0; y < y1; ++y)
            green = std::max(green, lastFrame.at(x, y)[1]);
        return green;
    }
};

} // namespace

TEST_F(ConsoleDrawingTest, AGreenBoxOverTheUpperTwoThirdsWithTextAndPrompt)
{
    GameContext context(engine.get(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(context.fixedFont.get(), nullptr);
    Console console(context);

    draw();
    EXPECT_TRUE(test::pixelIs(lastFrame, 320, 200, Vec3i(0, 0, 0))) << "hidden: nothing drawn";
    EXPECT_EQ(textPixels(0, 0, 640, 480), 0);

    console.setVisible(true);
    draw();
    EXPECT_TRUE(test::pixelIs(lastFrame, 320, 200, Vec3i(0, 48, 0), 3)) << "the box, a quarter green at 0.75";
    EXPECT_TRUE(test::pixelIs(lastFrame, 320, 400, Vec3i(0, 0, 0))) << "below the box";
    // Full green at 0.75, smoothed over neighbouring rows: far greener than
    // the box.
    EXPECT_GT(greenest(320, 300, 312), 150) << "the prompt's line";
    EXPECT_GT(greenest(320, 314, 326), 100) << "the outline's lower edge";
    EXPECT_GT(greenest(0, 100, 200), 100) << "the outline's left edge";
    EXPECT_GT(textPixels(0, 0, 640, 60), 200) << "the banner";
    EXPECT_EQ(textPixels(0, 60, 640, 300), 0) << "nothing more was printed";
    const int promptOnly = textPixels(0, 308, 640, 320);
    EXPECT_GT(promptOnly, 0) << "the prompt";

    // Whatever camera the game left, the console stays on the screen.
    video().setupCamera(Vec2f(30.0f, -20.0f), 0.5f, 3.0f);
    draw();
    EXPECT_TRUE(test::pixelIs(lastFrame, 320, 200, Vec3i(0, 48, 0), 3)) << "the box under a camera";
    EXPECT_TRUE(test::pixelIs(lastFrame, 320, 400, Vec3i(0, 0, 0))) << "below the box under a camera";
    EXPECT_GT(textPixels(0, 0, 640, 60), 200) << "the banner under a camera";
    video().resetCamera();

    // Typed text widens the prompt line.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.keysym.unicode = 'W';
    for (int i = 0; i < 10; ++i)
        engine->sdlEvent.emit(event);
    draw();
    EXPECT_GT(textPixels(0, 308, 640, 320), promptOnly);
}
