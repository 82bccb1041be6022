/*
 * Converts between the game's byte strings and CEGUI code points: Windows-1252 maps byte by byte
 * through a table for its differing range, UTF-8 is decoded by hand, and each byte that starts no
 * valid UTF-8 sequence is taken through the Windows-1252 mapping.
 */
#include "GuiText.h"

#include <CEGUI/Window.h>

namespace {

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); 0 marks the
// five bytes that it leaves undefined, which are kept as their byte value.
constexpr CEGUI::utf32 windows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                              0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

CEGUI::String guiTextFromWindows1252(const std::string& text)
{
    CEGUI::String result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        CEGUI::utf32 code = byte;
        // Other bytes, and the table's zero entries, keep their byte value as their code point.
        if (byte >= 0x80 && byte < 0xA0 && windows1252High[byte - 0x80] != 0)
            code = windows1252High[byte - 0x80];
        result += code;
    }
    return result;
}

CEGUI::String guiTextFromUtf8(const std::string& text)
{
    CEGUI::String result;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        CEGUI::utf32 code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            code = lead & 0x07u;
        }
        // The length is checked against the string before any continuation byte is read, so a
        // sequence cut off at the end is never read past.
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and code points beyond Unicode are no
        // characters either.
        if (valid && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                      (code >= 0xD800 && code < 0xE000)))
            valid = false;
        if (!valid) {
            // Only the lead byte is converted; the bytes after it are examined again as leads of
            // their own.
            result += guiTextFromWindows1252(std::string(1, text[i]));
            ++i;
            continue;
        }
        result += code;
        i += length;
    }
    return result;
}

std::string utf8FromGuiText(const CEGUI::String& text)
{
    // CEGUI's c_str gives the text encoded as UTF-8.
    return std::string(text.c_str());
}

void setPlainText(CEGUI::Window* window, const CEGUI::String& text)
{
    if (!window) return;
    window->setTextParsingEnabled(false);
    window->setText(text);
}
