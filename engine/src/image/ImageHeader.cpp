/*
 * Sorts image bytes into PNG, JPEG or TGA by their first bytes alone. A PNG needs its signature
 * and an IHDR chunk, and a JPEG only its start marker. A TGA has no signature, so it counts only
 * when tgaLayout finds its header fields consistent. tgaPixelsFit reruns that check, then walks
 * the pixel data to keep it within the bytes.
 */
#include "image/ImageHeader.h"

#include <cstring>

namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The TGA header: 18 bytes, little-endian.
constexpr std::size_t tgaHeaderSize = 18;
constexpr std::uint8_t tgaTrueColour = 2;
constexpr std::uint8_t tgaRunLengthTrueColour = 10;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

unsigned littleEndian16(const std::uint8_t* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

struct TgaLayout
{
    std::size_t pixelsOffset;
    std::size_t bytesPerPixel;
    std::size_t pixelCount;
    bool runLength;
};

std::optional<TgaLayout> tgaLayout(const std::uint8_t* bytes, std::size_t size)
{
    if (size < tgaHeaderSize) return std::nullopt;
    const std::uint8_t idLength = bytes[0];
    const std::uint8_t colourMapType = bytes[1];
    const std::uint8_t imageType = bytes[2];
    const std::uint8_t pixelDepth = bytes[16];
    const unsigned width = littleEndian16(bytes + 12);
    const unsigned height = littleEndian16(bytes + 14);
    if (colourMapType != 0 || (imageType != tgaTrueColour && imageType != tgaRunLengthTrueColour))
        return std::nullopt;
    if (pixelDepth != 16 && pixelDepth != 24 && pixelDepth != 32) return std::nullopt;
    // The image ID of idLength bytes sits between the header and the pixels, so it must fit inside
    // the file.
    if (width == 0 || height == 0 || tgaHeaderSize + idLength > size) return std::nullopt;
    return TgaLayout{tgaHeaderSize + idLength, pixelDepth / 8u, std::size_t(width) * height,
                     imageType == tgaRunLengthTrueColour};
}

} // namespace

std::optional<ImageHeader> readImageHeader(const std::uint8_t* bytes, std::size_t size)
{
    // 24 bytes reach the end of IHDR's height: 8 of signature, 4 of chunk length and 4 of type,
    // then 4 each of width and height.
    if (size >= 24 && std::memcmp(bytes, pngSignature, sizeof pngSignature) == 0) {
        // The first chunk is IHDR, its data the width and the height.
        if (std::memcmp(bytes + 12, "IHDR", 4) != 0) return std::nullopt;
        const std::uint32_t width = bigEndian32(bytes + 16);
        const std::uint32_t height = bigEndian32(bytes + 20);
        if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
        return ImageHeader{ImageFormat::Png, width, height};
    }
    // Start of image, then the start of the next marker.
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageHeader{ImageFormat::Jpeg, 0, 0};
    if (tgaLayout(bytes, size))
        return ImageHeader{ImageFormat::Tga, littleEndian16(bytes + 12), littleEndian16(bytes + 14)};
    return std::nullopt;
}

bool tgaPixelsFit(const std::uint8_t* bytes, std::size_t size)
{
    const std::optional<TgaLayout> layout = tgaLayout(bytes, size);
    if (!layout) return false;
    std::size_t at = layout->pixelsOffset;
    // tgaLayout ensured pixelsOffset is at most size, so size - at cannot wrap.
    if (!layout->runLength) return size - at >= layout->pixelCount * layout->bytesPerPixel;

    // Each packet: a count byte, then one pixel repeated (top bit set) or
    // that many pixels as they are.
    std::size_t pixels = 0;
    while (pixels < layout->pixelCount) {
        if (at >= size) return false;
        const std::uint8_t packet = bytes[at++];
        // Packet 0x83 has its top bit set, so it holds 4 copies of one stored pixel; packet 0x03
        // holds 4 pixels stored whole, 4 * bytesPerPixel bytes.
        const std::size_t count = (packet & 0x7F) + 1u;
        const std::size_t length = (packet & 0x80) ? layout->bytesPerPixel : count * layout->bytesPerPixel;
        // Both tests compare against what remains rather than adding to pixels or at, so neither
        // sum can overflow.
        if (count > layout->pixelCount - pixels || length > size - at) return false;
        pixels += count;
        at += length;
    }
    return true;
}
