#include "font/FontDescription.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Logger.h"
#include "Paths.h"
#include "XmlFile.h"
#include "font/FontMetrics.h"

#include <tinyxml.h>

namespace {

// A number attribute read the way the font tools write and old files hold
// them: its leading decimal digits with an optional sign, 0 when there are
// none. False when the attribute is missing.
bool readInt(const TiXmlElement& element, const char* name, int& value)
{
    const char* text = element.Attribute(name);
    if (!text) return false;
    const long number = std::strtol(text, nullptr, 10);
    value = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
    return true;
}

// A measure in pixels, within the 16 bits that BMFont's own binary format
// gives each: the layout adds them up glyph by glyph and must not overflow,
// whatever a description holds.
bool readMetric(const TiXmlElement& element, const char* name, int& value)
{
    if (!readInt(element, name, value)) return false;
    value = std::clamp(value, -32768, 32767);
    return true;
}

// The glyph of a <char> element, with its id; false when an attribute is
// missing.
bool readGlyph(const TiXmlElement& element, int& id, FontGlyph& glyph)
{
    return readInt(element, "id", id) && readMetric(element, "x", glyph.x) &&
           readMetric(element, "y", glyph.y) && readMetric(element, "width", glyph.width) &&
           readMetric(element, "height", glyph.height) && readMetric(element, "xoffset", glyph.xoffset) &&
           readMetric(element, "yoffset", glyph.yoffset) && readMetric(element, "xadvance", glyph.xadvance);
}

// The page's image lies beside the description; a description named without
// a directory has its page in the same (current) directory.
std::string pagePath(const std::string& fontFile, const std::string& pageFile)
{
    const std::string directory = getPathDirectory(fontFile);
    return directory.empty() ? pageFile : directory + "\\" + pageFile;
}

} // namespace

int readFontDescription(const std::string& file, FontMetrics& metrics,
                        const std::function<bool(const std::string&)>& loadPage, Logger& logger)
{
    const auto fail = [&](int code, const std::string& message, unsigned int line) {
        logger.error(message, __FILE_NAME__, line);
        return code;
    };

    // Descriptions are Windows-1252 whatever they declare: read as UTF-8,
    // a letter above 127 would swallow the bytes after it.
    TiXmlDocument document;
    std::string reason;
    if (!loadXmlFile(document, toNativePath(file), reason)) {
        fail(1, "Datei " + file + " konnte nicht geladen werden", __LINE__);
        logger.fine(file + ": " + reason, __FILE_NAME__, __LINE__);
        return 1;
    }

    // In a BMFont description <font> is the document element itself.
    const TiXmlElement* font = document.FirstChildElement("font");
    if (!font) return fail(2, file + ": <font>-Element fehlt", __LINE__);

    const TiXmlElement* common = font->FirstChildElement("common");
    if (!common) return fail(4, file + ": <common>-Tag fehlt", __LINE__);
    int pageCount = 0;
    if (!readMetric(*common, "lineHeight", metrics.lineHeight) ||
        !readMetric(*common, "base", metrics.base) || !readInt(*common, "pages", pageCount))
        return fail(3, file + ": Attribute im <common>-Tag fehlen", __LINE__);
    if (pageCount != 1)
        logger.warning(file + " enth\xE4"
                              "lt mehr als eine Seite, nur die erste wird ber\xFC"
                              "cksichtigt",
                       __FILE_NAME__, __LINE__);

    const TiXmlElement* pages = font->FirstChildElement("pages");
    if (!pages) return fail(8, file + ": <pages>-Tag fehlt", __LINE__);
    const TiXmlElement* page = pages->FirstChildElement("page");
    for (; page; page = page->NextSiblingElement("page")) {
        int id = -1;
        page->QueryIntAttribute("id", &id);
        if (id == 0) break;
    }
    if (!page) return fail(7, file + ": Seite mit ID 0 wurde nicht gefunden", __LINE__);
    const char* pageFile = page->Attribute("file");
    if (!pageFile) return fail(6, file + ": Attribut im <page>-Tag fehlt", __LINE__);

    if (!loadPage(pagePath(file, pageFile)))
        return fail(5,
                    file + ": Textur f\xFC"
                           "r diese Schriftart konnte nicht geladen werden",
                    __LINE__);

    const TiXmlElement* chars = font->FirstChildElement("chars");
    if (!chars) return fail(9, file + ": <chars>-Tag fehlt", __LINE__);
    int glyphCount = 0;
    for (const TiXmlElement* c = chars->FirstChildElement("char"); c; c = c->NextSiblingElement("char")) {
        int id = 0;
        FontGlyph glyph;
        // A glyph for something other than a byte has no place in the table.
        if (!readGlyph(*c, id, glyph) || id < 0 || id >= static_cast<int>(metrics.glyphs.size())) {
            logger.warning(file + ": Attribute in einem <char>-Element fehlen - Zeichen wird ignoriert",
                           __FILE_NAME__, __LINE__);
            continue;
        }
        metrics.glyphs[id] = glyph;
        ++glyphCount;
    }
    if (glyphCount > 0)
        logger.finer(file + ": Es wurden " + std::to_string(glyphCount) + " Zeichen geladen", __FILE_NAME__,
                     __LINE__);
    else
        logger.warning(file + ": Es wurden keine Zeichen geladen", __FILE_NAME__, __LINE__);

    if (const TiXmlElement* kernings = font->FirstChildElement("kernings")) {
        int pairCount = 0;
        for (const TiXmlElement* k = kernings->FirstChildElement("kerning"); k;
             k = k->NextSiblingElement("kerning")) {
            int first = 0, second = 0, amount = 0;
            if (!readInt(*k, "first", first) || !readInt(*k, "second", second) ||
                !readMetric(*k, "amount", amount)) {
                logger.warning(
                    file + ": Attribute in einem <kerning>-Element fehlen - Kerning-Paar wird ingoriert",
                    __FILE_NAME__, __LINE__);
                continue;
            }
            metrics.kerning[{first, second}] = amount;
            ++pairCount;
        }
        if (pairCount > 0)
            logger.finer(file + ": Es wurden " + std::to_string(pairCount) + " Kerning-Paare geladen",
                         __FILE_NAME__, __LINE__);
    }
    return 0;
}
