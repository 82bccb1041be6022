#pragma once

// Where Font::print puts the measured box of a text relative to the origin;
// without any bit the box's top-left corner lies there. RIGHT wins over
// CENTER_X and BOTTOM over CENTER_Y.
namespace FontAlignment {

constexpr unsigned int RIGHT = 1;
constexpr unsigned int BOTTOM = 2;
constexpr unsigned int CENTER_X = 4;
constexpr unsigned int CENTER_Y = 8;

} // namespace FontAlignment
