#pragma once

#include <array>

#include "Component.h"
#include "Vec.h"

union SDL_Event;

// The keys, valued as SDL 1.2 key symbols: printable keys by their
// (lower-case) character codes, the rest from 256 up.
enum class Key : int
{
    Unknown = 0,
    Backspace = 8,
    Tab = 9,
    Clear = 12,
    Return = 13,
    Pause = 19,
    Escape = 27,
    Space = 32,
    Exclaim = 33,
    QuoteDbl = 34,
    Hash = 35,
    Dollar = 36,
    Ampersand = 38,
    Quote = 39,
    LeftParen = 40,
    RightParen = 41,
    Asterisk = 42,
    Plus = 43,
    Comma = 44,
    Minus = 45,
    Period = 46,
    Slash = 47,
    Num0 = 48,
    Num1 = 49,
    Num2 = 50,
    Num3 = 51,
    Num4 = 52,
    Num5 = 53,
    Num6 = 54,
    Num7 = 55,
    Num8 = 56,
    Num9 = 57,
    Colon = 58,
    Semicolon = 59,
    Less = 60,
    Equals = 61,
    Greater = 62,
    Question = 63,
    At = 64,
    LeftBracket = 91,
    Backslash = 92,
    RightBracket = 93,
    Caret = 94,
    Underscore = 95,
    BackQuote = 96,
    A = 97,
    B = 98,
    C = 99,
    D = 100,
    E = 101,
    F = 102,
    G = 103,
    H = 104,
    I = 105,
    J = 106,
    K = 107,
    L = 108,
    M = 109,
    N = 110,
    O = 111,
    P = 112,
    Q = 113,
    R = 114,
    S = 115,
    T = 116,
    U = 117,
    V = 118,
    W = 119,
    X = 120,
    Y = 121,
    Z = 122,
    Delete = 127,
    // The international keys World0 .. World95 are the symbols 160 .. 255.
    World0 = 160,
    World95 = 255,
    Kp0 = 256,
    Kp1 = 257,
    Kp2 = 258,
    Kp3 = 259,
    Kp4 = 260,
    Kp5 = 261,
    Kp6 = 262,
    Kp7 = 263,
    Kp8 = 264,
    Kp9 = 265,
    KpPeriod = 266,
    KpDivide = 267,
    KpMultiply = 268,
    KpMinus = 269,
    KpPlus = 270,
    KpEnter = 271,
    KpEquals = 272,
    Up = 273,
    Down = 274,
    Right = 275,
    Left = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F2 = 283,
    F3 = 284,
    F4 = 285,
    F5 = 286,
    F6 = 287,
    F7 = 288,
    F8 = 289,
    F9 = 290,
    F10 = 291,
    F11 = 292,
    F12 = 293,
    F13 = 294,
    F14 = 295,
    F15 = 296,
    NumLock = 300,
    CapsLock = 301,
    ScrollLock = 302,
    RShift = 303,
    LShift = 304,
    RCtrl = 305,
    LCtrl = 306,
    RAlt = 307,
    LAlt = 308,
    RMeta = 309,
    LMeta = 310,
    LSuper = 311,
    RSuper = 312,
    Mode = 313,
    Compose = 314,
    Help = 315,
    Print = 316,
    SysReq = 317,
    Break = 318,
    Menu = 319,
    Power = 320,
    Euro = 321,
    Undo = 322,
};

// The mouse buttons, valued as SDL 1.2 button numbers.
enum class MouseButton : int
{
    Left = 1,
    Middle = 2,
    Right = 3,
    WheelUp = 4,
    WheelDown = 5,
};

// The built-in component "Input": turns the keyboard and mouse events that
// the main loop delivers into states that the game polls once per tick.
// "Pressed" and "released" mean since the last tick, so a key pressed and
// let go between two ticks is seen as both, and as no longer down, by the
// next tick's update only.
class Input : public Component
{
public:
    explicit Input(Engine& engine);
    ~Input() override;

    // Keys and buttons that SDL 1.2 does not know read as never touched.
    bool isKeyDown(Key key) const;
    bool wasKeyPressed(Key key) const;
    bool wasKeyReleased(Key key) const;

    bool isMouseButtonDown(MouseButton button) const;
    bool wasMouseButtonPressed(MouseButton button) const;
    bool wasMouseButtonReleased(MouseButton button) const;

    // In window pixels.
    const Vec<2, int>& getMousePosition() const { return mousePosition; }
    // The relative motion of the last motion event since the last tick.
    const Vec<2, int>& getMouseMotion() const { return mouseMotion; }

    void onSDLEvent(const SDL_Event& event);
    void onUpdate();

private:
    // One state byte per key symbol (0 .. 322), then one per button (0 .. 5).
    static constexpr int keyCount = 323;
    static constexpr int buttonCount = 6;
    static constexpr int noIndex = -1;

    static int keyIndex(int symbol);
    static int buttonIndex(int button);

    bool hasBits(int index, unsigned char bits) const;
    void record(int index, bool pressed);
    void updateMousePosition();

    std::array<unsigned char, keyCount + buttonCount> buttons{};
    Vec<2, int> mousePosition{0, 0};
    Vec<2, int> mouseMotion{0, 0};
    // Whether any pressed or released bit may be set, so that quiet ticks
    // skip clearing the table.
    bool changed = false;
};
