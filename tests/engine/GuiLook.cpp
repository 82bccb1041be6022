// The BWLook scheme and the game's layouts, loaded into CEGUI's OpenGL
// renderer the way the game's GUI host loads them: every widget type must
// draw, every layout must hold the windows the dialogs look up, and CEGUI
// must not complain about any of the files.
//
// Set BRIMWICK_GUI_SHOTS to a directory to get a BMP of every layout there.

// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "Engine.h"
#include "RenderTest.h"
#include "TestSupport.h"

namespace {

// The frame size is used for the viewport, the readback buffer, the screenshot and the clamping in
// drawnPixels.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Everything is drawn over this colour, so a pixel of any other colour was
// drawn by CEGUI.
constexpr GLubyte kClear[3] = {40, 120, 90};

// CEGUI is set up once for the whole suite, and the fixture's static members hold that shared
// state. SetUpTestSuite opens the engine's window and bootstraps CEGUI into it; SetUp skips or
// fails each test unless that finished. TearDownTestSuite undoes it in reverse order.
class GuiLook : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without a display nothing is set up, and ready stays false; SetUp then skips every test
        // before that matters.
        if (!test::haveDisplay()) return;
        // The engine's window, as the game's GUI host draws into it.
        engine = test::openEngine(test::renderOptions(kWidth, kHeight)).release();
        // An ASSERT here only leaves this function. ready stays false, so each test then fails in
        // SetUp with "CEGUI did not start".
        ASSERT_EQ(engine->getError(), 0);
        try {
            CEGUI::OpenGLRenderer::bootstrapSystem();
            // The cast relies on the provider being CEGUI's DefaultResourceProvider, which
            // bootstrapSystem creates when it is given none.
            auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(
                CEGUI::System::getSingleton().getResourceProvider());
            // Each resource group points at its folder under gui/, with a trailing slash. Together
            // with the default groups set below, this lets later calls name files without a path.
            for (const char* group : {"imagesets", "fonts", "schemes", "looknfeel", "layouts"})
                provider->setResourceGroupDirectory(group, test::dataPath(std::string("gui/") + group + "/"));
            CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
            CEGUI::Font::setDefaultResourceGroup("fonts");
            CEGUI::Scheme::setDefaultResourceGroup("schemes");
            CEGUI::WidgetLookManager::setDefaultResourceGroup("looknfeel");
            CEGUI::WindowManager::setDefaultResourceGroup("layouts");

            // The scheme comes first, since it brings the imagesets, looks and window mappings
            // used by the fonts, the cursor image and the layouts. setDefaultFont then looks the
            // font up by name, so it must follow the font files.
            CEGUI::SchemeManager::getSingleton().createFromFile("BWLook.scheme");
            for (const char* font : {"Tovan-14.font", "Tovan-22.font", "Tovan-32.font"})
                CEGUI::FontManager::getSingleton().createFromFile(font);

            CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
            context.setDefaultFont("Tovan-14");
            context.getMouseCursor().setDefaultImage("BWLook/MouseArrow");
            // The root is a plain DefaultWindow. Every test adds its windows under it, and sheet()
            // returns it.
            context.setRootWindow(CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "Root"));
            // ready is set only after every step above succeeded; any CEGUI exception leaves it
            // false.
            ready = true;
        } catch (const CEGUI::Exception& e) {
            FAIL() << "CEGUI: " << e.getMessage();
        }
    }

    static void TearDownTestSuite()
    {
        // CEGUI is destroyed before the engine that owns the window it draws into. Both statics
        // are reset afterwards.
        if (ready) CEGUI::OpenGLRenderer::destroySystem();
        ready = false;
        delete engine;
        engine = nullptr;
    }

    void SetUp() override
    {
        if (!test::haveDisplay()) GTEST_SKIP() << "no display";
        // An ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(ready) << "CEGUI did not start";
    }

    // This dereferences the root window, so it is only valid while ready is true.
    static CEGUI::Window& sheet()
    {
        return *CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow();
    }

    // Draws one frame and reads it back (rows bottom-up, RGB).
    static std::vector<GLubyte> renderFrame()
    {
        // The frame is cleared to kClear so that every pixel CEGUI leaves alone keeps that exact
        // colour. The time pulse lets CEGUI update its windows before drawing.
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        CEGUI::System::getSingleton().injectTimePulse(0.01f);
        CEGUI::System::getSingleton().renderAllGUIContexts();
        std::vector<GLubyte> pixels(kWidth * kHeight * 3);
        // Pack alignment 1 keeps the rows tightly packed, matching the kWidth * 3 stride used for
        // indexing.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // The pixels are read before the swap, because the back buffer's contents are undefined
        // afterwards.
        SDL_GL_SwapBuffers();
        return pixels;
    }

    // How many pixels inside the window's screen rectangle CEGUI drew on.
    static int drawnPixels(const std::vector<GLubyte>& pixels, const CEGUI::Window& window)
    {
        // The unclipped outer rectangle is given in screen pixels with y growing downwards. OpenGL
        // rows run bottom-up, so screen row y is read at row kHeight - 1 - y; for example, y = 0
        // reads row 767.
        const CEGUI::Rectf r = window.getUnclippedOuterRect().get();
        int drawn = 0;
        // The bounds are clamped to the frame, so only the visible part of a window counts. A
        // rectangle entirely off screen gives 0.
        for (int y = std::max(0, int(r.top())); y < std::min(kHeight, int(r.bottom())); ++y) {
            for (int x = std::max(0, int(r.left())); x < std::min(kWidth, int(r.right())); ++x) {
                const GLubyte* p = &pixels[((kHeight - 1 - y) * kWidth + x) * 3];
                // A pixel counts as drawn if any channel differs from the clear colour. A pixel
                // CEGUI paints in exactly that colour is not counted.
                if (p[0] != kClear[0] || p[1] != kClear[1] || p[2] != kClear[2]) ++drawn;
            }
        }
        return drawn;
    }

    static void saveShot(const std::vector<GLubyte>& pixels, const std::string& name)
    {
        const char* dir = std::getenv("BRIMWICK_GUI_SHOTS");
        // Without the environment variable, no file is written.
        if (!dir) return;
        SDL_Surface* shot =
            SDL_CreateRGBSurface(SDL_SWSURFACE, kWidth, kHeight, 24, 0xff, 0xff00, 0xff0000, 0);
        // The rows are flipped back to top-down and copied one at a time, because the surface's
        // pitch may exceed kWidth * 3.
        for (int y = 0; y < kHeight; ++y) {
            const GLubyte* row = &pixels[(kHeight - 1 - y) * kWidth * 3];
            std::copy(row, row + kWidth * 3, static_cast<GLubyte*>(shot->pixels) + y * shot->pitch);
        }
        // The file is named after the given name, inside the directory from the environment.
        SDL_SaveBMP(shot, (std::string(dir) + "/" + name + ".bmp").c_str());
        SDL_FreeSurface(shot);
    }

    // Set in SetUpTestSuite and read by SetUp; it tells whether CEGUI is usable.
    static bool ready;
    static Engine* engine;
};

