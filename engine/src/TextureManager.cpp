/*
 * Owns textures and builds empty ones on request. It reports the largest side uploads may use. It
 * also keeps a per-level pixel budget, which counts only while a LevelBudget object lives; each
 * LevelBudget restores the previous count and switch when it ends, so budgets can nest.
 */
#include "TextureManager.h"

#include <GL/gl.h>

TextureManager::TextureManager(Engine& engine, const std::string& name)
    : BasicResourceManager<Texture>(engine, name)
{
}

TextureManager::~TextureManager() = default;

BasicResourceHandle<Texture> TextureManager::createTexture(const Vec2i& size, int format)
{
    auto* texture = new Texture(*this, size, format);
    // A texture that failed is deleted and an empty handle returned, so only working textures are
    // registered.
    if (texture->getError() != 0) {
        delete texture;
        return BasicResourceHandle<Texture>();
    }
    addResource(texture);
    return BasicResourceHandle<Texture>(texture);
}

unsigned TextureManager::getMaxTextureSide() const
{
    GLint card = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &card);
    const unsigned side = card > 0 ? static_cast<unsigned>(card) : 2048u;
    // A configured limit can lower the card's side but never raise it, and 0 means no configured
    // limit.
    return maxTextureSideSet != 0 && maxTextureSideSet < side ? maxTextureSideSet : side;
}

bool TextureManager::chargeLevelPixels(std::uint64_t pixels)
{
    if (!countingLevel) return true;
    // Written so that nothing overflows: with a maximum of 100, 80 already charged and 30 asked,
    // 80 > 70 refuses the request and charges nothing.
    if (pixels > maxLevelPixels || levelPixels > maxLevelPixels - pixels) return false;
    levelPixels += pixels;
    return true;
}

TextureManager::LevelBudget::LevelBudget(TextureManager& manager)
    : manager(manager), wasCounting(manager.countingLevel), previousCount(manager.levelPixels)
{
    manager.countingLevel = true;
    // The count starts from zero for the new level, and the outer count returns in the destructor.
    manager.levelPixels = 0;
}

TextureManager::LevelBudget::~LevelBudget()
{
    manager.countingLevel = wasCounting;
    manager.levelPixels = previousCount;
}
