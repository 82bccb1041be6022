#pragma once

#include <cstdint>
#include <string>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Texture.h"
#include "Vec.h"

class Engine;

// The engine component "TextureManager": loads textures by file name through
// get, sharing a load that asks for the same file with equal options, and
// creates empty textures (the frame-buffer copies of motion blurring).
//
// What an image may cost is bounded before anything is decoded: a file of a
// few hundred kilobytes can declare 16384 x 16384 pixels, a gigabyte once
// decoded. An image of more than getMaxImagePixels() pixels is refused from
// its header; while a LevelBudget lives, the images decoded meanwhile are
// also counted against getMaxLevelPixels() together. The engine sets both
// from its options "Video.MaxImagePixels" and "Video.MaxLevelPixels"
// (unsigned int, the defaults below). An image wider or taller than the
// largest side that OpenGL takes is scaled down to fit.
class TextureManager : public BasicResourceManager<Texture>
{
public:
    // 8192 x 8192, 256 MiB once decoded: a background of 8192 x 4096 and
    // more, sixty-four times the largest image that the game ships.
    static constexpr unsigned int defaultMaxImagePixels = 8192u * 8192u;
    // Two images of the largest size.
    static constexpr unsigned int defaultMaxLevelPixels = 2 * defaultMaxImagePixels;

    // While it lives, every image that the manager decodes counts against
    // the level's total, from 0 at its construction. The level keeps one
    // while it loads its pictures.
    class LevelBudget
    {
    public:
        explicit LevelBudget(TextureManager& manager);
        LevelBudget(const LevelBudget&) = delete;
        LevelBudget& operator=(const LevelBudget&) = delete;
        ~LevelBudget();

    private:
        TextureManager& manager;
        bool wasCounting;
        std::uint64_t previousCount;
    };

    // A unique texture of the size and OpenGL pixel format (such as GL_RGB),
    // filed under its "Resource#" name; an empty handle when OpenGL could
    // not give it a name.
    BasicResourceHandle<Texture> createTexture(const Vec2i& size, int format);

    void setMaxImagePixels(std::uint64_t pixels) { maxImagePixels = pixels; }
    std::uint64_t getMaxImagePixels() const { return maxImagePixels; }
    void setMaxLevelPixels(std::uint64_t pixels) { maxLevelPixels = pixels; }
    std::uint64_t getMaxLevelPixels() const { return maxLevelPixels; }

    // The largest side handed to OpenGL: the card's GL_MAX_TEXTURE_SIZE, or
    // the side set here when that is smaller (0, the default: the card's).
    void setMaxTextureSide(unsigned side) { maxTextureSideSet = side; }
    unsigned getMaxTextureSide() const;

private:
    friend class Engine;
    friend class Texture;

    TextureManager(Engine& engine, const std::string& name);
    ~TextureManager() override;

    // Adds the pixels to the level's count when a budget lives and they fit
    // in it; false, counting nothing, when they do not.
    bool chargeLevelPixels(std::uint64_t pixels);

    std::uint64_t maxImagePixels = defaultMaxImagePixels;
    std::uint64_t maxLevelPixels = defaultMaxLevelPixels;
    unsigned maxTextureSideSet = 0;
    bool countingLevel = false;
    std::uint64_t levelPixels = 0;
};
