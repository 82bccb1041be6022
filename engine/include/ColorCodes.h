#pragma once

#include <string>

#include "Vec.h"

// Colour codes inside the system's texts, read by the fonts and the console:
// the byte colorCodeBegin followed by the four bytes R, G, B and A (0..255
// each) starts a colour, the byte colorCodeEnd returns to the one before.
// Neither byte is a printable character of the texts' Windows-1252.
constexpr unsigned char colorCodeBegin = 0xFF;
constexpr unsigned char colorCodeEnd = 0xFE;
// The bytes of a starting code after colorCodeBegin.
constexpr int colorCodeComponents = 4;

// Components are clamped to 0..1; a component of 0 becomes a zero byte,
// which stays part of the string.
std::string beginColor(float r, float g, float b, float a);
std::string beginColor(const Vec4f& colour);
std::string endColor();

// Text from outside the program's own literals (what the player types on the
// console line, text a script prints) goes through this before it joins a
// text that a font draws: it drops the bytes colorCodeBegin and
// colorCodeEnd, so such text can neither start a colour that swallows the
// bytes after it nor end a colour it did not begin.
std::string stripColorCodeBytes(const std::string& text);
