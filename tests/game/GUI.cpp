// The game's CEGUI host on a real window: the committed look, layouts below
// named roots, the open-dialog test, SDL input reaching the widgets, drawing
// over the frame, and the look's files missing or broken.
#include "GuiTesting.h"

#include <filesystem>
#include <functional>

#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

namespace {

using test::GuiTest;

// A frame counts as drawn by the GUI where it differs from this colour.
const Vec3f background(0.25f, 0.5f, 0.75f);
const Vec3i backgroundBytes(64, 128, 191);

TEST_F(GuiTest, StartsWithTheGamesLook)
{
    EXPECT_EQ(engine->getComponentByName("GUI"), gui.get());
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    ASSERT_NE(context.getRootWindow(), nullptr);
    EXPECT_EQ(context.getRootWindow()->getName(), "Root");
    EXPECT_EQ(GUI::getWindow("Root"), context.getRootWindow());
    EXPECT_EQ(context.getRootWindow()->getType(), "DefaultWindow");
    ASSERT_NE(context.getDefaultFont(), nullptr);
    EXPECT_EQ(context.getDefaultFont()->getName(), "Tovan-14");
    for (const char* font : {"Tovan-14", "Tovan-22", "Tovan-32"})
        EXPECT_TRUE(CEGUI::FontManager::getSingleton().isDefined(font)) << font;
    ASSERT_NE(context.getMouseCursor().getDefaultImage(), nullptr);
    EXPECT_EQ(context.getMouseCursor().getDefaultImage()->getName(), "BWLook/MouseArrow");
    EXPECT_TRUE(CEGUI::WindowFactoryManager::getSingleton().isFalagardMappedType("BWLook/Button"));
    EXPECT_EQ(log->errors(""), 0);
    EXPECT_TRUE(std::filesystem::exists("CEGUI.log"));
}

// The component can be built again after the last one went, as start-up does
// after the configuration dialog's own GUI.
TEST_F(GuiTest, SecondGuiAfterTheFirst)
{
    gui.reset();
    gui = std::make_unique<GUI>(*engine);
    ASSERT_EQ(gui->getError(), 0);
    gui->loadLayout("Root", "Options.layout");
    EXPECT_NE(GUI::getWindow("Options/Window/OK"), nullptr);
}

TEST_F(GuiTest, LayoutsLoadHiddenBelowNamedRoots)
{
    gui->loadLayout("Root", "Options.layout");
    CEGUI::Window* options = GUI::getWindow("Options");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->getParent(), GUI::getWindow("Root"));
    EXPECT_FALSE(options->isVisible());
    CEGUI::Window* ok = GUI::getWindow("Options/Window/OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(dynamic_cast<CEGUI::PushButton*>(ok), nullptr);
    EXPECT_EQ(GUI::getWindowName(*ok), "Options/Window/OK");
    EXPECT_EQ(GUI::getWindowName(*options), "Options");

    // A new root is a hidden grouping window below the sheet; a second
    // layout under it goes beside the first.
    gui->loadLayout("MainMenuRoot", "MainMenu.layout");
    gui->loadLayout("MainMenuRoot", "LevelSelection.layout");
    CEGUI::Window* root = GUI::getWindow("MainMenuRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getType(), "DefaultWindow");
    EXPECT_FALSE(root->isVisible());
    EXPECT_EQ(root->getParent(), GUI::getWindow("Root"));
    EXPECT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(GUI::getWindow("Root")->getChildCount(), 2u); // "Options" and "MainMenuRoot"

    // The last segment "Options" appears in several layouts: the name path
    // below the root tells the windows apart.
    CEGUI::Window* menuOptions = GUI::getWindow("MainMenu/Options");
    ASSERT_NE(menuOptions, nullptr);
    EXPECT_NE(menuOptions, options);
    EXPECT_EQ(GUI::getWindowName(*menuOptions), "MainMenu/Options");
    EXPECT_EQ(GUI::getWindowName(*GUI::getWindow("LevelSelection/Window/Play")),
              "LevelSelection/Window/Play");
    EXPECT_EQ(GUI::getWindowName(*root), "MainMenuRoot");
    EXPECT_EQ(GUI::getWindowName(*GUI::getWindow("Root")), "Root");

    for (const char* unknown : {"", "OK", "Window/OK", "MainMenuRoot/Nothing", "Nothing"})
        EXPECT_EQ(GUI::getWindow(unknown), nullptr) << unknown;
    GUI::showWindow("Nothing"); // no window, nothing happens
    EXPECT_EQ(log->errors(""), 0);
}

// A layout whose top window's name is taken below the root stays out, and
// leaves no window behind.
TEST_F(GuiTest, SameLayoutTwiceUnderOneRoot)
{
    gui->loadLayout("Root", "Options.layout");
    CEGUI::Window* first = GUI::getWindow("Options/Window/OK");
    std::size_t windows = 0;
    for (auto all = GUI::getWindowManager().getIterator(); !all.isAtEnd(); ++all)
        ++windows;

    gui->loadLayout("Root", "Options.layout");
    EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
    EXPECT_EQ(GUI::getWindow("Options/Window/OK"), first);
    GUI::getWindowManager().cleanDeadPool();
    std::size_t after = 0;
    for (auto all = GUI::getWindowManager().getIterator(); !all.isAtEnd(); ++all)
        ++after;
    EXPECT_EQ(after, windows);
}

TEST_F(GuiTest, DialogVisibilityDrivesTheCursor)
{
    CEGUI::MouseCursor& cursor = CEGUI::System::getSingleton().getDefaultGUIContext().getMouseCursor();
    gui->loadLayout("Root", "Options.layout");
    gui->loadLayout("GameRoot", "InGameMenu.layout");
    engine->tick.emit();
    EXPECT_FALSE(GUI::isAnyWindowVisible()) << "the sheet and hidden roots do not count";
    EXPECT_FALSE(cursor.isVisible());

    GUI::showWindow("Options");
    EXPECT_TRUE(GUI::isAnyWindowVisible());
    EXPECT_TRUE(GUI::getWindow("Options")->isActive());
    EXPECT_FALSE(cursor.isVisible()) << "the cursor follows at the next tick";
    engine->tick.emit();
    EXPECT_TRUE(cursor.isVisible());

    GUI::getWindow("Options")->hide();
    engine->tick.emit();
    EXPECT_FALSE(GUI::isAnyWindowVisible());
    EXPECT_FALSE(cursor.isVisible());

    // A dialog under a hidden root is no open dialog.
    GUI::showWindow("InGameMenu");
    EXPECT_FALSE(GUI::isAnyWindowVisible());
    EXPECT_FALSE(GUI::isAnyWindowVisible(GUI::getWindow("GameRoot")));
    GUI::showWindow("GameRoot");
    EXPECT_TRUE(GUI::isAnyWindowVisible());
    EXPECT_TRUE(GUI::isAnyWindowVisible(GUI::getWindow("InGameMenu")));
    EXPECT_FALSE(GUI::isAnyWindowVisible(GUI::getWindow("Options")));
}

struct KeyCase
{
    SDLKey symbol;
    unsigned int hardware;
    unsigned int expected;
};

// A sample of every row of the key table, its ends included, and keys
// outside it, which pass the hardware scan code.
TEST(GuiKeys, TranslateToPcScanCodes)
{
    // clang-format off
    const KeyCase cases[] = {
        {SDLK_BACKSPACE, 0, 14}, {SDLK_TAB, 0, 15}, {SDLK_RETURN, 0, 28}, {SDLK_PAUSE, 0, 197},
        {SDLK_ESCAPE, 0, 1}, {SDLK_SPACE, 0, 57}, {SDLK_COMMA, 0, 51}, {SDLK_MINUS, 0, 12},
        {SDLK_PERIOD, 0, 52}, {SDLK_SLASH, 0, 53}, {SDLK_0, 0, 11}, {SDLK_1, 0, 2}, {SDLK_9, 0, 10},
        {SDLK_COLON, 0, 146}, {SDLK_SEMICOLON, 0, 39}, {SDLK_EQUALS, 0, 13}, {SDLK_LEFTBRACKET, 0, 26},
        {SDLK_BACKSLASH, 0, 43}, {SDLK_RIGHTBRACKET, 0, 27}, {SDLK_a, 0, 30}, {SDLK_m, 0, 50},
        {SDLK_q, 0, 16}, {SDLK_z, 0, 44}, {SDLK_DELETE, 0, 211}, {SDLK_KP0, 0, 82}, {SDLK_KP5, 0, 76},
        {SDLK_KP9, 0, 73}, {SDLK_KP_PERIOD, 0, 83}, {SDLK_KP_DIVIDE, 0, 181}, {SDLK_KP_MULTIPLY, 0, 55},
        {SDLK_KP_MINUS, 0, 74}, {SDLK_KP_PLUS, 0, 78}, {SDLK_KP_ENTER, 0, 156}, {SDLK_KP_EQUALS, 0, 141},
        {SDLK_UP, 0, 200}, {SDLK_DOWN, 0, 208}, {SDLK_RIGHT, 0, 205}, {SDLK_LEFT, 0, 203},
        {SDLK_INSERT, 0, 210}, {SDLK_HOME, 0, 199}, {SDLK_END, 0, 207}, {SDLK_PAGEUP, 0, 201},
        {SDLK_PAGEDOWN, 0, 209}, {SDLK_F1, 0, 59}, {SDLK_F10, 0, 68}, {SDLK_F11, 0, 87}, {SDLK_F12, 77, 88},
        {SDLK_F15, 0, 102}, {SDLK_NUMLOCK, 0, 69}, {SDLK_SCROLLOCK, 0, 70}, {SDLK_RSHIFT, 0, 54},
        {SDLK_LSHIFT, 0, 42}, {SDLK_RCTRL, 0, 157}, {SDLK_LCTRL, 0, 29}, {SDLK_RALT, 0, 184},
        {SDLK_LALT, 0, 56}, {SDLK_LSUPER, 0, 219}, {SDLK_RSUPER, 0, 220}, {SDLK_SYSREQ, 0, 183},
        {SDLK_MENU, 0, 221}, {SDLK_POWER, 0, 222},
        // outside the table
        {SDLK_CAPSLOCK, 58, 58}, {SDLK_QUOTE, 40, 40}, {SDLK_BACKQUOTE, 41, 41}, {SDLK_RMETA, 93, 93},
        {SDLK_PRINT, 99, 99}, {SDLK_WORLD_4, 26, 26}, {SDLK_UNKNOWN, 86, 86},
    };
    // clang-format on
    for (const KeyCase& c : cases)
        EXPECT_EQ(GUI::translateKey(c.symbol, c.hardware), c.expected) << "SDL key " << c.symbol;
}

// Characters go to the active widget: an edit box takes those that SDL
// translated.
TEST_F(GuiTest, CharactersReachTheActiveWidget)
{
    CEGUI::Window* box = GUI::getWindowManager().createWindow("BWLook/Editbox", "Name");
    box->setArea(
        CEGUI::URect(CEGUI::UDim(0, 10), CEGUI::UDim(0, 10), CEGUI::UDim(0, 300), CEGUI::UDim(0, 50)));
    GUI::getWindow("Root")->addChild(box);
    box->activate();

    key(SDLK_h, 51, 'H', true);
    key(SDLK_h, 51, 0, false);
    key(SDLK_i, 39, 'i', true);
    key(SDLK_QUOTE, 48, 0xE4, true); // a German keyboard's "ae" key
    key(SDLK_LSHIFT, 58, 0, true);   // no character
    EXPECT_EQ(std::string(box->getText().c_str()), "Hi\xC3\xA4") << "typed text arrives as UTF-8";

    key(SDLK_BACKSPACE, 22, 8, true);
    EXPECT_EQ(std::string(box->getText().c_str()), "Hi");
}

// Keys reach the active window by CEGUI's scan codes; X reports the keys
// outside the table by key codes 8 above the PC scan codes.
TEST_F(GuiTest, KeysReachTheActiveWindowByScanCode)
{
    CEGUI::Window* target = GUI::getWindowManager().createWindow("DefaultWindow", "Target");
    GUI::getWindow("Root")->addChild(target);
    target->activate();
    std::vector<unsigned int> down, up;
    target->subscribeEvent(CEGUI::Window::EventKeyDown,
                           CEGUI::Event::Subscriber([&](const CEGUI::EventArgs& args) {
                               down.push_back(static_cast<const CEGUI::KeyEventArgs&>(args).scancode);
                               return true;
                           }));
    target->subscribeEvent(CEGUI::Window::EventKeyUp,
                           CEGUI::Event::Subscriber([&](const CEGUI::EventArgs& args) {
                               up.push_back(static_cast<const CEGUI::KeyEventArgs&>(args).scancode);
                               return true;
                           }));

    key(SDLK_F12, 96, 0, true);
    key(SDLK_F12, 96, 0, false);
    key(SDLK_CAPSLOCK, 66, 0, true);
    key(SDLK_CAPSLOCK, 66, 0, false);
    key(SDLK_a, 38, 'a', true);
    key(SDLK_QUOTE, 48, '\'', true);
    EXPECT_EQ(down,
              (std::vector<unsigned int>{88, CEGUI::Key::Capital, CEGUI::Key::A, CEGUI::Key::Apostrophe}));
    EXPECT_EQ(up, (std::vector<unsigned int>{88, CEGUI::Key::Capital}));
}

TEST_F(GuiTest, MouseClickFiresTheButtonsHandler)
{
    gui->loadLayout("Root", "Options.layout");
    GUI::showWindow("Options");
    int clicks = 0;
    CEGUI::Window* ok = GUI::getWindow("Options/Window/OK");
    ok->subscribeEvent(CEGUI::PushButton::EventClicked,
                       CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) {
                           ++clicks;
                           return true;
                       }));

