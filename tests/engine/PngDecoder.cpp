#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/ImageDecoder.h"
#include "image/PngDecoder.h"

#include <png.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The image every format is made from: 13 x 9, odd sides so that every pass
// of the interlacing has its own columns and rows.
constexpr int width = 13;
constexpr int height = 9;

std::uint8_t sample(int x, int y, int channel)
{
    return static_cast<std::uint8_t>(x * 37 + y * 91 + channel * 53 + 1);
}

struct Format
{
    const char* name;
    int colourType;
    int depth;
    bool transparentColour = false; // a tRNS chunk
};

void appendTo(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp)
{
}

int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// The sample of a channel as stored at the format's depth, and the 8-bit
// value the decoder is to give for it: 16-bit samples keep their high byte,
// grey levels below 8 bits spread over 0..255.
unsigned stored(const Format& f, int x, int y, int channel)
{
    const unsigned value = sample(x, y, channel);
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) return value % (1u << std::min(f.depth, 2));
    if (f.depth == 16) return value << 8 | ((x + channel) & 0xFF);
    return value >> (8 - f.depth);
}

unsigned decoded(const Format& f, unsigned storedValue)
{
    if (f.depth == 16) return storedValue >> 8;
    return storedValue * 255 / ((1u << f.depth) - 1);
}

const png_color palette[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}};
const png_byte paletteAlpha[2] = {0, 128};

Bytes encode(const Format& f, bool interlaced)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendTo, noFlush);
    png_set_IHDR(png, info, width, height, f.depth, f.colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, f.depth == 1 ? 2 : 4);
        if (f.transparentColour) png_set_tRNS(png, info, paletteAlpha, 2, nullptr);
    } else if (f.transparentColour) {
        // The colour of the first pixel is the transparent one.
        png_color_16 colour{};
        colour.gray = static_cast<png_uint_16>(stored(f, 0, 0, 0));
        colour.red = static_cast<png_uint_16>(stored(f, 0, 0, 0));
        colour.green = static_cast<png_uint_16>(stored(f, 0, 0, 1));
        colour.blue = static_cast<png_uint_16>(stored(f, 0, 0, 2));
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    if (f.depth < 8) png_set_packing(png);
    if (f.depth == 16) png_set_swap(png); // the rows below hold 16-bit values in this machine's order

    const int channels = channelsOf(f.colourType);
    const int bytesPerSample = f.depth == 16 ? 2 : 1;
    std::vector<Bytes> rows(height, Bytes(std::size_t(width) * channels * bytesPerSample));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned value = stored(f, x, y, c);
                std::uint8_t* at = rows[y].data() + (std::size_t(x) * channels + c) * bytesPerSample;
                if (bytesPerSample == 2) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(value);
                    std::memcpy(at, &wide, 2);
                } else {
                    *at = static_cast<std::uint8_t>(value);
                }
            }
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The RGBA that the texture loader is to see for the pixel.
std::vector<unsigned> expectedPixel(const Format& f, int x, int y)
{
    if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
        const unsigned index = stored(f, x, y, 0);
        const png_color& colour = palette[index];
        const unsigned alpha = f.transparentColour && index < 2 ? paletteAlpha[index] : 255;
        return {colour.red, colour.green, colour.blue, alpha};
    }
    const bool grey = (f.colourType & PNG_COLOR_MASK_COLOR) == 0;
    const int colours = grey ? 1 : 3;
    std::vector<unsigned> pixel;
    for (int c = 0; c < 3; ++c)
        pixel.push_back(decoded(f, stored(f, x, y, grey ? 0 : c)));
    if (f.colourType & PNG_COLOR_MASK_ALPHA) {
        pixel.push_back(decoded(f, stored(f, x, y, colours)));
    } else {
        bool transparent = f.transparentColour;
        for (int c = 0; c < colours; ++c)
            transparent = transparent && stored(f, x, y, c) == stored(f, 0, 0, c);
        pixel.push_back(transparent ? 0 : 255);
    }
    return pixel;
}

const Format formats[] = {
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
    {"RGB 8 with a transparent colour", PNG_COLOR_TYPE_RGB, 8, true},
    {"RGB 16 with a transparent colour", PNG_COLOR_TYPE_RGB, 16, true},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"palette 2 with transparency", PNG_COLOR_TYPE_PALETTE, 2, true},
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
    {"grey 8 with a transparent level", PNG_COLOR_TYPE_GRAY, 8, true},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
};

bool hasAlpha(const Format& f)
{
    return (f.colourType & PNG_COLOR_MASK_ALPHA) != 0 || f.transparentColour;
}

} // namespace

TEST(PngDecoder, EveryKindOfPngBecomesRgba)
{
    for (const Format& f : formats)
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (interlaced ? ", interlaced" : ""));
            const Bytes file = encode(f, interlaced);
            PngImage image;
            ASSERT_EQ(decodePng(file.data(), file.size(), 1000, image), PngResult::Ok);
            EXPECT_EQ(image.width, unsigned(width));
            EXPECT_EQ(image.height, unsigned(height));
            EXPECT_EQ(image.hasAlpha, hasAlpha(f));
            ASSERT_EQ(image.rgba.size(), std::size_t(width) * height * 4);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* at = image.rgba.data() + (std::size_t(y) * width + x) * 4;
                    const std::vector<unsigned> actual(at, at + 4);
                    ASSERT_EQ(actual, expectedPixel(f, x, y)) << x << ", " << y;
                }
        }
}

