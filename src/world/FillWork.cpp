/*
 * Sweeps an outline's edges in the order of their left ends and counts how many edge pairs a
 * tessellator sweep would hold together and how many of them touch or cross. Each edge is compared
 * only with the still-active edges. The sweep returns early with withinBound false once either
 * bound is passed.
 */
#include "FillWork.h"

#include <algorithm>
#include <numeric>

namespace {

struct Edge
{
    Vec2d a, b;
    double minX, maxX, minY, maxY;
};

double cross(const Vec2d& o, const Vec2d& p, const Vec2d& q)
{
    return (p.x() - o.x()) * (q.y() - o.y()) - (p.y() - o.y()) * (q.x() - o.x());
}

int side(double value)
{
    return (value > 0) - (value < 0);
}

// On the segment's line already: whether p lies within its box.
bool within(const Edge& e, const Vec2d& p)
{
    return p.x() >= e.minX && p.x() <= e.maxX && p.y() >= e.minY && p.y() <= e.maxY;
}

// Touching counts: the tessellator has to merge there as where they cross.
bool meet(const Edge& e, const Edge& f)
{
    if (e.maxY < f.minY || f.maxY < e.minY) return false;
    const int d1 = side(cross(e.a, e.b, f.a)), d2 = side(cross(e.a, e.b, f.b));
    const int d3 = side(cross(f.a, f.b, e.a)), d4 = side(cross(f.a, f.b, e.b));
    // Strictly opposite sides both ways is a proper crossing. A zero side puts an endpoint on the
    // other's line, which counts only inside that segment's box.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && within(e, f.a)) || (d2 == 0 && within(e, f.b)) || (d3 == 0 && within(f, e.a)) ||
           (d4 == 0 && within(f, e.b));
}

} // namespace

FillWork FillWork::measure(const std::vector<Vec2f>& outline, std::size_t pairBound,
                           std::size_t crossingBound)
{
    FillWork work;
    const std::size_t n = outline.size();
    // Fewer than three vertices enclose nothing: the result is zero work, within bound.
    if (n < 3) return work;

    std::vector<Edge> edges(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Widened to double before meet multiplies coordinate differences in its cross products.
        const Vec2d a(outline[i].x(), outline[i].y());
        const Vec2d b(outline[(i + 1) % n].x(), outline[(i + 1) % n].y());
        edges[i] = {a,
                    b,
                    std::min(a.x(), b.x()),
                    std::max(a.x(), b.x()),
                    std::min(a.y(), b.y()),
                    std::max(a.y(), b.y())};
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t p, std::size_t q) { return edges[p].minX < edges[q].minX; });

    // Neighbours share a vertex by construction; only their folding back
    // onto each other would count, and the tessellator takes that in stride.
    const auto neighbours = [n](std::size_t i, std::size_t j) {
        const std::size_t d = i > j ? i - j : j - i;
        // Edge i joins vertices i and i+1; with n = 4, edges 0 and 3 share vertex 0, hence d == n
        // - 1.
        return d == 1 || d == n - 1;
    };

    std::vector<std::size_t> active;
    for (const std::size_t e : order) {
        const Edge& edge = edges[e];
        // Checked before adding, so pairs never exceeds pairBound. The count includes edges that
        // the loop below then drops as left behind.
        if (work.pairs + active.size() > pairBound) {
            work.withinBound = false;
            return work;
        }
        work.pairs += active.size();
        for (std::size_t k = 0; k < active.size();) {
            const Edge& other = edges[active[k]];
            if (other.maxX < edge.minX) {
                // Left behind by the sweep.
                active[k] = active.back();
                active.pop_back();
                continue;
            }
            // With crossingBound 1000, the measure stops at the 1001st crossing and returns
            // crossings = 1001.
            if (!neighbours(e, active[k]) && meet(edge, other) && ++work.crossings > crossingBound) {
                work.withinBound = false;
                return work;
            }
            ++k;
        }
        active.push_back(e);
    }
    return work;
}
