#include "TextureManager.h"

TextureManager::TextureManager(Engine& engine, const std::string& name)
    : BasicResourceManager<Texture>(engine, name)
{
}

TextureManager::~TextureManager() = default;

BasicResourceHandle<Texture> TextureManager::createTexture(const Vec2i& size, int format)
{
    auto* texture = new Texture(*this, size, format);
    if (texture->getError() != 0) {
        delete texture;
        return BasicResourceHandle<Texture>();
    }
    addResource(texture);
    return BasicResourceHandle<Texture>(texture);
}
