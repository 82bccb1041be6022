/*
 * Encodes colours into text as a begin marker byte followed by four bytes for red, green, blue and
 * alpha, each a float clamped to 0..1 and scaled to 0..255. An end marker byte closes them.
 */
#include "ColorCodes.h"

#include <algorithm>

namespace {

char toByte(float component)
{
    // Written so that NaN becomes 0; truncated, not rounded: 0.5 gives 127.
    const float clamped = component > 0.0f ? std::min(component, 1.0f) : 0.0f;
    return static_cast<char>(static_cast<unsigned char>(clamped * 255.0f));
}

} // namespace

std::string beginColor(float r, float g, float b, float a)
{
    // Five bytes: the marker, then r, g, b, a.
    return {static_cast<char>(colorCodeBegin), toByte(r), toByte(g), toByte(b), toByte(a)};
}

std::string beginColor(const Vec4f& colour)
{
    return beginColor(colour[0], colour[1], colour[2], colour[3]);
}

std::string endColor()
{
    return std::string(1, static_cast<char>(colorCodeEnd));
}

std::string stripColorCodeBytes(const std::string& text)
{
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only the two marker bytes are dropped; the four colour bytes after a begin marker stay
        // in the result.
        if (byte != colorCodeBegin && byte != colorCodeEnd) clean += c;
    }
    return clean;
}
