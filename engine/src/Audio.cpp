/*
 * Sets up the sound system from the engine's options and owns the listener, the master group and
 * every named sound group, kept by name in groups. playSound starts one-off sounds, while at most
 * one music track is tracked at a time through music and the handle musicSound that keeps its
 * sound alive. getMusic checks that handle before each use. The constructor hooks the engine's
 * signals: focus changes pause and resume the master group, each tick moves the listener, each
 * frame end updates every group and then the system. At engine shutdown the music's handle is
 * dropped.
 */
#include "Audio.h"

#include "Engine.h"
#include "Listener.h"
#include "ParameterMap.h"
#include "Sound.h"
#include "SoundGroup.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "platform/audio/System.h"

namespace {

// Channel count passed to both init attempts.
constexpr int maxChannels = 256;

} // namespace

Audio::Audio(Engine& engine) : Component(engine, "Audio"), system(std::make_unique<audio::System>())
{
    Logger& logger = engine.getLogger();
    const ParameterMap& options = engine.getOptions();

    noSound = options.get<bool>("Audio.NoSound", false);
    // Without sound no device is opened at all.
    if (noSound) system->setOutput(audio::OutputType::NoSound);
    useHardware = options.get<bool>("Audio.UseHardware", false);
    // Consulted only when neither NoSound nor UseHardware is set: 0, 1 (the default) or 2 choose
    // the none, light or full software 3-D flags.
    software3DQuality = options.get<unsigned>("Audio.Software3DQuality", 1);

    audio::InitFlags flags = audio::InitNormal;
    if (!noSound && !useHardware) {
        switch (software3DQuality) {
        case 0:
            flags = audio::InitSoftware3DNone;
            break;
        case 1:
            flags = audio::InitSoftware3DLight;
            break;
        case 2:
            flags = audio::InitSoftware3DFull;
            break;
        default:
            // Any value above 2 ends construction before init, so no listener or groups exist.
            setError(2);
            logger.error("Unzul\xE4"
                         "ssiger Wert f\xFC"
                         "r Audio.Software3DQuality",
                         __FILE_NAME__, __LINE__);
            return;
        }
    }

    audio::Result result = system->init(maxChannels, flags);
    // The silent retry runs only when the first init failed, sound was wanted, and
    // Audio.NoSoundFallback is true.
    if (result != audio::Result::Ok && !noSound && options.get<bool>("Audio.NoSoundFallback", false)) {
        // No device to be had: the program runs silent rather than not at
        // all, and the player learns how to start without trying again.
        logger.warning(std::string("Kein Audioger\xE4"
                                   "t verf\xFC"
                                   "gbar (") +
                           audio::errorString(result) +
                           "), es geht ohne Sound weiter; \"Kein Sound\" im Konfigurationsdialog "
                           "(Brimwick -config) schaltet ihn ab",
                       __FILE_NAME__, __LINE__);
        noSound = true;
        system->setOutput(audio::OutputType::NoSound);
        // The retry uses the normal flags, not the software 3-D flags chosen above.
        result = system->init(maxChannels, audio::InitNormal);
    }
    if (result != audio::Result::Ok) {
        setError(3);
        logger.error(std::string("FMOD-System konnte nicht initialisiert werden: ") +
                         audio::errorString(result),
                     __FILE_NAME__, __LINE__);
        return;
    }
    system->set3DSettings(1, 1, 1);

    listener = new Listener(*this);
    masterGroup = new SoundGroup(*this, system->getMasterChannelGroup());
    // The master group is also stored under its own name, so getSoundGroupByName finds it and
    // createSoundGroup refuses that name.
    groups[masterGroup->getName()] = masterGroup;

    connectEngineSignal(engine.appGotFocus, &Audio::onAppGotFocus);
    connectEngineSignal(engine.appLostFocus, &Audio::onAppLostFocus);
    connectEngineSignal(engine.tick, &Audio::onUpdate);
    connectEngineSignal(engine.frameEnd, &Audio::onFrameEnd);
    // The music's sound must be let go before the sound manager goes.
    connectEngineSignal(engine.engineShutDown, &Audio::onEngineShutDown);

    logger.fine("Audio-Komponente initialisiert", __FILE_NAME__, __LINE__);
}

Audio::~Audio()
{
    // The master group is in the map as well; the loop skips it so that it is deleted only once,
    // below.
    for (const auto& [name, group] : groups)
        if (group != masterGroup) delete group;
    groups.clear();
    delete masterGroup;
    delete listener;
    // The system is closed only after the groups and the listener made from it are gone.
    if (system) system->close();
    system.reset();
    getEngine().getLogger().fine("Audio-Komponente heruntergefahren", __FILE_NAME__, __LINE__);
}

SoundInstance* Audio::playSound(const std::string& file, const std::string& group, const std::string& type,
                                const std::string& mode, float volume, float pitch)
{
    ParameterMap options;
    options.set<std::string>("Type", type);
    options.set<std::string>("Mode", mode);
    // false, unlike playMusic's true: not a unique copy of the sound.
    BasicResourceHandle<Sound> sound = getEngine().getSoundManager().get(file, false, options);
    if (!sound) return nullptr;

    // The group is stored on the sound, so later instances of it start in the same group.
    sound->setDefaultSoundGroupName(group);
    SoundInstance* instance = sound->createInstance(true);
    if (!instance) return nullptr;

    instance->setVolume(volume);
    instance->setPitch(pitch);
    // One step of its fades and its 3-D position before it is first heard.
    instance->update();
    // A non-zero result from either call counts as failure.
    if (instance->setPlayCursor(0) != 0 || instance->setPaused(false) != 0) {
        // A paused instance never finishes by itself: stopped, its sound
        // deletes it at the next tick.
        instance->stop();
        return nullptr;
    }
    return instance;
}

