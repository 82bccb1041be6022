#pragma once

// Where one character lies on a font's page and how it sits on the line, in
// texels and pixels, as the font description gives it.
struct FontGlyph
{
    int x = 0; // top-left corner of the glyph's box on the page
    int y = 0;
    int width = 0;
    int height = 0;
    int xoffset = 0; // the box's top-left corner relative to the pen
    int yoffset = 0;
    int xadvance = 0; // how far the pen moves on
};
