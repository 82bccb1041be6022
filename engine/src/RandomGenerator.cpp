/*
 * Supplies pseudo-random numbers from one shared generator that keeps a table of 32-bit state
 * words, refills the whole table at once when it runs out, and mixes each word on the way out. The
 * free functions map those words to ranges of int, float and double, and to random unit
 * directions.
 */
#include "RandomGenerator.h"

#include <cmath>
#include <ctime>

namespace {

constexpr int shiftSize = 397;
constexpr std::uint32_t matrixA = 0x9908B0DFu;
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7FFFFFFFu;

// Created while the library loads, so the first draw of any program already
// comes from a seeded generator.
[[maybe_unused]] const RandomGenerator& seededAtLoad = RandomGenerator::inst();

} // namespace

RandomGenerator& RandomGenerator::inst()
{
    static RandomGenerator generator;
    return generator;
}

RandomGenerator::RandomGenerator()
{
    // Wall time and processor clock are mixed, so the seed varies both with the second and with
    // how long the process has run.
    seed(hashTimeAndClock(static_cast<std::int64_t>(std::time(nullptr)),
                          static_cast<std::uint32_t>(std::clock())));
    reload();
}

void RandomGenerator::seed(std::uint32_t s)
{
    state[0] = s;
    // Each word is derived from the one before it in unsigned 32-bit arithmetic, so a single seed
    // fills the whole table; setting left to 0 forces a refill before the first word is handed
    // out.
    for (int i = 1; i < stateSize; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    left = 0;
    nextIndex = 0;
}

void RandomGenerator::reload()
{
    for (int i = 0; i < stateSize; ++i) {
        // Regenerated in place, so for the last words the neighbours reached through the modulo
        // wrap are already new values.
        const std::uint32_t y = (state[i] & upperMask) | (state[(i + 1) % stateSize] & lowerMask);
        state[i] = state[(i + shiftSize) % stateSize] ^ (y >> 1) ^ ((y & 1u) ? matrixA : 0u);
    }
    nextIndex = 0;
    left = stateSize;
}

std::uint32_t RandomGenerator::next()
{
    if (left == 0) reload();
    --left;
    // The raw state word is mixed by shifts and masks before it is returned.
    std::uint32_t y = state[nextIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

std::uint32_t RandomGenerator::nextInt(std::uint32_t n)
{
    // Rejection over the smallest all-ones mask that covers n keeps the
    // draw uniform; at worst half the draws are thrown away.
    std::uint32_t mask = n;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    std::uint32_t value;
    do {
        value = next() & mask;
    } while (value > n);
    return value;
}

std::uint32_t RandomGenerator::hashTimeAndClock(std::int64_t time, std::uint32_t clockCount)
{
    const auto timeBits = static_cast<std::uint64_t>(time);
    std::uint32_t h1 = 0;
    for (int byte = 0; byte < 8; ++byte)
        h1 = h1 * 257u + static_cast<std::uint8_t>(timeBits >> (8 * byte));
    std::uint32_t h2 = 0;
    for (int byte = 0; byte < 4; ++byte)
        h2 = h2 * 257u + static_cast<std::uint8_t>(clockCount >> (8 * byte));
    // hashCalls advances on every call, so two calls with the same time and clock give different
    // seeds.
    return (h1 + hashCalls++) ^ h2;
}

unsigned int randInt()
{
    return RandomGenerator::inst().next();
}

int randInt(int lo, int hi)
{
    // Unsigned arithmetic: the span of the full int range does not overflow.
    const std::uint32_t span = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
    // Both ends are included, since nextInt covers [0, span].
    return static_cast<int>(static_cast<std::uint32_t>(lo) + RandomGenerator::inst().nextInt(span));
}

float randFloat(float lo, float hi)
{
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * RandomGenerator::inst().nextReal());
}

double randDouble(double lo, double hi)
{
    return lo + (hi - lo) * RandomGenerator::inst().nextReal();
}

Vec<2, float> randVec2fDir()
{
    // The result is a unit vector, and angle 0 gives (0, 1).
    const float angle = static_cast<float>(RandomGenerator::inst().nextReal() * 6.2832f);
    return Vec<2, float>(std::sin(angle), std::cos(angle));
}
