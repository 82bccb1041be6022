/*
 * Wraps one loaded sound file of the audio system as a managed resource, and creates, updates and
 * ends the instances that play it. The constructor reads the Type and Mode options and creates the
 * native sound, recording an error code from 1 to 3 when this fails; in no-sound mode it creates
 * nothing. Instances are kept in a set owned by the sound: update deletes those that report they
 * are done, and destroyAll deletes all of them. Without a native sound, instance creation and the
 * distance methods do nothing.
 */
#include "Sound.h"

#include <cfloat>

#include "Audio.h"
#include "Engine.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "ResourceManager.h"
#include "SoundGroup.h"
#include "SoundInstance.h"
#include "SoundManager.h"
#include "platform/audio/System.h"

Sound::Sound(ResourceManager& manager, const std::string& file, bool unique, const ParameterMap& options)
    : Resource(manager, file, unique, options), audio(&manager.getEngine().getAudio()),
      lastCreationTime(-FLT_MAX)
{
    // Leaves the native sound unset, so createInstance returns null.
    if (audio->getNoSoundMode()) return;
    Logger& logger = manager.getEngine().getLogger();

    audio::Mode mode = audio->getHardwareMode() ? audio::ModeHardware : audio::ModeSoftware;

    // Both options have defaults, so a sound given neither of them loads as a 3-D sample.
    const std::string type = options.get<std::string>("Type", "Sample");
    if (type == "Stream")
        mode |= audio::ModeCreateStream;
    else if (type == "Sample")
        mode |= audio::ModeCreateSample;
    else {
        setError(1);
        logger.error(file + ": Unbekannter Typ: " + type, __FILE_NAME__, __LINE__);
        return;
    }

    const std::string dimension = options.get<std::string>("Mode", "3D");
    if (dimension == "2D")
        mode |= audio::Mode2D;
    else if (dimension == "3D")
        mode |= audio::Mode3D;
    else {
        setError(2);
        logger.error(file + ": Unbekannter Modus: " + dimension, __FILE_NAME__, __LINE__);
        return;
    }

    // Only a SoundManager carries a size limit; any other manager gets the default limit.
    const auto* sounds = dynamic_cast<const SoundManager*>(&manager);
    const std::uint64_t maxSampleBytes =
        sounds ? sounds->getMaxSampleBytes() : SoundManager::defaultMaxSampleBytes;
    const audio::Result result =
        audio->getSystem()->createSound(toNativePath(file), mode, fmodSound, maxSampleBytes);
    if (result != audio::Result::Ok) {
        setError(3);
        logger.error(file + ": FMOD-Sound konnte nicht erzeugt werden: " + audio::errorString(result),
                     __FILE_NAME__, __LINE__);
        return;
    }

    // Default attenuation distances for 3-D playback, which setDefaultDistances can change later.
    fmodSound->set3DMinMaxDistance(15, 10000);
    nativeFrequency = fmodSound->getDefaultFrequency();
    logger.finer(file + ": " + std::to_string(fmodSound->getChannels()) +
                     " Kan\xE4"
                     "le, " +
                     std::to_string(fmodSound->getBitsPerSample()) + " Bits pro Sample, " +
                     std::to_string(static_cast<int>(nativeFrequency)) + " Hz",
                 __FILE_NAME__, __LINE__);
    defaultSoundGroup = audio->getMasterSoundGroup();
}

Sound::~Sound()
{
    // Only a sound that no instance holds is destroyed, so the set is empty
    // unless its manager goes while instances live; those are not ours to end.
    if (fmodSound) fmodSound->release();
}

SoundInstance* Sound::createInstance(bool force)
{
    if (!fmodSound) return nullptr;
    const float now = audio->getEngine().getTimeInSeconds();
    // force bypasses both the minimum interval since the last creation and the cap on live
    // instances.
    if (!force &&
        (now - lastCreationTime < instanceCreationInterval || instances.size() >= maxPlayingInstances))
        return nullptr;

    auto* instance = new SoundInstance(*audio, *this);
    // A failed instance is not counted and lastCreationTime is left as it was, so a retry is not
    // held back by the interval.
    if (instance->getError() != 0) {
        audio->getEngine().getLogger().error(getFilename() + ": " + "Konnte keine Instanz erzeugen",
                                             __FILE_NAME__, __LINE__);
        delete instance;
        return nullptr;
    }
    instances.insert(instance);
    lastCreationTime = now;
    return instance;
}

void Sound::update()
{
    for (auto it = instances.begin(); it != instances.end();) {
        SoundInstance* instance = *it;
        instance->update();
        if (instance->isToBeDeleted()) {
            // Erased before deletion so the set never holds a freed pointer; erase returns the
            // next position in the set.
            it = instances.erase(it);
            // The instance's handle may be the last one on this sound, which
            // then waits for the manager's next collection.
            delete instance;
        } else {
            ++it;
        }
    }
}

void Sound::destroyAll()
{
    // Deleting an instance lets go of its handle on this sound; take the set
    // first, so that nothing walks it while it changes.
    const std::set<SoundInstance*> ending = std::move(instances);
    // A moved-from set is valid but its contents are unspecified, and clearing it makes sure it is
    // empty.
    instances.clear();
    for (SoundInstance* instance : ending)
        delete instance;
}

bool Sound::isInstanceValid(const SoundInstance* instance) const
{
    // A membership test, so a pointer to an instance already deleted by update or destroyAll
    // reports false.
    return instances.count(const_cast<SoundInstance*>(instance)) != 0;
}

int Sound::getDefaultDistances(float* min, float* max) const
{
    // Without a native sound, min and max are left untouched; the result is 0 in both paths.
    if (!fmodSound) return 0;
    fmodSound->get3DMinMaxDistance(*min, *max);
    return 0;
}

int Sound::setDefaultDistances(float min, float max)
{
    if (!fmodSound) return 0;
    // Returns 1 when the audio system rejects the distances, and 0 otherwise, including when there
    // is no native sound.
    return fmodSound->set3DMinMaxDistance(min, max) == audio::Result::Ok ? 0 : 1;
}

void Sound::setDefaultSoundGroup(SoundGroup* group)
{
    // A null group falls back to the master group.
    defaultSoundGroup = group ? group : audio->getMasterSoundGroup();
}

void Sound::setDefaultSoundGroupName(const std::string& name)
{
    // A name that the lookup does not resolve to a group yields null, and so the master group.
    setDefaultSoundGroup(audio->getSoundGroupByName(name));
}
