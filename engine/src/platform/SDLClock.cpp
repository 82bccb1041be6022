/*
 * Passes the Clock interface to SDL through one shared instance, with millisecond ticks and
 * delays.
 */
#include "platform/SDLClock.h"

#include <SDL.h>

SDLClock& SDLClock::inst()
{
    static SDLClock clock;
    return clock;
}

unsigned int SDLClock::getTicks()
{
    return SDL_GetTicks();
}

void SDLClock::delay(unsigned int milliseconds)
{
    SDL_Delay(milliseconds);
}
