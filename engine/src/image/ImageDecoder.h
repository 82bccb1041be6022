#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A decoded image: 8-bit RGBA rows without padding, the top row first.
struct DecodedImage
{
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::string loader; // the decoder's name, for the log
    // When the pixels cannot be had for a reason the log should name; empty
    // for a damaged file.
    std::string problem;
    std::vector<std::uint8_t> rgba;
};

// The size that an image file's header declares, read without decoding a
// single pixel (a JPEG's through libjpeg's header reader): a file of a few
// hundred bytes may declare gigabytes of pixels. 0 on success; 3 when the
// bytes are no image that is read here.
int readImageSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// Decodes the bytes of an image file of any format the texture loader reads,
// without touching OpenGL. An image of more than maxPixels pixels (width x
// height, as its header declares them) is refused before it is decoded.
//
// 0 on success; 3 when the bytes are no image that is read here; 4 when its
// pixels cannot be had (too many, damaged, cut short).
int decodeImage(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, DecodedImage& image);
