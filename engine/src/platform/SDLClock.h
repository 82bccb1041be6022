#pragma once

#include "Clock.h"

// SDL's millisecond clock; needs the SDL timer subsystem.
class SDLClock final : public Clock
{
public:
    static SDLClock& inst();

    unsigned int getTicks() override;
    void delay(unsigned int milliseconds) override;

private:
    SDLClock() = default;
};
