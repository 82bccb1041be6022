/*
 * Each group method changes the group's own fields and then has its System remix or stop every
 * channel in the group's subtree; addGroup relinks the parent and children pointers that isWithin
 * walks.
 */
#include "ChannelGroup.h"

#include <algorithm>
#include <cmath>

#include "System.h"

namespace audio {

Result ChannelGroup::release()
{
    return system->release(*this);
}

Result ChannelGroup::addGroup(ChannelGroup& child)
{
    // The master group is the root, and a group cannot go below itself.
    if (child.system != system || &child == system->master || isWithin(child)) return Result::InvalidParam;
    auto& siblings = child.parent->children;
    // The child leaves its old parent's list before joining this one; moving it under its current
    // parent just puts it at the end of the list.
    siblings.erase(std::find(siblings.begin(), siblings.end(), &child));
    child.parent = this;
    children.push_back(&child);
    system->mixWithin(child);
    return Result::Ok;
}

Result ChannelGroup::stop()
{
    system->stopWithin(*this);
    return Result::Ok;
}

Result ChannelGroup::setVolume(float value)
{
    if (std::isnan(value)) return Result::InvalidParam;
    volume = std::clamp(value, 0.0f, 1.0f);
    system->mixWithin(*this);
    return Result::Ok;
}

Result ChannelGroup::setPitch(float value)
{
    // Zero, negatives, NaN and infinity are all refused.
    if (!(value > 0) || std::isinf(value)) return Result::InvalidParam;
    pitch = value;
    system->mixWithin(*this);
    return Result::Ok;
}

bool ChannelGroup::isWithin(const ChannelGroup& ancestor) const
{
    for (const ChannelGroup* group = this; group; group = group->parent)
        if (group == &ancestor) return true;
    return false;
}

} // namespace audio