bool GuiLook::ready = false;
Engine* GuiLook::engine = nullptr;

// Every window type the scheme maps draws something of its own.
TEST_F(GuiLook, EveryMappedTypeDraws)
{
    // Collects every Falagard mapping whose name begins with "BWLook/", that is, whose prefix is
    // found at position 0.
    std::vector<std::string> types;
    auto mappings = CEGUI::WindowFactoryManager::getSingleton().getFalagardMappingIterator();
    for (; !mappings.isAtEnd(); ++mappings)
        if (mappings.getCurrentKey().find("BWLook/") == 0) types.push_back(mappings.getCurrentKey().c_str());
    // At least twelve types are required, so a scheme that lost its mappings fails here rather
    // than passing on a short list.
    ASSERT_GE(types.size(), 12u);

    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        try {
            // Every probe has the name "Probe". destroyWindow only queues the window and
            // cleanDeadPool frees it, so each probe is gone before the next one is created.
            CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type, "Probe");
            // The area runs from 100 to 400 across and 100 to 180 down, in absolute pixels. That
            // is 300 by 80, or 24000 pixels, so the bound of 300 drawn pixels is about 1.25 % of
            // it.
            window->setArea(CEGUI::URect(CEGUI::UDim(0, 100), CEGUI::UDim(0, 100), CEGUI::UDim(0, 400),
                                         CEGUI::UDim(0, 180)));
            window->setText("Probe");
            // parts that show nothing until their owner gives them a picture
            for (const char* image : {"NormalImage", "Image"})
                if (window->isPropertyPresent(image)) window->setProperty(image, "BWLook/White");
            window->show(); // a combo box's list starts hidden
            sheet().addChild(window);
            // Each type gets a frame of its own, and only pixels inside the probe's rectangle are
            // counted.
            const int drawn = drawnPixels(renderFrame(), *window);
            EXPECT_GT(drawn, 300) << "draws (almost) nothing";
            CEGUI::WindowManager::getSingleton().destroyWindow(window);
            CEGUI::WindowManager::getSingleton().cleanDeadPool();
        } catch (const CEGUI::Exception& e) {
            // The failure is recorded for this type and the loop moves on to the next.
            ADD_FAILURE() << "CEGUI: " << e.getMessage();
        }
    }
}