SoundInstance* Audio::playMusic(const std::string& file, bool restart, float fadeInSpeed, float fadeOutSpeed)
{
    // getMusic first drops a track whose instance is no longer valid.
    if (getMusic()) {
        // The same file (compared as an exact string) without restart keeps the current track
        // playing.
        if (!restart && musicSound->getFilename() == file) return music;
        // The old track fades out at fadeOutSpeed and then stops by itself.
        stopMusic(fadeOutSpeed);
    }
    // An empty file only stops the music.
    if (file.empty()) return nullptr;

    ParameterMap options;
    options.set<std::string>("Type", "Stream");
    options.set<std::string>("Mode", "2D");
    // Unique: the outgoing track may be the same file, fading out on its own stream.
    BasicResourceHandle<Sound> sound = getEngine().getSoundManager().get(file, true, options);
    if (!sound) return nullptr;
    SoundInstance* instance = sound->createInstance(false);
    if (!instance) return nullptr;

    // musicGroup is whatever setMusicSoundGroup last gave, or null after destroySoundGroup removed
    // it.
    instance->setSoundGroup(musicGroup);
    instance->setVolume(0);
    // Starts silent and rises to full volume at fadeInSpeed.
    instance->setVolumeTarget(1, fadeInSpeed);
    if (instance->play(true) != 0) {
        instance->stop();
        return nullptr;
    }
    // The track is recorded only once play succeeded.
    music = instance;
    musicSound = sound;
    return music;
}

int Audio::stopMusic(float fadeSpeed)
{
    SoundInstance* current = getMusic();
    // 1 when no music plays; 0 otherwise.
    if (!current) return 1;
    current->setVolumeTarget(0, fadeSpeed);
    current->setStopCountDown(SoundControllerTarget::atVolumeFadeEnd);
    // Forgotten at once: the fading track is no longer reported as the music, and a new playMusic
    // starts beside it.
    forgetMusic();
    return 0;
}

int Audio::pauseMusic()
{
    SoundInstance* current = getMusic();
    if (!current) return 1;
    current->setPaused(true);
    return 0;
}

int Audio::resumeMusic()
{
    SoundInstance* current = getMusic();
    if (!current) return 1;
    current->setPaused(false);
    return 0;
}

SoundInstance* Audio::getMusic()
{
    // The instance can be gone once it finished; the check goes through the sound that musicSound
    // still holds.
    if (music && !musicSound->isInstanceValid(music)) forgetMusic();
    return music;
}

void Audio::forgetMusic()
{
    music = nullptr;
    musicSound.reset();
}

SoundGroup* Audio::createSoundGroup(const std::string& name, SoundGroup* parent)
{
    if (getSoundGroupByName(name)) return nullptr;
    // Without a parent, the group hangs under the master group.
    auto* group = new SoundGroup(*this, name, parent ? parent : masterGroup);
    // A group that reports an error on construction is deleted, not registered.
    if (group->getError() != 0) {
        delete group;
        return nullptr;
    }
    groups[name] = group;
    return group;
}

int Audio::destroySoundGroup(const std::string& name)
{
    const auto found = groups.find(name);
    if (found == groups.end()) return 1;
    SoundGroup* group = found->second;
    // 1 for an unknown name, 2 for the master group, which stays for the component's whole life.
    if (group == masterGroup) return 2;
    if (group == musicGroup) musicGroup = nullptr;
    // A sound keeps the group that playSound or the game gave it for its
    // later instances; those start in "Master" from now on.
    if (auto* sounds = dynamic_cast<SoundManager*>(getEngine().getComponentByName("SoundManager")))
        for (Resource* resource : sounds->getResources()) {
            // Each resource of the sound manager is taken to be a Sound.
            auto* sound = static_cast<Sound*>(resource);
            if (sound->getDefaultSoundGroup() == group) sound->setDefaultSoundGroup(masterGroup);
        }
    groups.erase(found);
    delete group;
    return 0;
}

SoundGroup* Audio::getSoundGroupByName(const std::string& name) const
{
    const auto found = groups.find(name);
    return found == groups.end() ? nullptr : found->second;
}

int Audio::setMusicSoundGroup(SoundGroup* group)
{
    musicGroup = group;
    // The playing track, if any, is moved to the new group too.
    if (SoundInstance* current = getMusic()) current->setSoundGroup(musicGroup);
    return 0;
}

void Audio::onAppGotFocus()
{
    // The master group is the parent of every group created without another parent.
    masterGroup->setPaused(false);
}

void Audio::onAppLostFocus()
{
    masterGroup->setPaused(true);
}

void Audio::onUpdate()
{
    // The listener moves each tick; the groups and the system update at frame end.
    listener->update();
}

void Audio::onFrameEnd()
{
    // Each group, the master group included, updates before the system.
    for (const auto& [name, group] : groups)
        group->update();
    system->update();
}

void Audio::onEngineShutDown()
{
    // engineShutDown is emitted before Engine deletes the sound manager, so the music's sound is
    // released while that manager still exists.
    forgetMusic();
}