    // a press elsewhere and a release on the button is no click
    const CEGUI::Vector2f at = centreOf(*ok);
    moveMouse(5, 5);
    mouseButton(SDL_BUTTON_LEFT, true);
    moveMouse(int(at.d_x), int(at.d_y));
    mouseButton(SDL_BUTTON_LEFT, false);
    EXPECT_EQ(clicks, 0);

    click("Options/Window/OK");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getMouseCursor().getPosition(),
              CEGUI::Vector2f(int(at.d_x), int(at.d_y)));

    // the right button clicks nothing
    mouseButton(SDL_BUTTON_RIGHT, true);
    mouseButton(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, WheelTurnsOnPressOnly)
{
    gui->loadLayout("Root", "Options.layout");
    GUI::showWindow("Options");
    CEGUI::Window* ok = GUI::getWindow("Options/Window/OK");
    std::vector<float> turns;
    ok->subscribeEvent(CEGUI::Window::EventMouseWheel,
                       CEGUI::Event::Subscriber([&](const CEGUI::EventArgs& args) {
                           turns.push_back(static_cast<const CEGUI::MouseEventArgs&>(args).wheelChange);
                           return true;
                       }));
    const CEGUI::Vector2f at = centreOf(*ok);
    moveMouse(int(at.d_x), int(at.d_y));
    mouseButton(SDL_BUTTON_WHEELUP, true);
    mouseButton(SDL_BUTTON_WHEELUP, false);
    mouseButton(SDL_BUTTON_WHEELDOWN, true);
    mouseButton(SDL_BUTTON_WHEELDOWN, false);
    EXPECT_EQ(turns, (std::vector<float>{1, -1}));
}