enum class Kind
{
    Top,
    Frame,
    Button,
    Checkbox,
    Radio,
    Slider,
    Text,
    Editbox,
    Listbox,
    Combobox
};

// Tells whether a window is of the widget kind the game expects. Top matches any window.
bool isKind(const CEGUI::Window& w, Kind kind)
{
    switch (kind) {
    case Kind::Top:
        return true;
    case Kind::Frame:
        return dynamic_cast<const CEGUI::FrameWindow*>(&w);
    case Kind::Button:
        return dynamic_cast<const CEGUI::PushButton*>(&w);
    case Kind::Checkbox:
        // CEGUI's RadioButton derives from ToggleButton, so a check box is a toggle that is not a
        // radio button.
        return dynamic_cast<const CEGUI::ToggleButton*>(&w) && !dynamic_cast<const CEGUI::RadioButton*>(&w);
    case Kind::Radio:
        return dynamic_cast<const CEGUI::RadioButton*>(&w);
    case Kind::Slider:
        return dynamic_cast<const CEGUI::Slider*>(&w);
    case Kind::Text:
        // Static text is recognised by its type name rather than by a class.
        return w.getType() == "BWLook/StaticText";
    case Kind::Editbox:
        return dynamic_cast<const CEGUI::Editbox*>(&w);
    case Kind::Listbox:
        return dynamic_cast<const CEGUI::Listbox*>(&w);
    case Kind::Combobox:
        return dynamic_cast<const CEGUI::Combobox*>(&w);
    }
    // Returned only for a value outside the enum.
    return false;
}

struct LayoutCase
{
    // The first entry is the layout's top window, whose name the test compares with the loaded
    // root.
    const char* file;
    // The windows the game looks up, by path from the root it loads them under.
    std::vector<std::pair<const char*, Kind>> windows;
};

