// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GUI.h"

#include <utility>

#include "Engine.h"
#include "Logger.h"
#include "Paths.h"
#include "Texture.h"
#include "Video.h"

#include <CEGUI/CEGUI.h>
#include <SDL.h>

namespace {

// The engine logger of the GUI that lives, for the static helpers; CEGUI
// keeps one system per process, so there is at most one.
Logger* guiLogger = nullptr;

// Logs on the logger of the GUI that currently lives, with the caller's line. While guiLogger is
// null (before a setup succeeds, or after the destructor) it logs nothing.
void logException(const CEGUI::Exception& exception, unsigned int line)
{
    if (guiLogger)
        guiLogger->error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(), __FILE_NAME__,
                         line);
}

// Marks the grouping roots that loadLayout creates below the sheet, so that
// window names can be given below them.
const CEGUI::String namedRootMark = "NamedRoot";

// Only the presence of the mark counts; loadLayout stores it with an empty value.
bool isNamedRoot(const CEGUI::Window& window)
{
    return window.isUserStringDefined(namedRootMark);
}

// Null while no CEGUI system exists, so the static helpers below find nothing instead of failing
// before construction or after destruction.
CEGUI::GUIContext* context()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? &system->getDefaultGUIContext() : nullptr;
}

// The window that the constructor sets as the root of the default context, which is the sheet;
// null without a system.
CEGUI::Window* sheetWindow()
{
    CEGUI::GUIContext* gui = context();
    return gui ? gui->getRootWindow() : nullptr;
}

using CEGUI::Key;

// SDL key symbols whose keys CEGUI knows by another code than the hardware
// scan code that SDL reports.
// clang-format off
constexpr std::pair<SDLKey, Key::Scan> keyTable[] = {
    {SDLK_BACKSPACE, Key::Backspace}, {SDLK_TAB, Key::Tab}, {SDLK_RETURN, Key::Return},
    {SDLK_PAUSE, Key::Pause}, {SDLK_ESCAPE, Key::Escape}, {SDLK_SPACE, Key::Space},
    {SDLK_COMMA, Key::Comma}, {SDLK_MINUS, Key::Minus}, {SDLK_PERIOD, Key::Period}, {SDLK_SLASH, Key::Slash},
    {SDLK_0, Key::Zero}, {SDLK_1, Key::One}, {SDLK_2, Key::Two}, {SDLK_3, Key::Three}, {SDLK_4, Key::Four},
    {SDLK_5, Key::Five}, {SDLK_6, Key::Six}, {SDLK_7, Key::Seven}, {SDLK_8, Key::Eight}, {SDLK_9, Key::Nine},
    {SDLK_COLON, Key::Colon}, {SDLK_SEMICOLON, Key::Semicolon}, {SDLK_EQUALS, Key::Equals},
    {SDLK_LEFTBRACKET, Key::LeftBracket}, {SDLK_BACKSLASH, Key::Backslash}, {SDLK_RIGHTBRACKET, Key::RightBracket},
    {SDLK_a, Key::A}, {SDLK_b, Key::B}, {SDLK_c, Key::C}, {SDLK_d, Key::D}, {SDLK_e, Key::E}, {SDLK_f, Key::F},
    {SDLK_g, Key::G}, {SDLK_h, Key::H}, {SDLK_i, Key::I}, {SDLK_j, Key::J}, {SDLK_k, Key::K}, {SDLK_l, Key::L},
    {SDLK_m, Key::M}, {SDLK_n, Key::N}, {SDLK_o, Key::O}, {SDLK_p, Key::P}, {SDLK_q, Key::Q}, {SDLK_r, Key::R},
    {SDLK_s, Key::S}, {SDLK_t, Key::T}, {SDLK_u, Key::U}, {SDLK_v, Key::V}, {SDLK_w, Key::W}, {SDLK_x, Key::X},
    {SDLK_y, Key::Y}, {SDLK_z, Key::Z},
    {SDLK_DELETE, Key::Delete},
    {SDLK_KP0, Key::Numpad0}, {SDLK_KP1, Key::Numpad1}, {SDLK_KP2, Key::Numpad2}, {SDLK_KP3, Key::Numpad3},
    {SDLK_KP4, Key::Numpad4}, {SDLK_KP5, Key::Numpad5}, {SDLK_KP6, Key::Numpad6}, {SDLK_KP7, Key::Numpad7},
    {SDLK_KP8, Key::Numpad8}, {SDLK_KP9, Key::Numpad9},
    {SDLK_KP_PERIOD, Key::Decimal}, {SDLK_KP_DIVIDE, Key::Divide}, {SDLK_KP_MULTIPLY, Key::Multiply},
    {SDLK_KP_MINUS, Key::Subtract}, {SDLK_KP_PLUS, Key::Add}, {SDLK_KP_ENTER, Key::NumpadEnter},
    {SDLK_KP_EQUALS, Key::NumpadEquals},
    {SDLK_UP, Key::ArrowUp}, {SDLK_DOWN, Key::ArrowDown}, {SDLK_RIGHT, Key::ArrowRight}, {SDLK_LEFT, Key::ArrowLeft},
    {SDLK_INSERT, Key::Insert}, {SDLK_HOME, Key::Home}, {SDLK_END, Key::End}, {SDLK_PAGEUP, Key::PageUp},
    {SDLK_PAGEDOWN, Key::PageDown},
    {SDLK_F1, Key::F1}, {SDLK_F2, Key::F2}, {SDLK_F3, Key::F3}, {SDLK_F4, Key::F4}, {SDLK_F5, Key::F5},
    {SDLK_F6, Key::F6}, {SDLK_F7, Key::F7}, {SDLK_F8, Key::F8}, {SDLK_F9, Key::F9}, {SDLK_F10, Key::F10},
    {SDLK_F11, Key::F11}, {SDLK_F12, Key::F12}, {SDLK_F13, Key::F13}, {SDLK_F14, Key::F14}, {SDLK_F15, Key::F15},
    {SDLK_NUMLOCK, Key::NumLock}, {SDLK_SCROLLOCK, Key::ScrollLock},
    {SDLK_RSHIFT, Key::RightShift}, {SDLK_LSHIFT, Key::LeftShift}, {SDLK_RCTRL, Key::RightControl},
    {SDLK_LCTRL, Key::LeftControl}, {SDLK_RALT, Key::RightAlt}, {SDLK_LALT, Key::LeftAlt},
    {SDLK_LSUPER, Key::LeftWindows}, {SDLK_RSUPER, Key::RightWindows},
    {SDLK_SYSREQ, Key::SysRq}, {SDLK_MENU, Key::AppMenu}, {SDLK_POWER, Key::Power},
};
// clang-format on

