/*
 * Keeps a tree of sound groups over the sound system's channel groups, with the master at its
 * root. Each group knows its child groups and the instances booked under it. Pause and mute are
 * flags on each group; getEffectiveFlags ORs them up the parent chain. Changing a flag calls
 * evaluateAll, which walks the subtree so that every instance recomputes its channel state. A
 * destroyed group hands its children and instances to the master.
 */
#include "SoundGroup.h"

#include "Audio.h"
#include "Engine.h"
#include "SoundInstance.h"
#include "platform/audio/System.h"

SoundGroup::SoundGroup(Audio& audio, const std::string& name, SoundGroup* parent)
    : SoundControllerTarget(audio), name(name), parent(parent), isMaster(false)
{
    Logger& logger = audio.getEngine().getLogger();
    const audio::Result result = audio.getSystem()->createChannelGroup(name, channelGroup);
    if (result != audio::Result::Ok) {
        // On this path the group stays unlinked: neither the parent's channel group nor the
        // parent's children set knows it.
        setError(1);
        logger.error(std::string("FMOD-Channel-Group konnte nicht erzeugt werden: ") +
                         audio::errorString(result),
                     __FILE_NAME__, __LINE__);
        return;
    }
    logger.fine("Soundgruppe " + name + " wurde erzeugt", __FILE_NAME__, __LINE__);
    // Nesting the channel group makes the parent's volume and pitch act on this one, and the
    // children entry lets the parent's flag changes reach it through evaluateAll.
    parent->channelGroup->addGroup(*channelGroup);
    parent->children.insert(this);
}

// The master wraps a channel group that is handed in, and isMaster keeps the destructor from
// releasing it.
SoundGroup::SoundGroup(Audio& audio, audio::ChannelGroup* masterChannelGroup)
    : SoundControllerTarget(audio), channelGroup(masterChannelGroup), name("Master"), isMaster(true)
{
    audio.getEngine().getLogger().fine("Soundgruppe " + name + " wurde erzeugt", __FILE_NAME__, __LINE__);
}

SoundGroup::~SoundGroup()
{
    audio->getEngine().getLogger().fine("Soundgruppe " + name +
                                            " wurde zerst\xF6"
                                            "rt",
                                        __FILE_NAME__, __LINE__);
    // A group whose construction failed was never linked into the tree.
    if (isMaster || !channelGroup) return;

    channelGroup->release();
    SoundGroup* master = audio->getMasterSoundGroup();
    for (SoundGroup* child : children) {
        child->parent = master;
        master->children.insert(child);
    }
    // An instance whose channel has already finished cannot be moved in the
    // sound system, yet it lives until its sound's next update and must not
    // keep a pointer to this group; it is booked under "Master" all the same.
    for (SoundInstance* instance : std::set<SoundInstance*>(instances)) {
        // When this succeeds, setSoundGroup has already moved the instance between the two sets,
        // which is why the loop walks a copy.
        if (instance->setSoundGroup(master) == 0) continue;
        instance->soundGroup = master;
        master->instances.insert(instance);
    }
    instances.clear();
    // Instances that were paused or muted only through this group now follow the master's flags
    // alone.
    master->evaluateAll();
    parent->children.erase(this);
}

int SoundGroup::stop()
{
    return channelGroup->stop() == audio::Result::Ok ? 0 : 1;
}

int SoundGroup::setPaused(bool paused)
{
    // Only the flag changes here and the channel group is left as it is; each instance in the
    // subtree sets its own channel in evaluate.
    flags = paused ? flags | pausedFlag : flags & ~pausedFlag;
    evaluateAll();
    return 0;
}

int SoundGroup::setMuted(bool muted)
{
    flags = muted ? flags | mutedFlag : flags & ~mutedFlag;
    evaluateAll();
    return 0;
}

int SoundGroup::setVolume(float volume)
{
    return channelGroup->setVolume(volume) == audio::Result::Ok ? 0 : 1;
}

int SoundGroup::setPitch(float pitch)
{
    return channelGroup->setPitch(pitch) == audio::Result::Ok ? 0 : 1;
}

float SoundGroup::getVolume() const
{
    return channelGroup->getVolume();
}

float SoundGroup::getPitch() const
{
    return channelGroup->getPitch();
}

std::uint32_t SoundGroup::getEffectiveFlags() const
{
    std::uint32_t effective = 0;
    // A paused ancestor pauses the whole subtree, and a child whose own flag is clear cannot undo
    // that.
    for (const SoundGroup* group = this; group; group = group->parent)
        effective |= group->flags;
    return effective;
}

void SoundGroup::evaluateAll()
{
    for (SoundInstance* instance : instances)
        instance->evaluate();
    for (SoundGroup* child : children)
        child->evaluateAll();
}
