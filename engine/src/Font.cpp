#include "Font.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <variant>

#include "ColorCodes.h"
#include "Engine.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "ResourceManager.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"
#include "font/FontMetrics.h"
#include "font/TextLayout.h"

#include <GL/gl.h>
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

void compileList(unsigned int list, const TextLayout& layout)
{
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    for (const TextLayout::Element& element : layout.getElements()) {
        if (const TextLayout::Quad* quad = std::get_if<TextLayout::Quad>(&element)) {
            for (const TextLayout::Vertex& vertex : *quad) {
                glTexCoord2i(vertex.texel.x(), vertex.texel.y());
                glVertex2i(vertex.position.x(), vertex.position.y());
            }
        } else {
            glColor4fv(std::get<TextLayout::Colour>(element).data());
        }
    }
    glEnd();
    glEndList();
}

} // namespace

Font::Font(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options)
    : Resource(manager, file, unique, options), metrics(std::make_unique<FontMetrics>())
{
    loadDescription(file);
}

Font::~Font()
{
    clearCache();
    texture.reset();
}

void Font::loadDescription(const std::string& file)
{
    Engine& engine = getManager().getEngine();
    Logger& logger = engine.getLogger();
    const auto fail = [&](int code, const std::string& message, unsigned int line) {
        setError(code);
        logger.error(message, __FILE_NAME__, line);
    };

    // Descriptions are Windows-1252 whatever they declare: read as UTF-8,
    // a letter above 127 would swallow the bytes after it.
    TiXmlDocument document;
    if (!document.LoadFile(toNativePath(file).c_str(), TIXML_ENCODING_LEGACY))
        return fail(1, "Datei " + file + " konnte nicht geladen werden", __LINE__);

    // In a BMFont description <font> is the document element itself.
    const TiXmlElement* font = document.FirstChildElement("font");
    if (!font) return fail(2, file + ": <font>-Element fehlt", __LINE__);

    const TiXmlElement* common = font->FirstChildElement("common");
    if (!common) return fail(4, file + ": <common>-Tag fehlt", __LINE__);
    int pageCount = 0;
    if (!readMetric(*common, "lineHeight", metrics->lineHeight) ||
        !readMetric(*common, "base", metrics->base) || !readInt(*common, "pages", pageCount))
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

    ParameterMap textureOptions;
    textureOptions.set<bool>("UseForBitmapFont", true);
    textureOptions.set<bool>("UseMIPMapping", getOptions().get<bool>("UseMIPMapping", false));
    texture = engine.getTextureManager().get(pagePath(file, pageFile), false, textureOptions);
    if (!texture)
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
        if (!readGlyph(*c, id, glyph) || id < 0 || id >= static_cast<int>(metrics->glyphs.size())) {
            logger.warning(file + ": Attribute in einem <char>-Element fehlen - Zeichen wird ignoriert",
                           __FILE_NAME__, __LINE__);
            continue;
        }
        metrics->glyphs[id] = glyph;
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
            metrics->kerning[{first, second}] = amount;
            ++pairCount;
        }
        if (pairCount > 0)
            logger.finer(file + ": Es wurden " + std::to_string(pairCount) + " Kerning-Paare geladen",
                         __FILE_NAME__, __LINE__);
    }
}

