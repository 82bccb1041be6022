#pragma once

#include <cstdint>

#include "Vec.h"

// The process-wide Mersenne Twister (MT19937, 32-bit words). It is seeded
// from the time and the processor clock when the engine library loads and
// never again by the system; with a fixed seed it gives the reference output
// sequence. Every random draw of the engine and the game comes from it.
class RandomGenerator
{
public:
    static RandomGenerator& inst();

    RandomGenerator(const RandomGenerator&) = delete;
    RandomGenerator& operator=(const RandomGenerator&) = delete;

    // The reference initialisation; the next draw starts a fresh sequence.
    void seed(std::uint32_t s);

    // Regenerates all 624 state words.
    void reload();

    // The next tempered word.
    std::uint32_t next();

    // Uniform in [0, 1], both ends included.
    double nextReal() { return toReal(next()); }

    // Uniform in [0, n], both ends included.
    std::uint32_t nextInt(std::uint32_t n);

    // A seed from the calendar time and the clock count; two calls in the
    // same second and clock tick still differ through a call counter.
    std::uint32_t hashTimeAndClock(std::int64_t time, std::uint32_t clockCount);

    // A word scaled to [0, 1]: 0 gives exactly 0 and the largest word exactly 1.
    static double toReal(std::uint32_t word) { return word * (1.0 / 4294967295.0); }

private:
    static constexpr int stateSize = 624;

    RandomGenerator();

    std::uint32_t state[stateSize];
    int nextIndex = 0;
    int left = 0;
    std::uint32_t hashCalls = 0;
};

// The next tempered word of the shared generator.
unsigned int randInt();

// Uniform in [lo, hi], both ends included; hi >= lo.
int randInt(int lo, int hi);

// lo + (hi - lo) * r with r uniform in [0, 1]: both ends can occur.
float randFloat(float lo, float hi);
double randDouble(double lo, double hi);

// A unit vector (sin a, cos a) with a uniform in [0, 6.2832].
Vec<2, float> randVec2fDir();