// The GUI draws after the game state, over its frame, and leaves the
// engine's drawing as it found it.
TEST_F(GuiTest, DrawsOverTheFrame)
{
    gui->loadLayout("Root", "Options.layout");
    const Vec2i size = video().getResolution();

    video().clear(background);
    engine->postRender.emit();
    const test::Frame empty = grab();
    EXPECT_TRUE(test::pixelIs(empty, size.x() / 2, size.y() / 2, backgroundBytes)) << "nothing is open";

    GUI::showWindow("Options");
    video().clear(background);
    engine->postRender.emit();
    const test::Frame open = grab();
    const CEGUI::Rectf frame = GUI::getWindow("Options/Window")->getUnclippedOuterRect().get();
    int drawn = 0, total = 0;
    for (int y = int(frame.top()) + 2; y < int(frame.bottom()) - 2; y += 4) {
        for (int x = int(frame.left()) + 2; x < int(frame.right()) - 2; x += 4) {
            ++total;
            if (!test::pixelIs(open, x, y, backgroundBytes, 8)) ++drawn;
        }
    }
    EXPECT_GT(drawn, total * 9 / 10) << "the dialog covers its frame";
    EXPECT_TRUE(test::pixelIs(open, 2, 2, backgroundBytes)) << "and nothing outside it";
    EXPECT_TRUE(test::pixelIs(open, size.x() - 3, size.y() - 3, backgroundBytes));

    // Untextured drawing after the GUI is untextured still.
    video().drawFullScreenQuad(Vec4f(1, 0, 0, 1), Vec2i(0, 0), Vec2i(1, 1));
    EXPECT_TRUE(test::pixelIs(grab(), size.x() / 2, size.y() / 2, Vec3i(255, 0, 0)));
}

