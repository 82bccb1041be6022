#pragma once

// A source of monotonic time in ticks of a fixed rate. The engine times with
// the process's monotonic high-resolution clock; tests hand in a clock of
// their own to make timings exact.
class HighResClock
{
public:
    virtual ~HighResClock() = default;

    virtual unsigned long long getTicks() const = 0;
    virtual unsigned long long getTicksPerSecond() const = 0;

    // The system's monotonic clock (nanosecond ticks), never set back.
    static const HighResClock& monotonic();
};
