/*
 * Draws and measures text with a bitmap font whose metrics and texture page come from a
 * description file read in the constructor. prepareText lays out a string with TextLayout, wrapped
 * to a width if one is given, and compiles the quads and colour changes into an OpenGL display
 * list. A cache of CacheEntry pointers keyed by text, style and width keeps those results, and the
 * least recently used entry is evicted first. print sets blending and texture, scales to the
 * wanted size, offsets for alignment and calls the list. All of this, the destructor's list
 * cleanup included, needs a current GL context.
 */
#include "Font.h"

#include <algorithm>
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
#include "font/FontDescription.h"
#include "font/FontMetrics.h"
#include "font/TextLayout.h"

#include <GL/gl.h>

namespace {

// Records the whole layout as one GL_QUADS batch; colour elements change the current colour
// between quads, which OpenGL allows inside glBegin and glEnd.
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

// metrics is created in the initialiser so that loadDescription has something to fill.
Font::Font(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options)
    : Resource(manager, file, unique, options), metrics(std::make_unique<FontMetrics>())
{
    loadDescription(file);
}

// The cached display lists are deleted before the texture is released.
Font::~Font()
{
    clearCache();
    texture.reset();
}

void Font::loadDescription(const std::string& file)
{
    Engine& engine = getManager().getEngine();
    // Handed to readFontDescription to load a texture page; each call replaces texture, and the
    // return value tells the reader whether the load worked.
    const auto loadPage = [&](const std::string& pagePath) {
        ParameterMap textureOptions;
        textureOptions.set<bool>("UseForBitmapFont", true);
        textureOptions.set<bool>("UseMIPMapping", getOptions().get<bool>("UseMIPMapping", false));
        texture = engine.getTextureManager().get(pagePath, false, textureOptions);
        return static_cast<bool>(texture);
    };
    // A nonzero code from the reader is recorded as this font's error.
    if (const int code = readFontDescription(file, *metrics, loadPage, engine.getLogger()); code != 0)
        setError(code);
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
    // Positions are not needed for drawing, so none are asked for.
    prepareText(shown, style, useCache, maxWidth, &measured, nullptr, &list);

    // The colour used where the text has no codes of its own.
    glColor4fv(colour.data());
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // For example, size 32 with a line height of 16 gives a scaling of 2.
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
    // The offset is applied after the scale, so it is in font units: a text 100 units wide and
    // centred moves by -50 units, which is 100 pixels at scaling 2.
    if (tx != 0.0f || ty != 0.0f) glTranslatef(tx, ty, 0.0f);

    glCallList(list);
    glPopMatrix();
    glPopAttrib();
    // The uncached list was made for this one call only.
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
        // A linear search, so each lookup costs in proportion to the number of cached texts.
        const auto found = std::find_if(cache.begin(), cache.end(), [&](const CacheEntry* entry) {
            return entry->text == text && entry->style == style && entry->maxWidth == maxWidth;
        });
        if (found != cache.end()) {
            (*found)->lastUse = getManager().getEngine().getTime();
            report(**found);
            return;
        }
    }

    // The unique_ptr frees the entry when the text is not cached; only the cache holds raw owning
    // pointers.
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
        // A list of 0 means none was made, and deleteCacheEntry then skips it.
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
    // Ownership passes to the cache; deleteCacheEntry frees the entry later.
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
    // Nothing to evict in an empty cache.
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
    // Unlike prepareText, this empties the cache completely when n is 0.
    while (cache.size() > n)
        purgeCache();
}

void Font::deleteCacheEntry(const CacheEntry* entry)
{
    // Each entry owns at most one list, which is deleted together with the entry.
    if (entry->list != 0) glDeleteLists(entry->list, 1);
    delete entry;
}