TEST(PngDecoder, TheTextureLoadersDecoderGivesThePngsPixels)
{
    const Format& f = formats[4]; // RGB with a transparent colour
    const Bytes file = encode(f, true);
    DecodedImage image;
    ASSERT_EQ(decodeImage(file.data(), file.size(), 1000, image), 0);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(image.loader, "PNG Image Loader based on libpng");
    ASSERT_EQ(image.rgba.size(), std::size_t(width) * height * 4);
    EXPECT_EQ(std::vector<unsigned>(image.rgba.begin(), image.rgba.begin() + 4), expectedPixel(f, 0, 0));

    // Too many pixels: refused from the header. Damaged data: no image to
    // the loader, as it has always been.
    EXPECT_EQ(decodeImage(file.data(), file.size(), width * height - 1, image), 4);
    EXPECT_EQ(decodeImage(file.data(), file.size() / 2, 1000, image), 3);
    Bytes damaged = file;
    damaged[damaged.size() / 2] ^= 0xFF;
    EXPECT_EQ(decodeImage(damaged.data(), damaged.size(), 1000, image), 3);
}

namespace {

void putBigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes chunk(const char* type, const Bytes& data)
{
    Bytes out;
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + 4, static_cast<uInt>(out.size() - 4));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
    return out;
}

Bytes deflated(const Bytes& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

// The bytes followed by `zeros` zero bytes, deflated as one stream without
// ever holding the zeros at once.
Bytes deflatedWithZeros(const Bytes& start, std::size_t zeros, int level)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, level), Z_OK);
    const Bytes nothing(std::size_t(1) << 20, 0);
    Bytes out;
    std::uint8_t buffer[1 << 16];
    const auto feed = [&](const Bytes& input, std::size_t length, int flush) {
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(start, start.size(), Z_NO_FLUSH);
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t piece = std::min(left, nothing.size());
        left -= piece;
        feed(nothing, piece, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A 1 x 1 PNG whose chunks (IHDR first) are followed by `before` ahead of
// the image data and `after` behind it.
Bytes onePixelWith(const Bytes& before, const Bytes& imageData, const Bytes& after)
{
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes header = {0, 0, 0, 1, 0, 0, 0, 1, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0};
    return concat(
        {signature, chunk("IHDR", header), before, chunk("IDAT", imageData), after, chunk("IEND", {})});
}

const Bytes onePixel = {0, 10, 20, 30}; // no filter, then R, G, B

} // namespace

TEST(PngDecoder, TextChunksAreNeitherInflatedNorKept)
{
    // Each text inflates to 7.5 MB, just below what libpng keeps of one
    // chunk by default; there are 80 of them in a file of less than a
    // megabyte. Inflated and kept they would take 600 MB.
    const std::size_t textBytes = 7500000;
    const Bytes text = deflatedWithZeros({}, textBytes, Z_BEST_COMPRESSION);
    const Bytes keyword = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    const Bytes zText = chunk("zTXt", concat({keyword, {0}, text}));
    const Bytes iText = chunk("iTXt", concat({keyword, {1, 0, 0, 0}, text}));
    // A colour profile and a private chunk are compressed or large as well.
    const Bytes profile = chunk("iCCP", concat({{'p', 0, 0}, text}));
    const Bytes own = chunk("prVt", Bytes(std::size_t(1) << 20, 7));

    Bytes before = concat({profile, own});
    Bytes after;
    for (int i = 0; i < 40; ++i) {
        before.insert(before.end(), zText.begin(), zText.end());
        after.insert(after.end(), iText.begin(), iText.end());
    }
    const Bytes file = onePixelWith(before, deflated(onePixel), after);
    ASSERT_LT(file.size(), std::size_t(3) << 20);

    PngImage image;
    ASSERT_EQ(decodePng(file.data(), file.size(), 1, image), PngResult::Ok);
    EXPECT_EQ(std::vector<unsigned>(image.rgba.begin(), image.rgba.end()),
              (std::vector<unsigned>{10, 20, 30, 255}));
    // libpng's memory is held to its bound, far below a single text.
    EXPECT_LE(image.workingPeak, pngWorkingBound(1));
    EXPECT_LT(pngWorkingBound(1), textBytes / 4);
}

TEST(PngDecoder, WhatTheImageDataHoldsPastTheLastRowIsNotInflated)
{
    // The image's row, then 128 MiB of nothing in the same stream: the
    // whole of it would be inflated to look for the stream's end.
    const Bytes bomb = deflatedWithZeros(onePixel, std::size_t(128) << 20, Z_BEST_SPEED);
    const Bytes file = onePixelWith({}, bomb, {});

    PngImage image;
    ASSERT_EQ(decodePng(file.data(), file.size(), 1, image), PngResult::Ok);
    EXPECT_EQ(std::vector<unsigned>(image.rgba.begin(), image.rgba.end()),
              (std::vector<unsigned>{10, 20, 30, 255}));
    // Read a piece past the row, not the rest of the file.
    EXPECT_LT(image.bytesRead, file.size() / 4);
}

TEST(PngDecoder, ImagesThatCannotBeHadAreTold)
{
    const Bytes file = encode(formats[0], false);
    PngImage image;
    EXPECT_EQ(decodePng(file.data(), file.size(), width * height - 1, image), PngResult::TooLarge);
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_EQ(decodePng(file.data(), 20, 1000, image), PngResult::BadHeader);
    EXPECT_EQ(decodePng(file.data(), file.size() - 30, 1000, image), PngResult::BadData);
    EXPECT_TRUE(image.rgba.empty());
    // Rows missing from the image data.
    const Bytes cut = onePixelWith({}, deflated({}), {});
    EXPECT_EQ(decodePng(cut.data(), cut.size(), 1, image), PngResult::BadData);
}
