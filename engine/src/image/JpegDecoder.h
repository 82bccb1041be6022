#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes JPEG files with libjpeg under its own error handling: whatever is
// wrong with a file (a damaged header, corrupt or missing data, even what
// libjpeg only warns about and would fill with grey) ends the decoding with
// a result instead of taking the program down.
enum class JpegResult
{
    Ok,
    BadHeader, // no JPEG header that libjpeg can read
    TooLarge,  // wider or taller than the given limit; nothing was decoded
    BadData,   // the header is fine, the image data is not
};

// 8-bit RGBA rows, the top row first, with an opaque alpha channel.
JpegResult decodeJpeg(const std::uint8_t* bytes, std::size_t size, unsigned maxSide, unsigned& width,
                      unsigned& height, std::vector<std::uint8_t>& rgba);
