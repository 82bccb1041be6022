#pragma once

// The level's private records, shared by the files that make up Level.

#include <cstdint>
#include <vector>

#include "ContactInfo.h"
#include "Level.h"
#include "SweepAndPrune.h"
#include "TimerQueue.h"

#include <luabind/object.hpp>
#include <ode/ode.h>

struct Level::SleepingThread
{
    lua_State* thread;
    float remaining;
};

// The contacts of one tick, per pair of objects. Entries and their vectors
// are reused from tick to tick, so a settled world allocates nothing here.
struct Level::ContactTable
{
    struct Entry
    {
        GameObject* first;  // the lower address of the pair; may be null
        GameObject* second; // for a geometry without object
        ContactInfo info;   // info.noJoint is the pair's joint flag while detecting
        // Oriented as if first's geometry was ODE's g1: normals point toward first.
        std::vector<dContactGeom> contacts;
        std::vector<dJointID> joints;
    };

    void clear();
    Entry& find(GameObject* a, GameObject* b);

    std::vector<Entry> entries; // the first `used` are this tick's
    std::size_t used = 0;
    // An entry by the id ranks of its objects (GameObject::getIdRank).
    struct Rank
    {
        std::uint64_t first, second;
        std::size_t entry;
    };

    std::vector<int> slots;  // open addressing into entries, -1 empty
    std::vector<Rank> order; // processing order
};