// A texture that the game had bound before the GUI drew is bound again when
// the game asks for it next, although CEGUI bound its own in between.
TEST_F(GuiTest, GameTexturesSurviveTheGuiDrawing)
{
    gui->loadLayout("Root", "Options.layout");
    GUI::showWindow("Options");
    const Vec2i size = video().getResolution();
    BasicResourceHandle<Texture> black = engine->getTextureManager().createTexture(Vec2i(4, 4), GL_RGB);
    ASSERT_TRUE(black);
    video().setTexture(black);
    const std::vector<GLubyte> texels(4 * 4 * 3, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, texels.data());

    engine->postRender.emit();
    video().setTexture(black);
    // black texels under a white quad: black wherever the game's texture is
    // the one bound
    video().drawFullScreenQuad(Vec4f(1, 1, 1, 1), Vec2i(0, 0), Vec2i(4, 4));
    const test::Frame frame = grab();
    for (const Vec2i& at : {Vec2i(2, 2), size / 2, size - Vec2i(3, 3)})
        EXPECT_TRUE(test::pixelIs(frame, at.x(), at.y(), Vec3i(0, 0, 0))) << at.x() << ", " << at.y();
}

// Fault handling on a private copy of the look, which the cases break.
class GuiFaults : public test::RenderTest
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories("data");
        fs::copy(test::dataPath("gui"), "data/gui", fs::copy_options::recursive);
        RenderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log = std::make_unique<test::LogRecorder>(engine->getLogger());
    }

    void TearDown() override
    {
        log.reset();
        RenderTest::TearDown();
    }

    // Replaces the first occurrence of `from` in the file.
    static void edit(const std::string& path, const std::string& from, const std::string& to)
    {
        std::string text = test::readFile(path);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << path << " lacks " << from;
        text.replace(at, from.size(), to);
        ASSERT_TRUE(test::writeFile(path, text));
    }

    test::FreshDirectory directory;
    std::unique_ptr<test::LogRecorder> log;
};

