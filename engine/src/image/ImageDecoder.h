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
    std::vector<std::uint8_t> rgba;
};

// Decodes the bytes of an image file of any format the texture loader reads,
// without touching OpenGL. An image wider or taller than maxSide is refused
// before it is decoded, however little its file holds.
//
// 0 on success; 3 when the bytes are no image that is read here; 4 when its
// pixels cannot be had (too large, damaged, cut short).
int decodeImage(const std::uint8_t* bytes, std::size_t size, unsigned maxSide, DecodedImage& image);