// The paths are relative to the sheet and run from the layout's top window down, for example
// "Options/Window/OK".
const std::vector<LayoutCase> kLayouts = {
    {"Options.layout",
     {{"Options", Kind::Top},
      {"Options/Window", Kind::Frame},
      {"Options/Window/MasterVolume", Kind::Slider},
      {"Options/Window/SFXVolume", Kind::Slider},
      {"Options/Window/MusicVolume", Kind::Slider},
      {"Options/Window/ShadowQuality", Kind::Slider},
      {"Options/Window/ShadowQualityValue", Kind::Text},
      {"Options/Window/ParticleRate", Kind::Slider},
      {"Options/Window/ParticleRateValue", Kind::Text},
      {"Options/Window/MotionBlurring", Kind::Checkbox},
      {"Options/Window/OK", Kind::Button},
      {"Options/Window/Cancel", Kind::Button},
      {"Options/Window/Default", Kind::Button}}},
    {"Config.layout",
     {{"Config", Kind::Frame},
      {"Config/R800x600", Kind::Radio},
      {"Config/R1024x768", Kind::Radio},
      {"Config/R1280x1024", Kind::Radio},
      {"Config/Windowed", Kind::Checkbox},
      {"Config/VSync", Kind::Checkbox},
      {"Config/UseMIPMapping", Kind::Checkbox},
      {"Config/NoSound", Kind::Checkbox},
      {"Config/HardwareSound", Kind::Checkbox},
      {"Config/Software3DSoundQuality", Kind::Slider},
      {"Config/Software3DSoundQualityValue", Kind::Text},
      {"Config/OK", Kind::Button},
      {"Config/Quit", Kind::Button},
      {"Config/Default", Kind::Button}}},
    {"MainMenu.layout",
     {{"MainMenu", Kind::Top},
      {"MainMenu/StartGame", Kind::Button},
      {"MainMenu/Options", Kind::Button},
      {"MainMenu/Quit", Kind::Button}}},
    {"LevelSelection.layout",
     {{"LevelSelection", Kind::Top},
      {"LevelSelection/Window", Kind::Frame},
      {"LevelSelection/Window/CampaignList", Kind::Combobox},
      {"LevelSelection/Window/LevelList", Kind::Listbox},
      {"LevelSelection/Window/LevelName", Kind::Text},
      {"LevelSelection/Window/LevelDescription", Kind::Text},
      {"LevelSelection/Window/LevelHighscoresPlayers", Kind::Text},
      {"LevelSelection/Window/LevelHighscoresScores", Kind::Text},
      {"LevelSelection/Window/ResetLevelHighscores", Kind::Button},
      {"LevelSelection/Window/Play", Kind::Button},
      {"LevelSelection/Window/Quit", Kind::Button}}},
    {"InGameMenu.layout",
     {{"InGameMenu", Kind::Top},
      {"InGameMenu/Window", Kind::Frame},
      {"InGameMenu/Window/Continue", Kind::Button},
      {"InGameMenu/Window/Restart", Kind::Button},
      {"InGameMenu/Window/RestartFromCheckpoint", Kind::Button},
      {"InGameMenu/Window/Options", Kind::Button},
      {"InGameMenu/Window/Quit", Kind::Button}}},
    {"LevelCompleted.layout",
     {{"LevelCompleted", Kind::Top},
      {"LevelCompleted/Window", Kind::Frame},
      {"LevelCompleted/Window/Score", Kind::Text},
      {"LevelCompleted/Window/HighscoresPlayers", Kind::Text},
      {"LevelCompleted/Window/HighscoresScores", Kind::Text},
      {"LevelCompleted/Window/EnterName", Kind::Editbox},
      {"LevelCompleted/Window/EnterNameSubmit", Kind::Button},
      {"LevelCompleted/Window/PlayAgain", Kind::Button},
      {"LevelCompleted/Window/PlayNextLevel", Kind::Button},
      {"LevelCompleted/Window/Quit", Kind::Button}}},
};

// Gives the texts, lists and fields that the game fills at run time some
// content, so that they have something to draw.
void fillWithSamples(CEGUI::Window& window)
{
    // A list gets 24 rows, more than fit, and its second row (index 1) is selected so that the
    // selection brush draws too. The items are created with new and handed to the list.
    if (auto* list = dynamic_cast<CEGUI::Listbox*>(&window)) {
        // more rows than fit, so that the scroll bar shows
        for (int i = 1; i <= 24; ++i) {
            auto* item = new CEGUI::ListboxTextItem("Level " + CEGUI::PropertyHelper<int>::toString(i));
            item->setTextColours(CEGUI::Colour(0, 0, 0));
            item->setSelectionColours(CEGUI::Colour(1, 1, 1));
            item->setSelectionBrushImage("BWLook/ListboxSelection");
            list->addItem(item);
        }
        list->setItemSelectState(std::size_t(1), true);
        return;
    }
    // The combo box's drop list is opened so that it is drawn and counted as well.
    if (auto* combo = dynamic_cast<CEGUI::Combobox*>(&window)) {
        for (const char* campaign : {"Hauptkampagne", "Zeitrennen", "Bonuslevel"}) {
            auto* item = new CEGUI::ListboxTextItem(campaign);
            item->setTextColours(CEGUI::Colour(0, 0, 0));
            combo->addItem(item);
        }
        combo->setText("Hauptkampagne");
        combo->showDropList();
        return;
    }
    // A toggle is selected so that its checked look draws. No return follows, so its children are
    // still visited.
    if (auto* toggle = dynamic_cast<CEGUI::ToggleButton*>(&window)) toggle->setSelected(true);
    bool leaf = true;
    for (std::size_t i = 0; i < window.getChildCount(); ++i) {
        CEGUI::Window& child = *window.getChildAtIdx(i);
        // Auto windows are parts that belong to their owner and are skipped; any other child makes
        // this window a non-leaf and is filled in turn.
        if (child.isAutoWindow()) continue;
        leaf = false;
        fillWithSamples(child);
    }
    // Only an empty leaf gets the sample text, which is long enough to wrap and has two lines.
    // Windows that already have text keep it.
    if (leaf && window.getText().empty())
        window.setText("1. Beispieltext, der so lang ist, dass er umbrechen muss\n2. Noch einer");
}

