#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Result.h"

namespace audio {

class System;

// A node in the system's tree of channel groups. A channel's volume and
// pitch are multiplied by those of its group and of every group above it.
// The system owns the groups; release() ends one.
class ChannelGroup
{
public:
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;

    // Its channels and child groups move to the master group, which itself
    // cannot be released.
    Result release();

    // Moves `child` with everything below it under this group.
    Result addGroup(ChannelGroup& child);

    // Stops every channel in this group and in all groups below it.
    Result stop();

    // 0 to 1; values outside are clamped.
    Result setVolume(float volume);
    float getVolume() const { return volume; }
    // A factor on the frequency of every channel below; greater than 0.
    Result setPitch(float pitch);
    float getPitch() const { return pitch; }

    const std::string& getName() const { return name; }
    // Null for the master group.
    ChannelGroup* getParent() const { return parent; }

    // This group or one below it.
    bool isWithin(const ChannelGroup& ancestor) const;

private:
    friend class Channel;
    friend class System;

    ChannelGroup(System& system, std::string name) : system(&system), name(std::move(name)) {}

    System* system;
    std::string name;
    ChannelGroup* parent = nullptr;
    std::vector<ChannelGroup*> children;
    float volume = 1;
    float pitch = 1;
};

} // namespace audio
