#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Base.h"
#include "SoundControllerTarget.h"

class Audio;
class SoundInstance;
namespace audio {
class ChannelGroup;
}

// A named node in the tree of sound groups below "Master". Volume and pitch
// multiply down the tree; pausing or muting a group pauses or mutes every
// instance in it and in all groups below it, on top of the instances' own
// flags. Groups are built and deleted by Audio only.
class SoundGroup : public Base, public SoundControllerTarget
{
public:
    // A group below `parent`; error 1 when the sound system cannot make its
    // channel group, and the group is then linked nowhere.
    SoundGroup(Audio& audio, const std::string& name, SoundGroup* parent);
    // The master group on the system's master channel group.
    SoundGroup(Audio& audio, audio::ChannelGroup* masterChannelGroup);
    SoundGroup(const SoundGroup&) = delete;
    SoundGroup& operator=(const SoundGroup&) = delete;
    // Children and instances of a deleted group continue under "Master".
    ~SoundGroup() override;

    int stop() override;
    int setPaused(bool paused) override;
    int setVolume(float volume) override;
    int setPitch(float pitch) override;
    float getVolume() const override;
    float getPitch() const override;

    int setMuted(bool muted);
    // The group's own flags, not those inherited from above.
    bool isPaused() const { return (flags & pausedFlag) != 0; }
    bool isMuted() const { return (flags & mutedFlag) != 0; }

    SoundGroup* getParent() const { return parent; }
    const std::string& getName() const { return name; }
    const Audio& getAudio() const { return *audio; }

    // The flags of this group and of every group above it.
    std::uint32_t getEffectiveFlags() const;

private:
    friend class SoundInstance;

    // Re-applies the effective pause and mute state to every instance below.
    void evaluateAll();

    audio::ChannelGroup* channelGroup = nullptr;
    std::string name;
    SoundGroup* parent = nullptr;
    std::set<SoundGroup*> children;
    std::set<SoundInstance*> instances; // kept by SoundInstance::setSoundGroup
    bool isMaster;
    std::uint32_t flags = 0;
};
