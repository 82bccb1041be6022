#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "LevelShape.h"
#include "Vec.h"

// The avoidance shapes of a tick by where they reach, so that a probe meets
// the shapes near it instead of all of them, still in set order. Each shape
// is kept with a box (in world units) that holds every point its push test
// could accept for a given probe radius, with room for the rounding of that
// test, and is listed in the cells of a grid that this box meets for any
// radius up to a bound. A probe walks the list of the cell it is in, and
// when a push moves it into another cell, goes on in that cell's list after
// the shape that pushed it.
class ShapeIndex
{
public:
    // The shapes in their set order; the index refers to them by place.
    void build(const std::vector<LevelShape>& shapes);

    // Whether cell lists serve a probe of radius r: not when r is too
    // large, negative or not finite, or when a shape (an ill-conditioned or
    // far-off frame, a huge one) is listed in no cell. Otherwise every shape
    // is tested, in set order as always.
    bool serves(float r) const;

    // The places, ascending, of the shapes listed in the cell of q, and the
    // cell; range is left as it is when q lies in the cell given. False for
    // a q the grid does not hold: test the rest one by one then.
    struct Range
    {
        const std::size_t* begin;
        const std::size_t* end;
    };
    bool cellAt(const Vec2f& q, Range& range, std::uint64_t& cell) const;
    // No cell has this number.
    static constexpr std::uint64_t noCell = 0;

    // False when the shape at `place` cannot push a probe of radius r at q.
    bool mayReach(std::size_t place, const Vec2f& q, float r) const;

private:
    struct Reach
    {
        float minX, minY, maxX, maxY; // the shape's own box in world units
        float spreadX, spreadY;       // a probe radius of 1 in the shape's frame, in world units
        float margin;                 // for rounding
    };

    std::vector<Reach> reaches; // by place
    struct Listed
    {
        std::uint64_t cell;
        std::size_t place;
        bool operator<(const Listed& other) const
        {
            return cell != other.cell ? cell < other.cell : place < other.place;
        }
    };
    std::vector<Listed> listed;      // sorted by cell, then place
    std::vector<std::size_t> places; // listed's places, for ranges
    struct Cell
    {
        std::uint64_t cell;
        std::size_t begin, end; // in places
    };
    std::vector<Cell> cells; // the cells with shapes, sorted
    bool unlisted = false;   // a shape is in no cell
    float largestSpread = 0;
    float largestMargin = 0;
};
