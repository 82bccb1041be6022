#include "TextLayout.h"

#include <algorithm>

#include "ColorCodes.h"
#include "FontGlyph.h"
#include "font/FontMetrics.h"

namespace {

// Whether a colour code starting at index i is complete. A text cut off in
// the middle of one ends there: nothing behind the end is read.
bool isCompleteColorCode(const std::string& text, std::size_t i)
{
    return text.size() - i > colorCodeComponents;
}

TextLayout::Colour readColorCode(const std::string& text, std::size_t i)
{
    TextLayout::Colour colour;
    for (int k = 0; k < colorCodeComponents; ++k)
        colour[k] = static_cast<unsigned char>(text[i + 1 + k]) / 255.0f;
    return colour;
}

} // namespace

TextLayout::TextLayout(const FontMetrics& metrics, const std::string& text, const FontStyle& style)
{
    if (!text.empty()) size = {0, metrics.lineHeight};
    positions.reserve(text.size());

    const int slant = style.slant;
    const int overhang = std::max(slant, 0);
    std::vector<Colour> colours;
    Vec2i pen{};
    unsigned char previous = 0;

    for (std::size_t i = 0; i < text.size(); ++i) {
        positions.push_back(pen);
        const auto c = static_cast<unsigned char>(text[i]);

        if (c == colorCodeBegin) {
            if (!isCompleteColorCode(text, i)) {
                positions.resize(text.size(), pen);
                break;
            }
            colours.push_back(readColorCode(text, i));
            elements.emplace_back(colours.back());
            positions.insert(positions.end(), colorCodeComponents, pen);
            i += colorCodeComponents;
            continue;
        }
        if (c == colorCodeEnd) {
            // Back to the colour below; the outermost colour is the caller's,
            // which nothing here sets again.
            if (!colours.empty()) {
                colours.pop_back();
                if (!colours.empty()) elements.emplace_back(colours.back());
            }
            continue;
        }

        if (c == '\n') {
            const int advance = metrics.lineHeight + style.lineSpacing;
            pen = {0, pen.y() + advance};
            size.y() += advance;
        } else if (c == '\t') {
            pen.x() = metrics.nextTabStop(pen.x());
        } else if (const FontGlyph* g = metrics.getGlyph(c)) {
            pen.x() += metrics.getKerning(previous, c);
            const Vec2i corner = pen + Vec2i(g->xoffset, g->yoffset);
            positions.back() = corner;
            // Only the top edge leans, so the glyph stands on its line.
            elements.emplace_back(Quad{{
                {{g->x, g->y}, corner + Vec2i(slant, 0)},
                {{g->x + g->width, g->y}, corner + Vec2i(g->width + slant, 0)},
                {{g->x + g->width, g->y + g->height}, corner + Vec2i(g->width, g->height)},
                {{g->x, g->y + g->height}, corner + Vec2i(0, g->height)},
            }});
            size.x() = std::max(size.x(), corner.x() + g->width + overhang);
            pen.x() += g->xadvance + style.charSpacing;
        }
        previous = c;
    }
}

std::string TextLayout::wrap(const FontMetrics& metrics, const std::string& text, const FontStyle& style,
                             int maxWidth)
{
    std::string wrapped = text;
    if (maxWidth == 0) return wrapped;

    const int overhang = std::max(style.slant, 0);
    int x = 0;
    unsigned char previous = 0;
    // The last blank of the current line, where it may break. Only blanks
    // that are characters count: a component byte of a colour code may have
    // the same value, and a line already ended is not broken again.
    std::size_t breakable = std::string::npos;

    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        const auto c = static_cast<unsigned char>(wrapped[i]);

        if (c == colorCodeBegin) {
            i += colorCodeComponents; // a code cut short ends the text
            continue;
        }
        if (c == colorCodeEnd) continue;

        if (c == '\n') {
            x = 0;
            breakable = std::string::npos;
        } else if (c == '\t') {
            x = metrics.nextTabStop(x);
        } else if (const FontGlyph* g = metrics.getGlyph(c)) {
            x += metrics.getKerning(previous, c);
            const bool overflows = x + g->xoffset + g->width + overhang > maxWidth;
            if (c != ' ' && overflows && breakable != std::string::npos) {
                // The new line is measured again from its first character.
                wrapped[breakable] = '\n';
                i = breakable;
                x = 0;
                previous = '\n';
                breakable = std::string::npos;
                continue;
            }
            x += g->xadvance + style.charSpacing;
        }
        if (c == ' ') breakable = i;
        previous = c;
    }
    return wrapped;
}
