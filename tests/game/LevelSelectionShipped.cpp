// The level selection over the game's own campaigns, as a newcomer first
// sees it: it opens on the training, and a completed level stays readable
// on the selection bar.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "GS_Menu.h"
#include "GuiText.h"
#include "Highscores.h"
#include "StateTesting.h"
#include "Video.h"
#include "WindowTesting.h"

#include <CEGUI/CEGUI.h>

namespace {

namespace fs = std::filesystem;

// Clears the saved highscores, marks the first training level completed and opens the menu state,
// then shows the level selection and checks the campaign, the level name and the first row on tick
// 5. That tick's frame is grabbed and the first list row is located in window pixels. The bar
// colour is taken as the row's most common quantised colour, and the text as the greenish pixel
// with the highest contrast against it, which must exceed 2.2.
const std::string selection = "LevelSelection/Window/";

// Relative luminance of a colour of 0..255 channels.
double luminance(const Vec4i& p)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        // The standard sRGB curve: small values are linear, the rest follow the 2.4 power, giving
        // linear light in 0..1.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}

double contrast(const Vec4i& a, const Vec4i& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The ratio runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05) =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class LevelSelectionShippedTest : public test::ShippedGameTest
{
protected:
    void SetUp() override
    {
        // Removing the file before loading means the only completed level is the one the test
        // sets.
        fs::remove("highscores.dat");
        Highscores::inst().load();
        ShippedGameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        menu = &addState<GS_Menu>(*context);
        engine->pushGameState("Menu", ParameterMap());
    }

    GS_Menu* menu = nullptr;
};

TEST_F(LevelSelectionShippedTest, OpensOnTheTrainingAndACompletedLevelReadsOnTheSelectionBar)
{
    Highscores::inst().setLevelCompleted("tutorial\\first.level");
    test::Frame frame;
    CEGUI::Rectf row;
    run([&](int tick) {
        // The window is shown at tick 3 and inspected two ticks later, at tick 5.
        if (tick == 3) GUI::showWindow("LevelSelection");
        if (tick == 5) {
            auto* campaigns = dynamic_cast<CEGUI::Combobox*>(GUI::getWindow(selection + "CampaignList"));
            auto* levels = dynamic_cast<CEGUI::Listbox*>(GUI::getWindow(selection + "LevelList"));
            EXPECT_EQ(utf8FromGuiText(campaigns->getText()), "Grundausbildung");
            EXPECT_EQ(utf8FromGuiText(campaigns->getListboxItemFromIndex(0)->getText()), "Grundausbildung");
            EXPECT_EQ(test::windowText(selection + "LevelName"), "Erster Flug");
            const auto* first = dynamic_cast<const MyItem*>(levels->getListboxItemFromIndex(0));
            EXPECT_TRUE(first && first->isSelected() && first->isCompleted());
            video().clear(Vec3f(0.0f, 0.0f, 0.0f));
            menu->render();
            engine->postRender.emit();
            frame = grab();
            // The first row of the list's inner area.
            const CEGUI::Rectf inner = levels->getListRenderArea();
            // Without a first item the height is 0, so the row assertion below fails.
            const float height = first ? first->getPixelSize().d_height : 0;
            const CEGUI::Vector2f origin = levels->getUnclippedInnerRect().get().getPosition();
            row = CEGUI::Rectf(origin.d_x + inner.left(), origin.d_y + inner.top(),
                               origin.d_x + inner.right(), origin.d_y + inner.top() + height);
        }
        // Returning false ends the run after tick 5.
        return tick < 5;
    });
    ASSERT_GT(row.getHeight(), 8);

    // The bar is the row's most common colour; the text is what lies
    // farthest from it, in the middle of the glyphs' strokes.
    std::map<int, int> colours;
    // Each channel drops to 5 bits and the three are packed into 15: (200, 100, 50) gives 25, 12,
    // 6, which is 25990.
    const auto key = [](const Vec4i& p) { return (p[0] / 8) << 10 | (p[1] / 8) << 5 | (p[2] / 8); };
    // The two-pixel inset skips the row's edges.
    for (int y = int(row.top()) + 2; y < int(row.bottom()) - 2; ++y)
        for (int x = int(row.left()) + 2; x < int(row.right()) - 2; ++x)
            ++colours[key(frame.at(x, y))];
    const int barKey = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                       })->first;
    // Decoding adds 4 to land mid-bucket: 25 gives 204.
    const Vec4i bar(((barKey >> 10) & 31) * 8 + 4, ((barKey >> 5) & 31) * 8 + 4, (barKey & 31) * 8 + 4, 255);
    // Starting at 1, the lowest ratio, leaves the text equal to the bar when no green pixel is
    // found, and the expectation then fails.
    double best = 1;
    Vec4i text = bar;
    for (int y = int(row.top()) + 2; y < int(row.bottom()) - 2; ++y)
        for (int x = int(row.left()) + 2; x < int(row.left()) + 200; ++x) {
            const Vec4i p = frame.at(x, y);
            // Green text: of the row's text colour (0.25, 0.65, 0.25).
            if (p[1] < p[0] + 40 || p[1] < p[2] + 40) continue;
            if (contrast(p, bar) > best) {
                best = contrast(p, bar);
                text = p;
            }
        }
    EXPECT_GT(best, 2.2) << "text " << text[0] << "," << text[1] << "," << text[2] << " on " << bar[0] << ","
                         << bar[1] << "," << bar[2] << "; "
                         << test::saveFrame(frame, "LevelSelectionShipped");
}

} // namespace
