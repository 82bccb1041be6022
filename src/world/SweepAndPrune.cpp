#include "SweepAndPrune.h"

#include <algorithm>

#include "Physics.h"

void SweepAndPrune::gather(dSpaceID space)
{
    entries.clear();
    const int total = dSpaceGetNumGeoms(space);
    double sum[2] = {0, 0}, sumSq[2] = {0, 0};
    for (int i = 0; i < total; ++i) {
        dGeomID geom = dSpaceGetGeom(space, i);
        if (!dGeomIsEnabled(geom) || Physics::isZeroSized(geom)) continue;
        dReal box[6];
        dGeomGetAABB(geom, box);
        entries.push_back({geom,
                           dGeomGetBody(geom),
                           {box[0], box[2]},
                           {box[1], box[3]},
                           dGeomGetCategoryBits(geom),
                           dGeomGetCollideBits(geom)});
        for (int axis = 0; axis < 2; ++axis) {
            const double centre = 0.5 * (box[2 * axis] + box[2 * axis + 1]);
            sum[axis] += centre;
            sumSq[axis] += centre * centre;
        }
    }
    // A geometry whose bits meet no other's (debris, which only hits the
    // fixed walls) takes no part: a heap of it costs nothing here.
    unsigned long categories = 0, collides = 0;
    for (const Entry& entry : entries) {
        categories |= entry.category;
        collides |= entry.collide;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) {
                                     return (entry.category & collides) == 0 && (entry.collide & categories) == 0;
                                 }),
                  entries.end());
    // Along the axis of the larger spread, fewer boxes overlap on it.
    const double n = static_cast<double>(std::max<std::size_t>(1, entries.size()));
    const double spreadX = sumSq[0] / n - (sum[0] / n) * (sum[0] / n);
    const double spreadY = sumSq[1] / n - (sum[1] / n) * (sum[1] / n);
    if (spreadY > spreadX) {
        for (Entry& entry : entries) {
            std::swap(entry.min[0], entry.min[1]);
            std::swap(entry.max[0], entry.max[1]);
        }
    }
    // Ties in the order of the space, so that the same world pairs alike.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.min[0] < b.min[0]; });
}

bool SweepAndPrune::pairs(const Entry& a, const Entry& b)
{
    if (a.body && a.body == b.body) return false;
    if (a.min[1] > b.max[1] || a.max[1] < b.min[1]) return false;
    return (a.category & b.collide) != 0 || (b.category & a.collide) != 0;
}
