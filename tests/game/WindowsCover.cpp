// A window opened over another one hides it: inside the upper window's frame
// the picture is the same whether the lower window is open beneath it or
// not, so no caption or button of the covered window can be read through.

#include <cstdlib>
#include <string>
#include <vector>

#include "GuiTesting.h"
#include "Video.h"

namespace {

const Vec3f background(0.3f, 0.45f, 0.6f);

struct Cover
{
    const char* lowerLayout;
    const char* lower; // the top window of the covered layout
    const char* upperLayout;
    const char* upper;      // the top window of the layout opened over it
    const char* upperFrame; // its frame window, whose inside is compared
    const char* name;       // for the saved frames
};

class WindowsCoverTest : public test::GuiTest
{
protected:
    ParameterMap options() const override { return test::renderOptions(1024, 768); }

    // The GUI drawn over the plain background with the named windows shown,
    // in this order, each one brought to the front as it opens.
    const test::Frame& draw(const std::vector<std::string>& shown)
    {
        for (const std::string& name : shown) {
            GUI::showWindow(name);
            GUI::getWindow(name)->moveToFront();
        }
        video().clear(background);
        engine->postRender.emit();
        return grab();
    }
};

TEST_F(WindowsCoverTest, NothingOfTheCoveredWindowShowsThroughTheUpperOne)
{
    const Cover cases[] = {
        {"InGameMenu.layout", "InGameMenu", "Options.layout", "Options", "Options/Window",
         "options_over_menu"},
        {"MainMenu.layout", "MainMenu", "LevelSelection.layout", "LevelSelection", "LevelSelection/Window",
         "selection_over_main_menu"},
        {"InGameMenu.layout", "InGameMenu", "LevelCompleted.layout", "LevelCompleted",
         "LevelCompleted/Window", "completion_over_menu"},
    };
    for (const Cover& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = std::string("Root_") + c.name;
        gui->loadLayout(root, c.lowerLayout);
        gui->loadLayout(root, c.upperLayout);
        GUI::showWindow(root);
        CEGUI::Window* lower = GUI::getWindow(c.lower);
        CEGUI::Window* upper = GUI::getWindow(c.upper);
        ASSERT_NE(lower, nullptr);
        ASSERT_NE(upper, nullptr);

        lower->hide();
        upper->hide();
        const test::Frame alone = draw({c.upper});
        upper->hide();
        const test::Frame covering = draw({c.lower, c.upper});

        // The covered window draws something where the upper one lies, or
        // this compares nothing.
        upper->hide();
        const test::Frame below = draw({c.lower});

        // The inside of the frame, clear of its rounded corners and drop
        // shadow.
        const CEGUI::Rectf frame = GUI::getWindow(c.upperFrame)->getUnclippedOuterRect().get();
        const int margin = 16;
        int differing = 0, underneath = 0, total = 0;
        for (int y = int(frame.top()) + margin; y < int(frame.bottom()) - margin; ++y) {
            for (int x = int(frame.left()) + margin; x < int(frame.right()) - margin; ++x) {
                ++total;
                const Vec4i a = alone.at(x, y), b = covering.at(x, y), u = below.at(x, y);
                int d = 0, e = 0;
                for (int i = 0; i < 3; ++i) {
                    d += std::abs(a[i] - b[i]);
                    e += std::abs(u[i] - a[i]);
                }
                if (d > 12) ++differing;
                if (e > 60) ++underneath;
            }
        }
        ASSERT_GT(total, 10000);
        EXPECT_GT(underneath, total / 50) << "the covered window lies elsewhere";
        EXPECT_LT(differing, total / 1000)
            << differing << " of " << total << " pixels differ; "
            << test::saveFrame(covering, std::string("WindowsCover_") + c.name);
        GUI::getWindow(root)->hide();
    }
}

} // namespace
