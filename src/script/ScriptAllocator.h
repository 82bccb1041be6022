/*
 * The state behind one Lua heap: its manager and the bytes it holds.
 */
#pragma once

#include <cstddef>

#include "ScriptManager.h"

struct ScriptManager::Heap
{
    ScriptManager* manager;
    std::size_t used = 0;
};
