#pragma once

#include <cstddef>
#include <vector>

#include "Vec.h"

// What filling an outline costs the tessellator, measured before it runs.
// The tessellator sweeps the outline in x and keeps the edges across the
// sweep's place in order: its work grows with the pairs of edges whose x
// ranges overlap, and every place where two edges cross adds a vertex and
// splits both. An outline that zigzags between two rows makes both grow with
// the square of its edges (2,000 edges: seconds of loading). The measure
// walks the same pairs in the same sweep and stops as soon as it passes
// either bound, so measuring costs at most the bound.
struct FillWork
{
    // Pairs alone never refuse a wall within the level's edge bound: all
    // pairs of 10,000 edges, which a tall shaft or a star may meet without
    // a crossing, are cut up once at loading in a few hundred ms (a star of
    // 10,000 spikes, 23.6 million pairs: 177 ms). Crossings are what grow
    // without bound: 2,000 of them take 17 ms.
    static constexpr std::size_t pairBound = 50000000;
    static constexpr std::size_t crossingBound = 1000;

    std::size_t pairs = 0;     // edge pairs met, up to where the measure stopped
    std::size_t crossings = 0; // of those, the pairs that touch or cross
    bool withinBound = true;

    // The outline as the tessellator takes it: closed, the last vertex
    // joining the first.
    static FillWork measure(const std::vector<Vec2f>& outline, std::size_t pairs = pairBound,
                            std::size_t crossings = crossingBound);
};