struct LookFault
{
    const char* name;
    std::function<void()> apply;
};

// A look that cannot be loaded fails the GUI with error 1 and one logged
// exception, takes CEGUI down cleanly, and a mended look starts again.
TEST_F(GuiFaults, BrokenLookFailsTheGui)
{
    namespace fs = std::filesystem;
    const LookFault faults[] = {
        {"scheme missing", [] { fs::remove("data/gui/schemes/BWLook.scheme"); }},
        {"scheme no XML", [] { test::writeFile("data/gui/schemes/BWLook.scheme", "<GUIScheme name="); }},
        {"imageset picture missing", [] { fs::remove("data/gui/imagesets/BWLook.png"); }},
        {"looks missing", [] { fs::remove("data/gui/looknfeel/BWLook.looknfeel"); }},
        {"font file missing", [] { fs::remove("data/gui/fonts/Tovan-22.font"); }},
        {"font face missing", [] { fs::remove("data/gui/fonts/DejaVuSans-Bold.ttf"); }},
        {"cursor image missing",
         [] { edit("data/gui/imagesets/BWLook.imageset", "name=\"MouseArrow\"", "name=\"Arrow\""); }},
    };
    for (const LookFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::remove_all("data/gui");
        fs::copy(test::dataPath("gui"), "data/gui", fs::copy_options::recursive);
        fault.apply();
        log->lines.clear();
        {
            GUI broken(*engine);
            EXPECT_EQ(broken.getError(), 1);
            EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
            EXPECT_EQ(log->lines.size(), 1u);
            engine->tick.emit(); // no slot is connected
        }
        EXPECT_EQ(CEGUI::System::getSingletonPtr(), nullptr);
    }

    fs::remove_all("data/gui");
    fs::copy(test::dataPath("gui"), "data/gui", fs::copy_options::recursive);
    GUI mended(*engine);
    EXPECT_EQ(mended.getError(), 0);
}

