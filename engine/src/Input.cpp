/*
 * Tracks keyboard keys and mouse buttons in a table of one byte per slot, fed by SDL events, along
 * with the mouse position and motion. Keys fill the first keyCount slots and mouse buttons follow
 * them. Each slot holds bits for held, newly pressed and newly released. onSDLEvent records
 * changes as they arrive, and onUpdate runs on every engine tick: it refreshes the pointer
 * position, zeroes the motion and clears the edge bits. The pressed and released queries therefore
 * report what happened since the last tick's clearing.
 */
#include "Input.h"

#include <SDL.h>

#include "Engine.h"

namespace {

// Set while the key or button is held.
constexpr unsigned char down = 1;
// Set on a press and kept until the next tick.
constexpr unsigned char pressed = 2;
// Set on a release and kept until the next tick.
constexpr unsigned char released = 4;

} // namespace

// The enumerations are SDL's numbers under names of our own, so that the
// public header needs no SDL; these guard the groups and their ends.
static_assert(static_cast<int>(Key::Backspace) == SDLK_BACKSPACE);
static_assert(static_cast<int>(Key::Return) == SDLK_RETURN);
static_assert(static_cast<int>(Key::Pause) == SDLK_PAUSE);
static_assert(static_cast<int>(Key::Escape) == SDLK_ESCAPE);
static_assert(static_cast<int>(Key::Space) == SDLK_SPACE);
static_assert(static_cast<int>(Key::Num0) == SDLK_0);
static_assert(static_cast<int>(Key::At) == SDLK_AT);
static_assert(static_cast<int>(Key::A) == SDLK_a);
static_assert(static_cast<int>(Key::Z) == SDLK_z);
static_assert(static_cast<int>(Key::Delete) == SDLK_DELETE);
static_assert(static_cast<int>(Key::World0) == SDLK_WORLD_0);
static_assert(static_cast<int>(Key::World95) == SDLK_WORLD_95);
static_assert(static_cast<int>(Key::Kp0) == SDLK_KP0);
static_assert(static_cast<int>(Key::KpEquals) == SDLK_KP_EQUALS);
static_assert(static_cast<int>(Key::Up) == SDLK_UP);
static_assert(static_cast<int>(Key::PageDown) == SDLK_PAGEDOWN);
static_assert(static_cast<int>(Key::F1) == SDLK_F1);
static_assert(static_cast<int>(Key::F15) == SDLK_F15);
static_assert(static_cast<int>(Key::NumLock) == SDLK_NUMLOCK);
static_assert(static_cast<int>(Key::LShift) == SDLK_LSHIFT);
static_assert(static_cast<int>(Key::Compose) == SDLK_COMPOSE);
static_assert(static_cast<int>(Key::Help) == SDLK_HELP);
static_assert(static_cast<int>(Key::Undo) == SDLK_UNDO);
// Fixes the end of SDL's key symbol range, so a build against an SDL with a different count stops
// here.
static_assert(SDLK_LAST == 323);
static_assert(static_cast<int>(MouseButton::Left) == SDL_BUTTON_LEFT);
static_assert(static_cast<int>(MouseButton::Middle) == SDL_BUTTON_MIDDLE);
static_assert(static_cast<int>(MouseButton::Right) == SDL_BUTTON_RIGHT);
static_assert(static_cast<int>(MouseButton::WheelUp) == SDL_BUTTON_WHEELUP);
static_assert(static_cast<int>(MouseButton::WheelDown) == SDL_BUTTON_WHEELDOWN);

// Reads the pointer once so mousePosition is valid before any motion event arrives.
Input::Input(Engine& engine) : Component(engine, "Input")
{
    updateMousePosition();
    connectEngineSignal(engine.sdlEvent, &Input::onSDLEvent);
    connectEngineSignal(engine.tick, &Input::onUpdate);
    engine.getLogger().fine("Input-Komponente initialisiert", __FILE_NAME__, __LINE__);
}

Input::~Input()
{
    getEngine().getLogger().fine("Input-Komponente heruntergefahren", __FILE_NAME__, __LINE__);
}

int Input::keyIndex(int symbol)
{
    // A symbol out of range gives noIndex, which every query treats as not held.
    return symbol >= 0 && symbol < keyCount ? symbol : noIndex;
}

int Input::buttonIndex(int button)
{
    // Mouse buttons follow the keys: button 1 lands in slot keyCount + 1.
    return button >= 0 && button < buttonCount ? keyCount + button : noIndex;
}

bool Input::hasBits(int index, unsigned char bits) const
{
    // noIndex is checked before the table is indexed.
    return index != noIndex && (buttons[index] & bits) != 0;
}

bool Input::isKeyDown(Key key) const
{
    return hasBits(keyIndex(static_cast<int>(key)), down);
}

bool Input::wasKeyPressed(Key key) const
{
    return hasBits(keyIndex(static_cast<int>(key)), pressed);
}

bool Input::wasKeyReleased(Key key) const
{
    return hasBits(keyIndex(static_cast<int>(key)), released);
}

bool Input::isMouseButtonDown(MouseButton button) const
{
    return hasBits(buttonIndex(static_cast<int>(button)), down);
}

bool Input::wasMouseButtonPressed(MouseButton button) const
{
    return hasBits(buttonIndex(static_cast<int>(button)), pressed);
}

bool Input::wasMouseButtonReleased(MouseButton button) const
{
    return hasBits(buttonIndex(static_cast<int>(button)), released);
}

// A tap within one tick leaves the slot at 6, with pressed and released both set and down clear.
void Input::record(int index, bool isPressed)
{
    // An event from outside the table (a newer SDL's symbols, an odd mouse)
    // must not write beside it.
    if (index == noIndex) return;
    // Pressed and released stay until the tick clears them: a tap between
    // two ticks must not be lost.
    if (isPressed)
        buttons[index] |= down | pressed;
    else
        buttons[index] = static_cast<unsigned char>((buttons[index] & ~down) | released);
    // Lets onUpdate skip the sweep on ticks that had no button events.
    changed = true;
}

void Input::onSDLEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        record(keyIndex(event.key.keysym.sym), event.key.state == SDL_PRESSED);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        record(buttonIndex(event.button.button), event.button.state == SDL_PRESSED);
        break;
    case SDL_MOUSEMOTION:
        // The relative motion is assigned, not added, so with several motion events between ticks
        // only the last one's value remains.
        mouseMotion = Vec<2, int>(event.motion.xrel, event.motion.yrel);
        mousePosition = Vec<2, int>(event.motion.x, event.motion.y);
        break;
    default:
        break;
    }
}

void Input::onUpdate()
{
    updateMousePosition();
    // Motion covers one tick only.
    mouseMotion = Vec<2, int>(0, 0);
    if (!changed) return;
    // Keeps only the held bit: 3 (down and pressed) becomes 1, and 4 (released) becomes 0.
    for (unsigned char& state : buttons)
        state &= down;
    changed = false;
}

void Input::updateMousePosition()
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    mousePosition = Vec<2, int>(x, y);
}
