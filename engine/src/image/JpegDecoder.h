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
    BadHeader,    // no JPEG header that libjpeg can read
    TooLarge,     // more pixels than the given limit; nothing was decoded
    BadData,      // the header is fine, the image data is not
    TooManyScans, // a progressive file of more scans than jpegScanLimit allows its size
};

// The most scans that a file of these pixels is decoded with; a file of more
// is refused when the first scan past them begins.
int jpegScanLimit(unsigned width, unsigned height);

// 8-bit RGBA rows, the top row first, with an opaque alpha channel.
JpegResult decodeJpeg(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, unsigned& width,
                      unsigned& height, std::vector<std::uint8_t>& rgba);

// The size that the header declares, read without decoding any pixel: Ok or
// BadHeader.
JpegResult readJpegSize(const std::uint8_t* bytes, std::size_t size, unsigned& width, unsigned& height);