// Each layout loads, holds the windows the game looks up, with the kind of
// widget it expects, and draws every one of them.
TEST_F(GuiLook, LayoutsHoldTheirWindows)
{
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.file);
        try {
            // The layout file is found by bare name through the "layouts" default group.
            CEGUI::Window* top = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(layout.file);
            sheet().addChild(top);
            fillWithSamples(*top);
            const std::vector<GLubyte> pixels = renderFrame();
            const std::string file = layout.file;
            // The screenshot is named after the file up to its first dot, so "Options.layout"
            // becomes "Options".
            saveShot(pixels, file.substr(0, file.find('.')));

            EXPECT_EQ(top->getName(), layout.windows.front().first);
            for (const auto& [path, kind] : layout.windows) {
                SCOPED_TRACE(path);
                // isChild resolves the slash path below the sheet. A missing window is reported,
                // and its kind and drawing checks are skipped.
                if (!sheet().isChild(path)) {
                    ADD_FAILURE() << "missing";
                    continue;
                }
                const CEGUI::Window& window = *sheet().getChild(path);
                EXPECT_TRUE(isKind(window, kind)) << "is a " << window.getType();
                // Top entries are not required to draw; every other listed window needs at least
                // one drawn pixel.
                if (kind != Kind::Top) {
                    EXPECT_GT(drawnPixels(pixels, window), 0) << "not drawn";
                }
            }
            // The layout is removed before the next one loads, so that names and pixels do not
            // carry over.
            CEGUI::WindowManager::getSingleton().destroyWindow(top);
            CEGUI::WindowManager::getSingleton().cleanDeadPool();
        } catch (const CEGUI::Exception& e) {
            ADD_FAILURE() << "CEGUI: " << e.getMessage();
        }
    }
}

// CEGUI logs every problem it meets in our files, even those it survives
// (an unknown property, say); the log of all the tests above must stay free
// of them, so this test comes last.
TEST_F(GuiLook, LogHasNoErrorsOrWarnings)
{
    // The file is read from the working directory, where CEGUI's default logger writes it.
    std::ifstream log("CEGUI.log");
    ASSERT_TRUE(log) << "no CEGUI.log in the working directory";
    std::string line, complaints;
    while (std::getline(log, line)) {
        // A line counts as a complaint when it carries an error or warning tag or mentions an
        // exception.
        const bool complaint = line.find("(Error)") != std::string::npos ||
                               line.find("(Warn)") != std::string::npos ||
                               line.find("Exception") != std::string::npos;
        // an exception's message is followed by its backtrace, one frame a line
        const bool backtrace =
            line.find("\t#") != std::string::npos || line.find("Backtrace") != std::string::npos;
        // Backtrace lines are dropped, so an exception is reported by its message and not again by
        // each frame that names it.
        if (complaint && !backtrace) complaints += line + "\n";
    }
    // Comparing with the empty string makes a failure print every complaint collected.
    EXPECT_EQ(complaints, "");
}

} // namespace
