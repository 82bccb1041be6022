#include "ShapeIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float cellSize = 16;
// Shapes are listed in the cells within this of their box: enough for an
// enemy's probe (radius 5) around any turned frame.
constexpr float listedReach = 8;
// Beyond this a cell number would not fit; such shapes and probes are
// tested the plain way.
constexpr float gridLimit = 1e8f;
constexpr long long maxCellsPerShape = 256;
// Frames worse conditioned than this are listed nowhere.
constexpr float worstCondition = 1e3f;
// Room for the rounding of the push test, per unit of condition and of
// coordinate size: about a hundred times what float rounding can need.
constexpr float roundingRoom = 1e-5f;

long long cellOf(float x)
{
    return static_cast<long long>(std::floor(x / cellSize));
}

std::uint64_t keyOf(long long cx, long long cy)
{
    const auto ux = static_cast<std::uint64_t>(cx + (1ll << 31));
    const auto uy = static_cast<std::uint64_t>(cy + (1ll << 31));
    return ux << 32 | uy;
}

} // namespace

void ShapeIndex::build(const std::vector<LevelShape>& shapes)
{
    reaches.assign(shapes.size(), Reach{});
    listed.clear();
    unlisted = false;
    largestSpread = 0;
    largestMargin = 0;
    for (std::size_t place = 0; place < shapes.size(); ++place) {
        const LevelShape& shape = shapes[place];
        const Mat33f& t = shape.transform;
        // The shape's own box in its frame: a circle's centre (its disc, and
        // the probe's, are spread below), a box's corners.
        const bool circle = shape.kind == LevelShape::Circle;
        const float x0 = circle ? shape.a : std::min(shape.a, shape.c);
        const float x1 = circle ? shape.a : std::max(shape.a, shape.c);
        const float y0 = circle ? shape.b : std::min(shape.b, shape.d);
        const float y1 = circle ? shape.b : std::max(shape.b, shape.d);
        const float norm = std::max(std::fabs(t[0]) + std::fabs(t[1]), std::fabs(t[3]) + std::fabs(t[4]));
        const float inverseNorm =
            std::max(std::fabs(t[4]) + std::fabs(t[1]), std::fabs(t[3]) + std::fabs(t[0]));
        const float det = t[0] * t[4] - t[1] * t[3];
        const float condition = norm * inverseNorm / std::fabs(det);
        Reach& reach = reaches[place];
        reach.minX = reach.minY = gridLimit;
        reach.maxX = reach.maxY = -gridLimit;
        for (const Vec2f& corner : {Vec2f(x0, y0), Vec2f(x1, y0), Vec2f(x0, y1), Vec2f(x1, y1)}) {
            const Vec2f w = t * corner;
            reach.minX = std::min(reach.minX, w.x());
            reach.maxX = std::max(reach.maxX, w.x());
            reach.minY = std::min(reach.minY, w.y());
            reach.maxY = std::max(reach.maxY, w.y());
        }
        const float room = roundingRoom * condition;
        if (circle) {
            // A disc maps to an ellipse, whose box is its centre plus the
            // rows' lengths times the radius; the probe's disc adds to it.
            reach.spreadX = std::sqrt(t[0] * t[0] + t[1] * t[1]) * (1 + room);
            reach.spreadY = std::sqrt(t[3] * t[3] + t[4] * t[4]) * (1 + room);
            const float radius = std::fabs(shape.c);
            reach.minX -= radius * reach.spreadX;
            reach.maxX += radius * reach.spreadX;
            reach.minY -= radius * reach.spreadY;
            reach.maxY += radius * reach.spreadY;
        } else {
            // A square maps to a parallelogram, whose box is its centre plus
            // the rows' sums of magnitudes times half its side.
            reach.spreadX = (std::fabs(t[0]) + std::fabs(t[1])) * (1 + room);
            reach.spreadY = (std::fabs(t[3]) + std::fabs(t[4])) * (1 + room);
        }
        const float extent = std::max({std::fabs(reach.minX), std::fabs(reach.maxX), std::fabs(reach.minY),
                                       std::fabs(reach.maxY), std::fabs(t[2]), std::fabs(t[5])});
        reach.margin = room * (1 + extent);
        // NaN fails every comparison here as well.
        const bool usable = det != 0 && condition <= worstCondition && extent + listedReach < gridLimit &&
                            std::isfinite(reach.spreadX) && std::isfinite(reach.spreadY) &&
                            std::isfinite(reach.margin) && std::isfinite(x0) && std::isfinite(x1) &&
                            std::isfinite(y0) && std::isfinite(y1);
        if (!usable) {
            unlisted = true;
            continue;
        }
        const long long cx0 = cellOf(reach.minX - listedReach), cx1 = cellOf(reach.maxX + listedReach);
        const long long cy0 = cellOf(reach.minY - listedReach), cy1 = cellOf(reach.maxY + listedReach);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > maxCellsPerShape) {
            unlisted = true;
            continue;
        }
        for (long long cx = cx0; cx <= cx1; ++cx)
            for (long long cy = cy0; cy <= cy1; ++cy)
                listed.push_back({keyOf(cx, cy), place});
        largestSpread = std::max({largestSpread, reach.spreadX, reach.spreadY});
        largestMargin = std::max(largestMargin, reach.margin);
    }
    std::sort(listed.begin(), listed.end());
    places.resize(listed.size());
    cells.clear();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        places[i] = listed[i].place;
        if (cells.empty() || cells.back().cell != listed[i].cell) cells.push_back({listed[i].cell, i, i});
        cells.back().end = i + 1;
    }
}

bool ShapeIndex::serves(float r) const
{
    return !unlisted && r >= 0 && r * largestSpread + largestMargin <= listedReach;
}

bool ShapeIndex::cellAt(const Vec2f& q, Range& range, std::uint64_t& cell) const
{
    if (!(std::fabs(q.x()) < gridLimit && std::fabs(q.y()) < gridLimit)) return false;
    const std::uint64_t at = keyOf(cellOf(q.x()), cellOf(q.y()));
    if (at == cell) return true;
    cell = at;
    const auto found = std::lower_bound(cells.begin(), cells.end(), at,
                                        [](const Cell& c, std::uint64_t key) { return c.cell < key; });
    if (found == cells.end() || found->cell != at) {
        range.begin = range.end = places.data();
        return true;
    }
    range.begin = places.data() + found->begin;
    range.end = places.data() + found->end;
    return true;
}

bool ShapeIndex::mayReach(std::size_t place, const Vec2f& q, float r) const
{
    const Reach& reach = reaches[place];
    const float x = r * reach.spreadX + reach.margin;
    const float y = r * reach.spreadY + reach.margin;
    return q.x() >= reach.minX - x && q.x() <= reach.maxX + x && q.y() >= reach.minY - y &&
           q.y() <= reach.maxY + y;
}
