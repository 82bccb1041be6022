#pragma once

#include <string>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Texture.h"
#include "Vec.h"

class Engine;

// The engine component "TextureManager": loads textures by file name through
// get, sharing a load that asks for the same file with equal options, and
// creates empty textures (the frame-buffer copies of motion blurring).
class TextureManager : public BasicResourceManager<Texture>
{
public:
    // A unique texture of the size and OpenGL pixel format (such as GL_RGB),
    // filed under its "Resource#" name; an empty handle when OpenGL could
    // not give it a name.
    BasicResourceHandle<Texture> createTexture(const Vec2i& size, int format);

private:
    friend class Engine;

    TextureManager(Engine& engine, const std::string& name);
    ~TextureManager() override;
};
