#pragma once

#include <cstddef>

// The collision work of one level tick is bounded, so that a crowd on one
// spot (hundreds of objects dropped on each other) costs a tick of
// milliseconds, not seconds: every pair of a crowd overlaps, and each pair
// could make 16 contacts, each a joint for the physics step. A pile of
// objects resting on each other, however large the level may hold, touches
// each of its members' few neighbours and stays below every bound here, so
// it moves as it would without them; a crowd past them loses pairs and
// contacts, so its members sink partly into each other. A tick that cut any
// of this work says so in one WARNING line. The level's own are those of its
// LevelLimits.
struct CollisionBounds
{
    // Up to this many moving geometries ODE's hash space pairs them (the worst,
    // all on one spot, costs a few milliseconds); past it the level's own sweep
    // does (SweepAndPrune), examining about this many candidate pairs (the
    // 1,200 edges of the pile of 300 crates some 100 each).
    int spaceGeometries = 256;
    std::size_t sweepBudget = 250000;
    // Pairs handed to the contact test in a tick.
    unsigned pairsPerTick = 20000;
    // Contacts of a tick: up to the first bound up to 16 per pair, then one per
    // pair; no pair is tested past the second. A pile of 300 crates of 4 by 4
    // makes some 6,700 contacts in its first tick, 4,300 once it rests; the
    // worst crowd costs about as much more as it gets contacts here.
    unsigned fullContactsPerTick = 8000;
    unsigned contactsPerTick = 8500;
    // Fixed geometries examined for the moving ones in a tick: each moving one
    // may examine an even share of it, and no fewer than the minimum.
    std::size_t examinedPerTick = 60000;
    std::size_t examinedPerGeometry = 64;
};
