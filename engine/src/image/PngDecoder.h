#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes PNG files with libpng under its own error handling, reading the
// pixels and nothing else: every ancillary chunk but the transparency (text,
// colour profiles, private chunks) is passed over without being inflated or
// kept, and libpng's own memory is held to a bound that only the image's
// width sets (pngWorkingBound). So a PNG decodes within the memory of its
// pixels plus a small constant, whatever else the file holds.
enum class PngResult
{
    Ok,
    BadHeader,   // no PNG header that libpng can read
    TooLarge,    // more pixels than the given limit; nothing was decoded
    BadData,     // the header is fine, the image data is not
    OutOfMemory, // libpng asked for more than its bound, or the pixels could not be had
};

struct PngImage
{
    unsigned width = 0;
    unsigned height = 0;
    // An alpha channel, or a transparent colour (tRNS) that became one.
    bool hasAlpha = false;
    // 8-bit RGBA rows, the top row first: palettes and grey levels expanded,
    // 16-bit samples cut to their high byte, opaque where no alpha was.
    std::vector<std::uint8_t> rgba;
    // The most that libpng held, or asked to hold, at once while decoding,
    // in bytes; and how much of the file it read.
    std::size_t workingPeak = 0;
    std::size_t bytesRead = 0;
};

// The bytes that libpng may hold at once for an image of this width: its
// structures, the inflater and a few rows of the widest pixels it works on.
std::size_t pngWorkingBound(std::uint32_t width);

PngResult decodePng(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, PngImage& image);
