// Whether there is an X display to draw on, and whether a missing one is a
// fault: the test command always starts Xvfb and sets
// BRIMWICK_REQUIRE_DISPLAY, so there a test that finds no display fails
// instead of skipping. Shared by the test programs (haveDisplay) and the
// fuzz harnesses, which have no GoogleTest.
#pragma once

#include <cstdlib>
#include <cstring>

namespace test {

inline bool displaySet()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

inline bool displayRequired()
{
    const char* required = std::getenv("BRIMWICK_REQUIRE_DISPLAY");
    return required && *required && std::strcmp(required, "0") != 0;
}

inline const char* const missingRequiredDisplay =
    "no X display (DISPLAY is not set), but BRIMWICK_REQUIRE_DISPLAY asks for one: the test command's Xvfb "
    "is missing";

} // namespace test
