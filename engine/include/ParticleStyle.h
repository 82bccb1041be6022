#pragma once

#include <cstdint>
#include <vector>

#include "BasicResourceHandle.h"
#include "Vec.h"

class Texture;

// How a particle's quad is turned. Values beyond these draw nothing.
enum class ParticleRenderMode : std::uint32_t
{
    ROTATED = 0,            // turned by the particle's angle
    VELOCITY_ALIGNED = 1,   // turned to the direction of motion
    VELOCITY_STRETCHED = 2, // laid along the direction of motion, longer the faster it goes
};

// How the particles of one style id are drawn. Copied by value; the texture
// handle counts its reference.
struct ParticleStyle
{
    // The OpenGL blend factors that matter here, so that this header needs
    // no OpenGL.
    static constexpr std::uint32_t blendOne = 1;                   // GL_ONE
    static constexpr std::uint32_t blendSrcAlpha = 0x0302;         // GL_SRC_ALPHA
    static constexpr std::uint32_t blendOneMinusSrcAlpha = 0x0303; // GL_ONE_MINUS_SRC_ALPHA

    ParticleRenderMode mode = ParticleRenderMode::ROTATED;
    float stretch = 1; // length factor of VELOCITY_STRETCHED
    BasicResourceHandle<Texture> texture;
    std::vector<Vec2i> frames;   // texel position of each frame's top-left corner
    std::int32_t frameWidth = 0; // texels
    std::int32_t frameHeight = 0;
    float framesPerSecond = 0;
    std::uint32_t srcBlend = blendSrcAlpha;
    std::uint32_t dstBlend = blendOneMinusSrcAlpha;

    // Additive styles are drawn in their own pass, after everything they
    // should brighten.
    bool isAdditive() const { return dstBlend == blendOne; }
};
