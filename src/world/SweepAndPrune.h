#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <ode/ode.h>

// Pairs the geometries of a space whose boxes meet, with the tests of ODE's
// own spaces (both enabled, neither of radius 0, the bits either way, not of
// one body; a geometry whose bits meet none of the others' is left out), for a crowd that ODE's hash space would take seconds over: it
// tests every pair on one spot, at a cost that grows with the square of
// their number. Here the geometries are sorted along the axis on which they
// spread most and each is tested against those after it that overlap it on
// that axis, at most max(16, budget / count) of them: a pile on one spot
// costs about the budget, and each of its members still meets some others.
class SweepAndPrune
{
public:
    // Calls visit(g1, g2) for each pair found; true when the bound left
    // pairs untested.
    template <class Visit> bool collide(dSpaceID space, std::size_t budget, Visit visit);

private:
    struct Entry
    {
        dGeomID geom;
        dBodyID body;
        dReal min[2], max[2]; // along the sweep axis first
        unsigned long category, collide;
    };

    // The space's geometries that take part, in sweep order.
    void gather(dSpaceID space);
    static bool pairs(const Entry& a, const Entry& b);

    std::vector<Entry> entries;
};

template <class Visit> bool SweepAndPrune::collide(dSpaceID space, std::size_t budget, Visit visit)
{
    gather(space);
    const std::size_t count = entries.size();
    if (count < 2) return false;
    const std::size_t perGeom = std::max<std::size_t>(16, budget / count);
    bool cut = false;
    // visit may not change the space: entries hold what it was.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const Entry& a = entries[i];
        const std::size_t end = std::min(count, i + 1 + perGeom);
        std::size_t j = i + 1;
        for (; j < end && entries[j].min[0] <= a.max[0]; ++j) {
            if (pairs(a, entries[j])) visit(a.geom, entries[j].geom);
        }
        if (j == end && end < count && entries[end].min[0] <= a.max[0]) cut = true;
    }
    return cut;
}