// SDL on X11 reports the X key code as the hardware scan code: the kernel's
// key code plus 8, and the kernel's codes are the PC set-1 codes for the
// keys that pass untranslated (Caps Lock, the quote, the back quote, the
// international keys).
unsigned int pcScanCode(const SDL_keysym& key)
{
    // Codes below 8 pass unchanged instead of wrapping around in the unsigned subtraction: a
    // reported 66 becomes 58, a reported 5 stays 5.
    return key.scancode >= 8 ? key.scancode - 8u : key.scancode;
}

// Symbols listed in the table take the table's code; any other key falls back to its adjusted
// hardware scan code.
Key::Scan ceguiKey(const SDL_keysym& key)
{
    return static_cast<Key::Scan>(GUI::translateKey(key.sym, pcScanCode(key)));
}

} // namespace

GUI::GUI(Engine& engine) : Component(engine, "GUI")
{
    try {
        // The renderer takes the window's resolution as its display size.
        const Vec2i& resolution = engine.getVideo().getResolution();
        renderer = &CEGUI::OpenGLRenderer::create(
            CEGUI::Sizef(static_cast<float>(resolution.x()), static_cast<float>(resolution.y())));
        // The null arguments leave CEGUI to its default modules, the resource provider among them,
        // which the cast below relies on; CEGUI's own log goes to "CEGUI.log".
        system = &CEGUI::System::create(*renderer, nullptr, nullptr, nullptr, nullptr, "", "CEGUI.log");

        // Each kind of file gets its own resource group, so the create calls below pass only file
        // names.
        CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
        CEGUI::Font::setDefaultResourceGroup("fonts");
        CEGUI::Scheme::setDefaultResourceGroup("schemes");
        CEGUI::WidgetLookManager::setDefaultResourceGroup("looknfeel");
        CEGUI::WindowManager::setDefaultResourceGroup("layouts");

        auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(system->getResourceProvider());
        // Each group reads from the subdirectory of "data\gui\" with the group's name, passed
        // through toNativePath.
        for (const char* group : {"imagesets", "fonts", "schemes", "looknfeel", "layouts"})
            provider->setResourceGroupDirectory(group,
                                                toNativePath(std::string("data\\gui\\") + group + "\\"));

        // The scheme comes first: it brings the window types and images that the calls below name,
        // such as the cursor "BWLook/MouseArrow".
        CEGUI::SchemeManager::getSingleton().createFromFile("BWLook.scheme");
        for (const char* font : {"Tovan-14.font", "Tovan-22.font", "Tovan-32.font"})
            CEGUI::FontManager::getSingleton().createFromFile(font);

        CEGUI::GUIContext& gui = system->getDefaultGUIContext();
        // "Tovan-14" names one of the fonts just loaded from their files.
        gui.setDefaultFont("Tovan-14");
        gui.getMouseCursor().setDefaultImage("BWLook/MouseArrow");
        // The sheet "Root" is where every getWindow lookup starts; loadLayout hangs the named
        // roots below it.
        sheet = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "Root");
        gui.setRootWindow(sheet);
    } catch (const CEGUI::Exception& exception) {
        // The system or renderer may already exist here; the destructor still destroys whichever
        // pointer is set.
        setError(1);
        engine.getLogger().error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(),
                                 __FILE_NAME__, __LINE__);
        // Returning here skips the logger and the engine signals, so a GUI that failed gets no
        // events, ticks or render calls.
        return;
    }

    // Set only after a complete setup, so the static helpers log only while a working GUI exists.
    guiLogger = &engine.getLogger();
    connectEngineSignal(engine.postRender, &GUI::onRender);
    connectEngineSignal(engine.sdlEvent, &GUI::onEvent);
    connectEngineSignal(engine.tick, &GUI::onTick);
}

