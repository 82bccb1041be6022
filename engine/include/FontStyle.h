#pragma once

// How a text is set, passed with every text operation of a font. All three
// are in font pixels.
struct FontStyle
{
    int charSpacing = 0; // added to the pen's advance after every glyph
    int lineSpacing = 0; // added to the line height at every line feed
    // The top edge of every glyph is shifted right by this much, for
    // italics; a positive slant widens the measured text by as much.
    int slant = 0;

    friend bool operator==(const FontStyle& a, const FontStyle& b)
    {
        return a.charSpacing == b.charSpacing && a.lineSpacing == b.lineSpacing && a.slant == b.slant;
    }
    friend bool operator!=(const FontStyle& a, const FontStyle& b) { return !(a == b); }
};
