#pragma once

// Key presses as SDL hands them to the engine's event signal, for tests that
// play a player's hands.

#include <SDL.h>

#include "Input.h"

namespace test {

inline SDL_Event keyEvent(int symbol, bool pressed)
{
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(symbol);
    return event;
}

inline SDL_Event keyEvent(Key key, bool pressed) { return keyEvent(static_cast<int>(key), pressed); }

} // namespace test
