#include "StaticGeometry.h"

#include <algorithm>

#include "Physics.h"

namespace {

constexpr int leafSize = 4;

} // namespace

void StaticGeometry::insert(dGeomID geom)
{
    if (!geom || slotOf.count(geom)) return;
    dReal box[6];
    dGeomGetAABB(geom, box);
    const int slot = static_cast<int>(entries.size());
    entries.push_back({geom, {box[0], box[2]}, {box[1], box[3]}, false, Physics::isZeroSized(geom)});
    slotOf.emplace(geom, slot);
    pending.push_back(slot);
}

void StaticGeometry::remove(dGeomID geom)
{
    auto found = slotOf.find(geom);
    if (found == slotOf.end()) return;
    const int slot = found->second;
    slotOf.erase(found);
    // A hole, left for the next rebuild.
    entries[slot].geom = nullptr;
    if (entries[slot].inTree) ++removedInTree;
}

bool StaticGeometry::meets(const Entry& entry, const dReal box[6], unsigned long category,
                           unsigned long collide) const
{
    if (!entry.geom || entry.zeroSized || !dGeomIsEnabled(entry.geom)) return false;
    if (entry.min[0] > box[1] || entry.max[0] < box[0] || entry.min[1] > box[3] || entry.max[1] < box[2])
        return false;
    return (dGeomGetCategoryBits(entry.geom) & collide) != 0 ||
           (category & dGeomGetCollideBits(entry.geom)) != 0;
}

void StaticGeometry::rebuildIfStale()
{
    // New geometries wait in a list that every query walks, removed ones
    // stay in the tree as holes: both cost a little per query, a rebuild
    // costs the whole tree, so it waits until they are a fair share of it.
    const std::size_t held = slotOf.size();
    if (pending.size() > 16 + held / 8 || removedInTree > 16 + held / 2) rebuild();
}

void StaticGeometry::rebuild()
{
    std::vector<Entry> kept;
    kept.reserve(slotOf.size());
    for (const Entry& entry : entries) {
        if (entry.geom) kept.push_back(entry);
    }
    entries.swap(kept);
    slotOf.clear();
    order.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        slotOf.emplace(entries[i].geom, static_cast<int>(i));
        entries[i].inTree = true;
        order[i] = static_cast<int>(i);
    }
    pending.clear();
    removedInTree = 0;
    nodes.clear();
    if (entries.empty()) return;
    nodes.reserve(2 * (entries.size() / leafSize + 1));
    nodes.emplace_back();
    build(0, 0, static_cast<int>(entries.size()));
}

void StaticGeometry::build(int node, int first, int count)
{
    Node built;
    built.min[0] = built.min[1] = dInfinity;
    built.max[0] = built.max[1] = -dInfinity;
    for (int i = first; i < first + count; ++i) {
        const Entry& entry = entries[order[i]];
        for (int axis = 0; axis < 2; ++axis) {
            built.min[axis] = std::min(built.min[axis], entry.min[axis]);
            built.max[axis] = std::max(built.max[axis], entry.max[axis]);
        }
    }
    built.left = -1;
    built.first = first;
    built.count = count;
    if (count > leafSize) {
        // Halves by the middles of the boxes along the longer side; equal
        // boxes (a pile of walls on one spot) still split by count.
        const int axis = built.max[0] - built.min[0] >= built.max[1] - built.min[1] ? 0 : 1;
        const int half = count / 2;
        auto middle = [&](int index) { return entries[index].min[axis] + entries[index].max[axis]; };
        std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                         [&](int a, int b) { return middle(a) < middle(b); });
        built.left = static_cast<int>(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        nodes[node] = built;
        build(built.left, first, half);
        build(built.left + 1, first + half, count - half);
        return;
    }
    nodes[node] = built;
}