// A layout that cannot be loaded is logged and left out; the GUI goes on.
TEST_F(GuiFaults, BrokenLayoutIsLeftOut)
{
    const std::string dir = "data/gui/layouts/";
    std::string options = test::readFile(dir + "Options.layout");
    ASSERT_TRUE(test::writeFile(dir + "Truncated.layout", options.substr(0, options.size() / 2)));
    edit(dir + "Options.layout", "BWLook/Slider", "BWLook/NoSuchWidget");
    edit(dir + "MainMenu.layout", "<Window type=\"BWLook/Button\" name=\"Quit\">",
         "<Window type=\"BWLook/StaticImage\" name=\"Logo\">"
         "<Property name=\"Image\" value=\"BWLook/NoSuchImage\" /></Window>"
         "<Window type=\"BWLook/Button\" name=\"Quit\">");

    GUI gui(*engine);
    ASSERT_EQ(gui.getError(), 0);
    for (const char* layout : {"Missing.layout", "Truncated.layout", "Options.layout"}) {
        SCOPED_TRACE(layout);
        log->lines.clear();
        gui.loadLayout("MainMenuRoot", layout);
        EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
    }
    EXPECT_EQ(GUI::getWindow("Options"), nullptr) << "no half-loaded layout stays";
    EXPECT_EQ(GUI::getWindow("MainMenuRoot")->getChildCount(), 0u);

    // CEGUI itself passes over a property it cannot set, such as a missing
    // image, with a line in its own log: the rest of the layout works.
    log->lines.clear();
    gui.loadLayout("MainMenuRoot", "MainMenu.layout");
    EXPECT_EQ(log->errors(""), 0);
    for (const char* button : {"MainMenu/StartGame", "MainMenu/Options", "MainMenu/Quit"})
        EXPECT_NE(GUI::getWindow(button), nullptr) << button;
    EXPECT_NE(test::readFile("CEGUI.log").find("Image not defined: BWLook/NoSuchImage"), std::string::npos);

    gui.loadLayout("MainMenuRoot", "LevelSelection.layout");
    EXPECT_NE(GUI::getWindow("LevelSelection/Window/Play"), nullptr);
    GUI::showWindow("MainMenuRoot");
    GUI::showWindow("MainMenu");
    GUI::showWindow("LevelSelection");
    EXPECT_TRUE(GUI::isAnyWindowVisible());
    engine->tick.emit();
    engine->postRender.emit();
    EXPECT_EQ(log->errors(""), 0);
}

// An exception out of a handler that CEGUI calls while the GUI injects an
// event is logged, and the next event is taken as usual.
TEST_F(GuiTest, ExceptionInAnEventIsLogged)
{
    gui->loadLayout("Root", "Options.layout");
    GUI::showWindow("Options");
    int clicks = 0;
    GUI::getWindow("Options/Window/Cancel")
        ->subscribeEvent(CEGUI::PushButton::EventClicked,
                         CEGUI::Event::Subscriber([&](const CEGUI::EventArgs&) {
                             if (++clicks == 1) GUI::getWindow("Root")->getChild("NoSuchWindow");
                             return true;
                         }));
    click("Options/Window/Cancel");
    EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
    click("Options/Window/Cancel");
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
}

} // namespace
