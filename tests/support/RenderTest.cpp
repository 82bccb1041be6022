/*
 * Support for drawing tests: RenderTest opens an engine with a window in SetUp through
 * openEngine's retries, and grab reads the OpenGL back buffer into a top-down Frame that pixelIs
 * checks colour by colour. The last grabbed frame is state shared by grab and TearDown, which
 * writes it as a PNG when the test failed; BRIMWICK_SAVE_FRAMES makes grab write every frame as it
 * is read. PNG files are built by hand: each chunk carries a CRC-32, and the image data is a zlib
 * stream of uncompressed blocks closed by an Adler-32, so no compression library is needed.
 */
#include "RenderTest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "Video.h"

#include <GL/gl.h>

namespace test {

namespace {

// Standard reflected CRC-32 as PNG chunks use it; the value is inverted on entry and exit, so
// passing an earlier result as crc continues that checksum over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores lengths, sizes and checksums most significant byte first: 0x0000014A becomes 00 00 01
// 4A.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk is its data length, four type letters, the data, then a CRC taken over type and data
// only, not the length.
void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out, crc32(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks: test images are
// small, and this needs no compressor.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& data)
{
    // The zlib header: 0x78 0x01 read as one 16-bit number is 30721 = 31 × 991, the multiple of 31
    // zlib requires.
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t offset = 0;
    // A do-while, so empty data still gets one final empty block. Each stored block holds at most
    // 65535 bytes: a byte that is 1 on the last block and 0 before it, then the length
    // little-endian and its ones' complement; 70000 bytes become blocks of 65535 and 4465.
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - offset);
        const bool last = offset + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + offset, data.begin() + offset + length);
        offset += length;
    } while (offset < data.size());

    // Adler-32 over the uncompressed data closes the stream, big-endian: for the single byte 1, a
    // = 2 and b = 2, giving 0x00020002.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

std::string frameDirectory()
{
    return binaryDir() + "/test-frames";
}

// Suite.test of the running test, or "frame" outside one; a '/' from parameterised names would
// otherwise split the file name into folders.
std::string currentTestName()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

} // namespace

ParameterMap renderOptions(int width, int height)
{
    ParameterMap options;
    options.set<unsigned int>("Video.Width", width);
    options.set<unsigned int>("Video.Height", height);
    options.set<bool>("Video.Windowed", true);
    options.set<bool>("Video.VSync", false);
    options.set<bool>("Audio.NoSound", true);
    return options;
}

Vec4i Frame::at(int x, int y) const
{
    // Rows are width * 4 bytes; at width 320, pixel (2, 1) starts at byte (320 + 2) * 4 = 1288. x
    // and y must lie inside the frame.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return Vec4i(p[0], p[1], p[2], p[3]);
}

Frame readBackBuffer(int width, int height)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    // Alignment 1 keeps rows packed tight at width * 4 bytes, matching the row arithmetic below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    frame.rgba.resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // OpenGL returns the bottom row first; flipping puts row 0 at the top, so at height 240 output
    // row 0 comes from input row 239.
    for (int y = 0; y < height; ++y)
        std::copy_n(&bottomUp[(height - 1 - y) * row], row, &frame.rgba[y * row]);
    return frame;
}

bool writePng(const std::string& path, int width, int height, const std::uint8_t* pixels, int channels)
{
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.push_back(8);                     // bits per channel
    // Colour type 6 for four channels and 2 for anything else, so callers must pass 3 or 4.
    header.push_back(channels == 4 ? 6 : 2); // RGBA or RGB
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, no interlace

    const std::size_t row = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> scanlines;
    // Each scanline is one filter-type byte followed by the row, so the data is height * (width *
    // channels + 1) bytes.
    for (int y = 0; y < height; ++y) {
        scanlines.push_back(0); // no filter
        scanlines.insert(scanlines.end(), pixels + y * row, pixels + (y + 1) * row);
    }

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(scanlines));
    putChunk(png, "IEND", {});
    return writeFile(path, std::string(png.begin(), png.end()));
}

std::string saveFrame(const Frame& frame, const std::string& name)
{
    std::error_code ignored;
    // A directory error is ignored here; it shows up as writePng failing and the empty result.
    std::filesystem::create_directories(frameDirectory(), ignored);
    const std::string path = frameDirectory() + "/" + name + ".png";
    // Without the alpha channel: the frame buffer's alpha is no transparency,
    // and an image viewer would show a cleared background as a hole.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
        rgb.insert(rgb.end(), &frame.rgba[i], &frame.rgba[i + 3]);
    return writePng(path, frame.width, frame.height, rgb.data(), 3) ? path : std::string();
}

testing::AssertionResult pixelIs(const Frame& frame, int x, int y, const Vec3i& expected, int tolerance)
{
    const Vec4i actual = frame.at(x, y);
    // Alpha is not compared; any one of red, green or blue off by more than tolerance fails.
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is (" << actual[0] << ", " << actual[1] << ", "
                   << actual[2] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ") within " << tolerance;
    return testing::AssertionSuccess();
}

std::unique_ptr<Engine> openEngine(const ParameterMap& options)
{
    // Only X11 has OpenGL; without this SDL would fall back to drivers that
    // take over the terminal before they fail.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // A busy X server now and then refuses a connection; that is the
    // display's trouble, not the engine's.
    constexpr int attempts = 5;
    // setenv's last argument 0 leaves a SDL_VIDEODRIVER already set in the environment in place.
    std::unique_ptr<Engine> engine;
    // Retries only while the engine reports 2 and its video 1; every other pair, success included,
    // ends the loop. After five such tries the last engine has been reset too, so an empty pointer
    // comes back.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        engine = std::make_unique<Engine>(options);
        if (engine->getError() != 2 || engine->getVideo().getError() != 1) break;
        engine.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return engine;
}

void RenderTest::SetUp()
{
    if (!haveDisplay()) GTEST_SKIP() << "no X display";
    reopen(options());
}

void RenderTest::reopen(const ParameterMap& options)
{
    // The old engine is destroyed before the new one is built, so two never exist at once; an
    // empty result or a nonzero error fails the test and returns from reopen.
    engine.reset();
    engine = openEngine(options);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->getError(), 0);
}

void RenderTest::TearDown()
{
    // Only a failed test that grabbed at least once leaves a file, named after the test.
    if (HasFailure() && !lastFrame.rgba.empty()) {
        const std::string path = saveFrame(lastFrame, currentTestName());
        if (!path.empty()) std::printf("last frame saved as %s\n", path.c_str());
    }
    engine.reset();
}

Video& RenderTest::video() const
{
    return engine->getVideo();
}

const Frame& RenderTest::grab()
{
    const Vec2i& size = video().getResolution();
    lastFrame = readBackBuffer(size.x(), size.y());
    // Any value, even empty or "0", turns saving on; files are numbered in grab order (name-0,
    // name-1), and the count rises whether or not a frame is saved.
    if (std::getenv("BRIMWICK_SAVE_FRAMES"))
        saveFrame(lastFrame, currentTestName() + "-" + std::to_string(grabs));
    ++grabs;
    return lastFrame;
}

} // namespace test
