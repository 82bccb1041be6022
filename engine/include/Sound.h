#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "Resource.h"

class Audio;
class ParameterMap;
class ResourceManager;
class SoundGroup;
class SoundInstance;
namespace audio {
class Sound;
}

// A sound loaded from an Ogg Vorbis file, as a sample in memory or as a
// stream, in 2-D or 3-D (load options "Type" "Sample" or "Stream", "Mode"
// "3D" or "2D"). It owns the instances that play it and deletes each one as
// soon as it has finished, so whoever keeps an instance pointer asks
// isInstanceValid before each use.
//
// Without sound ("Audio.NoSound") every load succeeds and gives a sound that
// never makes instances.
class Sound : public Resource
{
public:
    // Errors: 1 unknown "Type", 2 unknown "Mode", 3 the file cannot be loaded.
    Sound(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options);
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() override;

    // A new paused instance in the default group. Unless forced, null while
    // the creation interval since the last creation has not passed or the
    // instance limit is reached (paused and finished-but-not-yet-deleted
    // instances count).
    SoundInstance* createInstance(bool force);
    // Advances every instance and deletes the finished ones.
    void update();
    void destroyAll();
    bool isInstanceValid(const SoundInstance* instance) const;
    unsigned getNumInstances() const { return static_cast<unsigned>(instances.size()); }

    unsigned getMaxPlayingInstances() const { return maxPlayingInstances; }
    void setMaxPlayingInstances(unsigned count) { maxPlayingInstances = count; }
    float getInstanceCreationInterval() const { return instanceCreationInterval; }
    void setInstanceCreationInterval(float seconds) { instanceCreationInterval = seconds; }

    // The 3-D distances that new instances start with: full volume up to
    // min, softer beyond. 1 when the sound system refuses; 0 without sound.
    int getDefaultDistances(float* min, float* max) const;
    int setDefaultDistances(float min, float max);

    SoundGroup* getDefaultSoundGroup() const { return defaultSoundGroup; }
    // Null, or a name that no group has, means "Master".
    void setDefaultSoundGroup(SoundGroup* group);
    void setDefaultSoundGroupName(const std::string& name);

    float getNativeFrequency() const { return nativeFrequency; }

private:
    friend class SoundInstance;

    Audio* audio;
    audio::Sound* fmodSound = nullptr;  // released by this sound
    std::set<SoundInstance*> instances; // owned
    SoundGroup* defaultSoundGroup = nullptr;
    float instanceCreationInterval = -1; // no limit
    float lastCreationTime;
    std::uint32_t maxPlayingInstances = 0xFFFFFFFF;
    float nativeFrequency = 0;
};
