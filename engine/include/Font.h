#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BasicResourceHandle.h"
#include "FontAlignment.h"
#include "FontGlyph.h"
#include "FontStyle.h"
#include "Resource.h"
#include "Vec.h"

class ParameterMap;
class ResourceManager;
class Texture;
struct FontMetrics;
template <class T> class BasicResourceManager;

// A bitmap font: a font description in the BMFont XML layout with one page
// image. Text is laid out into an OpenGL display list of textured quads; the
// lists of the texts drawn last are kept in a small cache. Texts may carry
// colour codes (ColorCodes.h).
//
// Load option: "UseMIPMapping" (bool, false), handed on to the page texture.
// Fonts are loaded through the engine's font manager and need its OpenGL
// context for their whole life.
class Font : public Resource
{
public:
    // One prepared text: the layout of (text, style, wrap width).
    struct CacheEntry
    {
        // The engine clock in milliseconds when the entry was last found
        // again; 0 while it never was, so such entries are evicted first.
        unsigned int lastUse = 0;
        std::string text; // as passed, before wrapping
        FontStyle style;
        int maxWidth = 0;
        Vec2i size{};
        std::vector<Vec2i> positions; // one per byte of the laid-out text
        unsigned int list = 0;        // the OpenGL display list
    };

    // Draws the text at the current modelview origin in the colour, scaled
    // so that one line height is size world units (size 0 or less: the
    // font's own pixels), placed by the FontAlignment bits and wrapped at
    // maxWidth font pixels (0: not wrapped). Colour codes in the text return
    // to the given colour when they end.
    void print(const std::string& text, float size, const Vec4f& colour, unsigned int alignment = 0,
               const FontStyle& style = FontStyle(), bool useCache = true, int maxWidth = 0);

    // Lays the text out, or finds it in the cache, and reports the size in
    // font pixels, the position of every byte and the display list through
    // the pointers that are not null. Without the cache the list belongs to
    // the caller, who deletes it after use; without the cache and without a
    // list pointer no list is made.
    void prepareText(const std::string& text, const FontStyle& style, bool useCache, int maxWidth,
                     Vec2i* size, std::vector<Vec2i>* positions, unsigned int* list);

    // The text with blanks turned into line feeds, so that its lines fit
    // into maxWidth font pixels as far as its blanks allow.
    std::string adjustText(const std::string& text, const FontStyle& style, int maxWidth) const;

    // The factor from font pixels to world units for a line height of size
    // world units; 1 for a size of 0 or less.
    float getScaling(float size) const;

    int getLineHeight() const;
    int getBase() const;
    // Null for a byte the font has no glyph for: such bytes are skipped.
    const FontGlyph* getGlyph(unsigned char c) const;

    // Evicts the entry used least recently, the oldest one among equals.
    void purgeCache();
    void clearCache();
    // Evicts entries until no more than n are left. A cache of 0 still keeps
    // the text prepared last, until the next one, so that its list can be
    // drawn.
    void setMaxCacheSize(unsigned int n);
    unsigned int getMaxCacheSize() const { return maxCacheSize; }
    unsigned int getCacheSize() const { return static_cast<unsigned int>(cache.size()); }
    // In the order of insertion.
    const std::list<CacheEntry*>& getCacheEntries() const { return cache; }

private:
    friend class BasicResourceManager<Font>;

    Font(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options);
    ~Font() override;

    // Reads the description and loads the page; stops at the first problem
    // with its error code and one line naming the cause.
    void loadDescription(const std::string& file);

    int getKerning(unsigned char first, unsigned char second) const;
    void deleteCacheEntry(const CacheEntry* entry);

    BasicResourceHandle<Texture> texture;
    std::unique_ptr<FontMetrics> metrics;
    std::list<CacheEntry*> cache;
    unsigned int maxCacheSize = 16;
};
