#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// What the first bytes of an image file say it is. Level files may name any
// file as an image, so nothing is handed to a decoder before its header has
// been judged here: a PNG and a JPEG by their signatures, a TGA, which has
// none, by a header whose fields all fit together.
enum class ImageFormat
{
    Png,
    Jpeg,
    Tga,
};

struct ImageHeader
{
    ImageFormat format;
    // From the header; 0 for a JPEG, whose size its decoder reads.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Nothing for bytes that are none of the three, or whose header cannot be
// right: a PNG size of 0 or beyond 2^31 - 1, a TGA of another image type,
// with a colour map, of another pixel depth, of no size or shorter than its
// header.
std::optional<ImageHeader> readImageHeader(const std::uint8_t* bytes, std::size_t size);

// Whether the pixels of a TGA whose header was accepted lie within the
// bytes: an uncompressed image is long enough, and the run-length packets of
// a compressed one neither end early nor run past the last pixel.
bool tgaPixelsFit(const std::uint8_t* bytes, std::size_t size);
