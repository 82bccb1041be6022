#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <ode/ode.h>

// The geometries without a body: walls, triggers and other fixed parts of a
// level. They never move and never touch each other (two geometries without
// a body give no contact), so they stay out of the collision space, whose
// own pass would pair every one of them with every other one that shares
// its cells: a level of thousands of walls on one spot, or one long wall
// whose edges all cross, would make every tick quadratic. Here they only
// answer the question which of them a box meets, through a tree of boxes
// that is rebuilt when enough of them came or went.
class StaticGeometry
{
public:
    // The geometry must have no body and be in no space; it stays the
    // caller's (removed before it is destroyed).
    void insert(dGeomID geom);
    void remove(dGeomID geom);
    bool contains(dGeomID geom) const { return slotOf.count(geom) != 0; }
    std::size_t size() const { return slotOf.size(); }

    // Calls visit(geom) once for every held geometry whose box meets the
    // given one (ODE's order: min x, max x, min y, max y, min z, max z) and
    // whose category and collide bits meet the given ones either way, as
    // ODE's spaces test them (a shape of radius 0 meets nothing). Touching
    // boxes meet.
    template <class Visit>
    void query(const dReal box[6], unsigned long category, unsigned long collide, Visit visit)
    {
        std::size_t examined = 0;
        queryWithin(box, category, collide, SIZE_MAX, examined, visit);
    }
    // The same, examining (testing the box of) at most `most` held
    // geometries, counted into `examined`; false when it stopped with some
    // left to examine.
    template <class Visit>
    bool queryWithin(const dReal box[6], unsigned long category, unsigned long collide, std::size_t most,
                     std::size_t& examined, Visit visit);

private:
    struct Entry
    {
        dGeomID geom; // null once removed
        dReal min[2], max[2];
        bool inTree; // else in pending
        bool zeroSized;
    };
    struct Node
    {
        dReal min[2], max[2];
        int left;  // the two child nodes are left and left + 1; -1 for a leaf
        int first; // a leaf's entries in order[first, first + count)
        int count;
    };

    void rebuildIfStale();
    void rebuild();
    void build(int node, int first, int count);
    bool meets(const Entry& entry, const dReal box[6], unsigned long category, unsigned long collide) const;

    std::vector<Entry> entries;
    std::unordered_map<dGeomID, int> slotOf;
    std::vector<int> order;   // entries in tree order
    std::vector<Node> nodes;  // nodes[0] is the root when there are any
    std::vector<int> pending; // entries inserted since the last build, holes included
    std::size_t removedInTree = 0;
    std::vector<int> stack; // scratch for the walk
};

template <class Visit>
bool StaticGeometry::queryWithin(const dReal box[6], unsigned long category, unsigned long collide,
                                 std::size_t most, std::size_t& examined, Visit visit)
{
    rebuildIfStale();
    // Whatever visit does must not change this index: it runs during the walk.
    std::size_t left = most;
    for (int index : pending) {
        if (left == 0) return false;
        --left;
        ++examined;
        if (meets(entries[index], box, category, collide)) visit(entries[index].geom);
    }
    if (nodes.empty()) return true;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
        const Node& node = nodes[stack.back()];
        stack.pop_back();
        if (node.min[0] > box[1] || node.max[0] < box[0] || node.min[1] > box[3] || node.max[1] < box[2])
            continue;
        if (node.left >= 0) {
            stack.push_back(node.left);
            stack.push_back(node.left + 1);
            continue;
        }
        for (int i = node.first; i < node.first + node.count; ++i) {
            if (left == 0) return false;
            --left;
            ++examined;
            const Entry& entry = entries[order[i]];
            if (meets(entry, box, category, collide)) visit(entry.geom);
        }
    }
    return true;
}
