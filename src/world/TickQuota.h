#pragma once

#include <cstddef>

// True the first time it is asked in a tick (known by the level time): for
// the one log line of a tick.
class OncePerTick
{
public:
    bool first(float time);

private:
    float last = -1;
};

// The count of one kind of thing a level makes, held to a bound of how many
// may exist and of how many one tick may make. A tick is known by the level
// time at which it runs.
class TickQuota
{
public:
    enum class Answer
    {
        Granted,
        Refused,
        // Refused, and for the first time in this tick: the caller says so.
        RefusedFirst
    };

    // Counts one more made at `time` while fewer than `maxHeld` exist (`held`
    // of them now) and this tick has made fewer than `perTick`.
    Answer take(float time, std::size_t held, unsigned maxHeld, unsigned perTick);

private:
    unsigned made = 0;
    float madeTime = 0;
    OncePerTick refusal;
};
