#pragma once

#include <map>
#include <memory>
#include <string>

#include "BasicResourceHandle.h"
#include "Component.h"

class Engine;
class Listener;
class Sound;
class SoundGroup;
class SoundInstance;
namespace audio {
class System;
}

// The engine component "Audio": the sound system opened from the engine
// options, the tree of sound groups below "Master", the 3-D listener, and the
// one current music track. playSound and playMusic are the one-call ways to
// make a noise; the game also loads sounds and makes instances itself.
//
// Options: "Audio.NoSound" (no device at all: sounds load as silent ones that
// never give instances), "Audio.UseHardware", "Audio.Software3DQuality" (0, 1
// or 2: no, light or full HRTF processing), "Audio.NoSoundFallback" (when
// true, a sound device that cannot be opened gives one WARNING and the
// no-sound mode instead of error 3; false by default).
class Audio : public Component
{
public:
    // Error 2 for a 3-D quality other than 0, 1 or 2, error 3 when the sound
    // system cannot be opened (and no fallback was asked for); the engine
    // then gives up.
    explicit Audio(Engine& engine);
    ~Audio() override;

    // A one-shot sound at the given volume and pitch in the named group
    // ("Master" for a name that no group has). The sound's own limits do not
    // apply. The caller does not own the instance: its Sound deletes it when
    // it has finished, so test Sound::isInstanceValid before a later use.
    // Null when the sound cannot be loaded or started.
    SoundInstance* playSound(const std::string& file, const std::string& group, const std::string& type,
                             const std::string& mode, float volume, float pitch);

    // Fades the current track out and a looping stream of `file` in, so that
    // both play at once for a while; keeps the current track when it already
    // plays `file` and restart is false. An empty file only fades out.
    SoundInstance* playMusic(const std::string& file, bool restart, float fadeInSpeed, float fadeOutSpeed);
    // The track stops at the end of its fade and is forgotten at once.
    // 1 when no music plays.
    int stopMusic(float fadeSpeed);
    int pauseMusic();
    int resumeMusic();

    // Null when the name is taken or the sound system refuses; a null parent
    // means "Master".
    SoundGroup* createSoundGroup(const std::string& name, SoundGroup* parent);
    // 1 for an unknown name, 2 for "Master"; children and instances of the
    // group continue under "Master".
    int destroySoundGroup(const std::string& name);
    SoundGroup* getSoundGroupByName(const std::string& name) const;
    SoundGroup* getMasterSoundGroup() const { return masterGroup; }
    // Null until set: music then plays in "Master".
    SoundGroup* getMusicSoundGroup() const { return musicGroup; }
    // Moves the playing music along. Always 0.
    int setMusicSoundGroup(SoundGroup* group);
    Listener* getListener() const { return listener; }

    bool getNoSoundMode() const { return noSound; }
    bool getHardwareMode() const { return useHardware; }
    unsigned getSoftware3DQuality() const { return software3DQuality; }

private:
    // The sound system is theirs to use, nobody else's.
    friend class Listener;
    friend class Sound;
    friend class SoundGroup;
    friend class SoundInstance;

    audio::System* getSystem() const { return system.get(); }

    void onAppGotFocus();
    void onAppLostFocus();
    void onUpdate();
    void onFrameEnd();
    void onEngineShutDown();

    // The current music instance, or null once its Sound has deleted it
    // (stopped by a group, or at shut-down): nothing else tells us.
    SoundInstance* getMusic();
    void forgetMusic();

    std::unique_ptr<audio::System> system;
    bool noSound = false;
    bool useHardware = false;
    unsigned software3DQuality = 1;
    Listener* listener = nullptr;
    SoundGroup* masterGroup = nullptr;
    SoundGroup* musicGroup = nullptr;
    std::map<std::string, SoundGroup*> groups; // owned, "Master" included
    // The track and the sound that owns it; the handle keeps the sound alive,
    // so that asking it whether the instance still lives is always safe.
    SoundInstance* music = nullptr;
    BasicResourceHandle<Sound> musicSound;
};
