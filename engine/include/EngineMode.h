#pragma once

// How the main loop paces itself.
enum class EngineMode
{
    // Ticks follow real time; frames are drawn and the loop waits.
    NORMAL = 0,
    // One tick per loop pass, as fast as possible: nothing is drawn and the
    // loop never waits, also while the window is inactive.
    FAST = 1,
};