void Font::print(const std::string& text, float size, const Vec4f& colour, unsigned int alignment,
                 const FontStyle& style, bool useCache, int maxWidth)
{
    Video& video = getManager().getEngine().getVideo();
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    video.setTexture(texture);

    // The given colour goes to the bottom of the colour stack, so that the
    // text returns to it after every inner colour.
    const bool coloured = text.find(static_cast<char>(colorCodeBegin)) != std::string::npos;
    const std::string shown = coloured ? beginColor(colour) + text + endColor() : text;

    Vec2i measured;
    unsigned int list = 0;
    prepareText(shown, style, useCache, maxWidth, &measured, nullptr, &list);

    glColor4fv(colour.data());
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const float scaling = getScaling(size);
    glScalef(scaling, scaling, 1.0f);

    // RIGHT wins over CENTER_X and BOTTOM over CENTER_Y.
    float tx = 0.0f, ty = 0.0f;
    if (alignment & FontAlignment::RIGHT)
        tx = -static_cast<float>(measured.x());
    else if (alignment & FontAlignment::CENTER_X)
        tx = -0.5f * measured.x();
    if (alignment & FontAlignment::BOTTOM)
        ty = -static_cast<float>(measured.y());
    else if (alignment & FontAlignment::CENTER_Y)
        ty = -0.5f * measured.y();
    if (tx != 0.0f || ty != 0.0f) glTranslatef(tx, ty, 0.0f);

    glCallList(list);
    glPopMatrix();
    glPopAttrib();
    if (!useCache) glDeleteLists(list, 1);
}

void Font::prepareText(const std::string& text, const FontStyle& style, bool useCache, int maxWidth,
                       Vec2i* size, std::vector<Vec2i>* positions, unsigned int* list)
{
    const auto report = [&](const CacheEntry& entry) {
        if (size) *size = entry.size;
        if (positions) *positions = entry.positions;
        if (list) *list = entry.list;
    };

    if (useCache) {
        const auto found = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry* entry) {
            return entry->text == text && entry->style == style && entry->maxWidth == maxWidth;
        });
        if (found != cache.end()) {
            (*found)->lastUse = getManager().getEngine().getTime();
            report(**found);
            return;
        }
    }

    auto entry = std::make_unique<CacheEntry>();
    entry->text = text;
    entry->style = style;
    entry->maxWidth = maxWidth;
    const TextLayout layout(*metrics, maxWidth != 0 ? adjustText(text, style, maxWidth) : text, style);
    entry->size = layout.getSize();
    entry->positions = layout.getPositions();
    // Without the cache a list is made only for a caller who takes it.
    if (useCache || list) {
        entry->list = glGenLists(1);
        if (entry->list != 0) compileList(entry->list, layout);
    }
    report(*entry);

    // Without the cache the list now belongs to the caller.
    if (!useCache) return;
    // Room is made before the new entry goes in; even a cache of 0 keeps
    // the new entry until the next one, or its list would be gone before
    // it was drawn.
    while (!cache.empty() && cache.size() >= std::max(maxCacheSize, 1u))
        purgeCache();
    cache.push_back(entry.release());
}

std::string Font::adjustText(const std::string& text, const FontStyle& style, int maxWidth) const
{
    return TextLayout::wrap(*metrics, text, style, maxWidth);
}

float Font::getScaling(float size) const
{
    // A font without a usable line height is drawn at its own size.
    if (size <= 0.0f || metrics->lineHeight <= 0) return 1.0f;
    return size / metrics->lineHeight;
}

int Font::getLineHeight() const
{
    return metrics->lineHeight;
}

int Font::getBase() const
{
    return metrics->base;
}

const FontGlyph* Font::getGlyph(unsigned char c) const
{
    return metrics->getGlyph(c);
}

int Font::getKerning(unsigned char first, unsigned char second) const
{
    return metrics->getKerning(first, second);
}

void Font::purgeCache()
{
    // min_element keeps the first of equal entries, so among texts never
    // found again the oldest goes first.
    const auto oldest =
        std::min_element(cache.begin(), cache.end(),
                         [](const CacheEntry* a, const CacheEntry* b) { return a->lastUse < b->lastUse; });
    if (oldest == cache.end()) return;
    deleteCacheEntry(*oldest);
    cache.erase(oldest);
}

void Font::clearCache()
{
    for (const CacheEntry* entry : cache)
        deleteCacheEntry(entry);
    cache.clear();
}

void Font::setMaxCacheSize(unsigned int n)
{
    maxCacheSize = n;
    while (cache.size() > n)
        purgeCache();
}

void Font::deleteCacheEntry(const CacheEntry* entry)
{
    if (entry->list != 0) glDeleteLists(entry->list, 1);
    delete entry;
}