GUI::~GUI()
{
    // Cleared before the teardown so helpers called afterwards stay silent; the comparison keeps a
    // logger that belongs to another engine.
    if (guiLogger == &getEngine().getLogger()) guiLogger = nullptr;
    try {
        // The system destroys the windows, fonts and images, which the
        // renderer's textures must outlive.
        if (system) CEGUI::System::destroy();
        if (renderer) CEGUI::OpenGLRenderer::destroy(*renderer);
    } catch (const CEGUI::Exception& exception) {
        getEngine().getLogger().error(std::string("CEGUI-Exception: ") + exception.getMessage().c_str(),
                                      __FILE_NAME__, __LINE__);
    }
}

void GUI::loadLayout(const std::string& rootName, const std::string& layoutFile)
{
    try {
        // A name that getWindow already finds serves as the root as it is: "Root" returns the
        // sheet, so layouts loaded under "Root" go directly below the sheet.
        CEGUI::Window* root = getWindow(rootName);
        if (!root) {
            root = getWindowManager().createWindow("DefaultWindow", rootName);
            // The mark makes getWindow search below this root.
            root->setUserString(namedRootMark, "");
            // While the root is hidden, every layout below it stays effectively hidden as well.
            root->hide();
            sheet->addChild(root);
        }
        CEGUI::Window* layout = getWindowManager().loadLayoutFromFile(layoutFile);
        // The layout stays hidden until showWindow is called for it.
        layout->hide();
        try {
            root->addChild(layout);
        } catch (const CEGUI::Exception&) {
            // a window of that name is there already: the layout stays out
            getWindowManager().destroyWindow(layout);
            // Rethrown so that the outer handler logs it once; the layout was destroyed first
            // because no parent owns it.
            throw;
        }
    } catch (const CEGUI::Exception& exception) {
        logException(exception, __LINE__);
    }
}

// Looks at the sheet's own name, then at a path below the sheet, then below each direct child of
// the sheet that carries the mark, in child order; the first match wins. Example:
// "Options/Window/OK" loaded under "MainMenuRoot" is not below the sheet directly, so the loop
// reaches that root and returns its descendant.
CEGUI::Window* GUI::getWindow(const std::string& name)
{
    CEGUI::Window* top = sheetWindow();
    // An empty name finds nothing instead of matching anything.
    if (!top || name.empty()) return nullptr;
    if (name == top->getName().c_str()) return top;
    if (top->isChild(name)) return top->getChild(name);
    // Only direct children of the sheet count as named roots; marked windows further down are not
    // searched.
    for (std::size_t i = 0; i < top->getChildCount(); ++i) {
        CEGUI::Window* root = top->getChildAtIdx(i);
        if (isNamedRoot(*root) && root->isChild(name)) return root->getChild(name);
    }
    return nullptr;
}

std::string GUI::getWindowName(const CEGUI::Window& window)
{
    std::string name = window.getName().c_str();
    // Prefixes parent names up to, but excluding, the first named root or the sheet (the only
    // window without a parent), mirroring getWindow. Example: OK below Window below Options below
    // MainMenuRoot gives "Options/Window/OK"; the sheet itself gives "Root".
    for (const CEGUI::Window* parent = window.getParent();
         parent && parent->getParent() && !isNamedRoot(*parent); parent = parent->getParent())
        name = std::string(parent->getName().c_str()) + "/" + name;
    return name;
}

