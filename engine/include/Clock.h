#pragma once

// Where the main loop reads the time and waits. The engine runs on SDL's
// millisecond clock; a test hands the engine a clock of its own so that the
// loop's timing can be driven step by step.
class Clock
{
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock();

    // Milliseconds since an arbitrary start; wraps around, so only
    // differences taken in unsigned arithmetic mean anything.
    virtual unsigned int getTicks() = 0;

    virtual void delay(unsigned int milliseconds) = 0;
};
