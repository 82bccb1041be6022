#pragma once

#include <array>
#include <map>
#include <optional>
#include <utility>

#include "FontGlyph.h"

// What a font description says about setting text, apart from the page
// texture: the glyphs by character byte and the kerning of character pairs.
struct FontMetrics
{
    int lineHeight = 0;
    int base = 0; // read and kept; the layout goes by the glyphs' offsets
    // Indexed by the character byte; a byte without a glyph is skipped.
    std::array<std::optional<FontGlyph>, 256> glyphs;
    std::map<std::pair<int, int>, int> kerning;

    const FontGlyph* getGlyph(unsigned char c) const { return glyphs[c] ? &*glyphs[c] : nullptr; }

    // 0 for a pair the font does not kern.
    int getKerning(unsigned char first, unsigned char second) const
    {
        const auto pair = kerning.find({first, second});
        return pair == kerning.end() ? 0 : pair->second;
    }

    // Tab stops lie at every fourth line height; a font without a usable
    // line height has none, and a tab leaves the pen where it is.
    int nextTabStop(int x) const
    {
        const int width = 4 * lineHeight;
        return width > 0 ? (x / width + 1) * width : x;
    }
};