void GUI::showWindow(const std::string& name)
{
    CEGUI::Window* window = getWindow(name);
    // A name that finds no window does nothing, without a log line.
    if (!window) return;
    try {
        window->show();
        // Activation brings the window to the front of its siblings.
        window->activate();
    } catch (const CEGUI::Exception& exception) {
        logException(exception, __LINE__);
    }
}

CEGUI::WindowManager& GUI::getWindowManager()
{
    return CEGUI::WindowManager::getSingleton();
}

// Depth first: a branch ends at the first window that is not effectively visible; a visible window
// of any other type counts at once, while a visible "DefaultWindow" counts only through its
// children. Example: with a marked root shown and all layouts below it hidden, the result is
// false.
bool GUI::isAnyWindowVisible(CEGUI::Window* from)
{
    // Null means the whole sheet, which is how onTick asks.
    if (!from) from = sheetWindow();
    if (!from || !from->isEffectiveVisible()) return false;
    if (from->getType() != "DefaultWindow") return true;
    for (std::size_t i = 0; i < from->getChildCount(); ++i)
        if (isAnyWindowVisible(from->getChildAtIdx(i))) return true;
    return false;
}

unsigned int GUI::translateKey(SDLKey symbol, unsigned int scanCode)
{
    // A linear search through the table; the first entry with the symbol wins.
    for (const auto& [key, code] : keyTable)
        if (key == symbol) return code;
    return scanCode;
}

void GUI::onRender()
{
    // CEGUI binds textures behind the engine's back; the engine's record of
    // the bound texture must not survive that.
    getEngine().getVideo().setTexture(BasicResourceHandle<Texture>(), false);
    try {
        system->renderAllGUIContexts();
    } catch (const CEGUI::Exception& exception) {
        logException(exception, __LINE__);
    }
}

void GUI::onEvent(const SDL_Event& event)
{
    // The system is set here because the signals are only connected after a complete setup.
    CEGUI::GUIContext& gui = system->getDefaultGUIContext();
    try {
        switch (event.type) {
        case SDL_KEYDOWN:
            gui.injectKeyDown(ceguiKey(event.key.keysym));
            // Characters go separately from key codes; a key event whose unicode value is 0 sends
            // only the key code.
            if (event.key.keysym.unicode != 0) gui.injectChar(event.key.keysym.unicode);
            break;
        case SDL_KEYUP:
            gui.injectKeyUp(ceguiKey(event.key.keysym));
            break;
        case SDL_MOUSEMOTION:
            gui.injectMousePosition(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            switch (event.button.button) {
            case SDL_BUTTON_LEFT:
                gui.injectMouseButtonDown(CEGUI::LeftButton);
                break;
            case SDL_BUTTON_MIDDLE:
                gui.injectMouseButtonDown(CEGUI::MiddleButton);
                break;
            case SDL_BUTTON_RIGHT:
                gui.injectMouseButtonDown(CEGUI::RightButton);
                break;
            // SDL reports the wheel as button presses; only the press is turned into a wheel step,
            // and the matching release is left out below.
            case SDL_BUTTON_WHEELUP:
                gui.injectMouseWheelChange(+1);
                break;
            case SDL_BUTTON_WHEELDOWN:
                gui.injectMouseWheelChange(-1);
                break;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            switch (event.button.button) {
            case SDL_BUTTON_LEFT:
                gui.injectMouseButtonUp(CEGUI::LeftButton);
                break;
            case SDL_BUTTON_MIDDLE:
                gui.injectMouseButtonUp(CEGUI::MiddleButton);
                break;
            case SDL_BUTTON_RIGHT:
                gui.injectMouseButtonUp(CEGUI::RightButton);
                break;
            }
            break;
        }
    } catch (const CEGUI::Exception& exception) {
        logException(exception, __LINE__);
    }
}

void GUI::onTick()
{
    const float seconds = getEngine().getTickDurationInSeconds();
    try {
        // The system and the default context each get the engine's fixed tick length.
        system->injectTimePulse(seconds);
        CEGUI::GUIContext& gui = system->getDefaultGUIContext();
        gui.injectTimePulse(seconds);
        // The cursor is shown only while isAnyWindowVisible finds an open dialog.
        gui.getMouseCursor().setVisible(isAnyWindowVisible());
    } catch (const CEGUI::Exception& exception) {
        logException(exception, __LINE__);
    }
}
