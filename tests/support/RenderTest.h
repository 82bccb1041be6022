#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "ParameterMap.h"
#include "Vec.h"

#include <gtest/gtest.h>

class Video;

namespace test {

// Engine options for drawing tests: a window of the given size that fits on
// the test display, and no sound.
ParameterMap renderOptions(int width = 320, int height = 240);

// 8-bit RGBA pixels, row 0 at the top.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // The pixel at column x, row y (from the top); 0..255 per channel.
    Vec4i at(int x, int y) const;
};

// The back buffer of the current OpenGL context: what the next buffer swap
// would show. Read before the swap, which leaves the back buffer undefined.
Frame readBackBuffer(int width, int height);

// Writes pixels (row 0 at the top, 3 or 4 bytes each) as a PNG file.
bool writePng(const std::string& path, int width, int height, const std::uint8_t* pixels, int channels);

// Saves the frame as name + ".png" in the build tree's test-frames folder
// and returns the path; an empty string when it could not be written.
std::string saveFrame(const Frame& frame, const std::string& name);

// Success when the pixel's colour is within tolerance of expected (RGB).
testing::AssertionResult pixelIs(const Frame& frame, int x, int y, const Vec3i& expected, int tolerance = 2);

// An engine built from the options, tried again a few times while the X
// server refuses the connection. Check its error code.
std::unique_ptr<Engine> openEngine(const ParameterMap& options);

// A test with an engine whose window is open. Skips without a display. A
// failing test leaves its last grabbed frame in test-frames/ to be looked at;
// with BRIMWICK_SAVE_FRAMES set every grabbed frame is kept.
class RenderTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The options the engine is built from.
    virtual ParameterMap options() const { return renderOptions(); }

    // Replaces the engine by one built from these options.
    void reopen(const ParameterMap& options);

    Video& video() const;
    // Reads the back buffer at the window's resolution and remembers it.
    const Frame& grab();

    std::unique_ptr<Engine> engine;
    Frame lastFrame;
    int grabs = 0;
};

} // namespace test
