#pragma once

#include <cstdint>

// The collision categories of every geometry in a level: ODE's category and
// collide masks. Scripts see the same values as the table "CollisionBits".
namespace CollisionBits {
constexpr std::int32_t None = 0;
constexpr std::int32_t Static = 1;
constexpr std::int32_t Player = 2;
constexpr std::int32_t Enemy = 4;
constexpr std::int32_t Projectile = 8;
constexpr std::int32_t Laser = 16;
constexpr std::int32_t Object = 32;
constexpr std::int32_t BlockView = 64;
constexpr std::int32_t All = -1;
} // namespace CollisionBits
