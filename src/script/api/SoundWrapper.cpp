/*
 * Exposes a loaded sound to Lua as the class "Sound", and each accessor forwards through the held
 * resource handle to the sound. The sound sets its default distances only as a pair, so each
 * distance setter reads both and writes both back. bindSound registers the properties and both
 * forms of createInstance, and the adopt policy gives each created wrapper to Lua.
 */
#include "SoundWrapper.h"

#include <cmath>

#include "ApiSupport.h"
#include "SoundInstanceWrapper.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>

SoundWrapper::SoundWrapper(const BasicResourceHandle<Sound>& sound) : sound(sound)
{
}

float SoundWrapper::getDefaultMinDistance() const
{
    float min = 0, max = 0;
    sound->getDefaultDistances(&min, &max);
    return min;
}

void SoundWrapper::setDefaultMinDistance(float distance)
{
    float min = 0, max = 0;
    sound->getDefaultDistances(&min, &max);
    // Keeps the current maximum, so setting 5 on distances of 1 and 50 leaves 5 and 50.
    sound->setDefaultDistances(distance, max);
}

float SoundWrapper::getDefaultMaxDistance() const
{
    float min = 0, max = 0;
    sound->getDefaultDistances(&min, &max);
    return max;
}

void SoundWrapper::setDefaultMaxDistance(float distance)
{
    float min = 0, max = 0;
    sound->getDefaultDistances(&min, &max);
    // Likewise keeps the current minimum and changes only the maximum.
    sound->setDefaultDistances(min, distance);
}

float SoundWrapper::getInstanceCreationInterval() const
{
    return sound->getInstanceCreationInterval();
}

void SoundWrapper::setInstanceCreationInterval(float seconds)
{
    sound->setInstanceCreationInterval(seconds);
}

unsigned SoundWrapper::getMaxPlayingInstances() const
{
    return sound->getMaxPlayingInstances();
}

void SoundWrapper::setMaxPlayingInstances(unsigned count)
{
    sound->setMaxPlayingInstances(count);
}

SoundInstanceWrapper* SoundWrapper::createInstance(bool force) const
{
    SoundInstance* const instance = sound->createInstance(force);
    // When the sound gives no instance, the null goes back to the caller; otherwise the wrapper is
    // built with this sound's handle next to its instance.
    return instance ? new SoundInstanceWrapper(sound, instance) : nullptr;
}

namespace ScriptApi {

namespace {

// Without an argument the sound's limits apply, as they do for false.
SoundInstanceWrapper* createInstance(const SoundWrapper& wrapper)
{
    return wrapper.createInstance(false);
}

// A count from Lua as the other unsigned counts of the API take it: -1 is
// the marker for no limit; not a number changes nothing.
void setMaxPlayingInstances(SoundWrapper& wrapper, double count)
{
    if (std::isnan(count)) return;
    wrapper.setMaxPlayingInstances(toUnsigned(count, "maxPlayingInstances"));
}

} // namespace

luabind::scope bindSound()
{
    using W = SoundWrapper;
    // One name, two definitions, so that Lua can call it with or without the force argument; adopt
    // hands the new wrapper to Lua to own.
    return luabind::class_<W>("Sound")
        .property("defaultMinDistance", &W::getDefaultMinDistance, &W::setDefaultMinDistance)
        .property("defaultMaxDistance", &W::getDefaultMaxDistance, &W::setDefaultMaxDistance)
        .property("instanceCreationInterval", &W::getInstanceCreationInterval,
                  &W::setInstanceCreationInterval)
        .property("maxPlayingInstances", &W::getMaxPlayingInstances, &setMaxPlayingInstances)
        .def("createInstance", &createInstance, luabind::adopt(luabind::result))
        .def("createInstance", &W::createInstance, luabind::adopt(luabind::result));
}

} // namespace ScriptApi
