#pragma once

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "FontStyle.h"
#include "Vec.h"

struct FontMetrics;

// One text set in a font: the quads and colour changes that its display list
// is compiled from, and what the text measures. Kept apart from OpenGL so
// that what a text looks like can be checked without a context.
//
// Both the layout and the wrapping read a text alike: a colour code is taken
// whole and is not a character (kerning looks past it); line feeds, tabs and
// bytes without a glyph are characters that draw nothing.
class TextLayout
{
public:
    struct Vertex
    {
        Vec2i texel;    // on the font's page
        Vec2i position; // font pixels, y down, from the text's top-left corner
    };
    // Corners in the order top left, top right, bottom right, bottom left.
    using Quad = std::array<Vertex, 4>;
    using Colour = Vec4f;
    using Element = std::variant<Quad, Colour>;

    // Lays the text out from the pen (0, 0) as it stands; wrapping it first
    // is the caller's choice.
    TextLayout(const FontMetrics& metrics, const std::string& text, const FontStyle& style);

    // A copy of the text in which blanks have become line feeds, so that no
    // line reaches beyond maxWidth as far as its blanks allow: a word longer
    // than a line stays whole. 0 means no limit.
    static std::string wrap(const FontMetrics& metrics, const std::string& text, const FontStyle& style,
                            int maxWidth);

    // The width of the widest line and the height of all lines; (0, 0) for
    // an empty text.
    const Vec2i& getSize() const { return size; }
    // One per byte of the text: the top-left corner of the byte's glyph, or
    // the pen for a byte that draws nothing.
    const std::vector<Vec2i>& getPositions() const { return positions; }
    // In drawing order. A colour holds until the next one.
    const std::vector<Element>& getElements() const { return elements; }

private:
    Vec2i size{};
    std::vector<Vec2i> positions;
    std::vector<Element> elements;
};
