/*
 * Gives scripts a handle on one playing sound and binds it as the Lua class "SoundInstance". Each
 * accessor and method goes through get(), which checks the stored instance against its sound
 * before any use, and then forwards to the SoundInstance. A failed check turns getters into fixed
 * fallbacks and setters into no-ops. stop() is the one member that changes the wrapper itself: it
 * empties both fields, so every later call sees no instance. The binding exposes the getter/setter
 * pairs as properties and adds one-argument overloads of attachTo and detachFromParent.
 */
#include "SoundInstanceWrapper.h"

#include "GameObject.h"
#include "ObjectRefHolder.h"
#include "SoundInstance.h"

#include <luabind/luabind.hpp>

// The handle holds the sound that get() asks; the raw pointer alone cannot show whether the
// instance was deleted.
SoundInstanceWrapper::SoundInstanceWrapper(const BasicResourceHandle<Sound>& sound, SoundInstance* instance)
    : sound(sound), instance(instance)
{
}

SoundInstance* SoundInstanceWrapper::get() const
{
    // The order matters: instance and sound are tested for null first, so isInstanceValid is only
    // called on a held sound. The instance pointer is never dereferenced until the sound vouches
    // for it, since it may point at freed memory.
    if (!instance || !sound.get() || !sound->isInstanceValid(instance)) return nullptr;
    return instance;
}

Vec2f SoundInstanceWrapper::getPosition() const
{
    SoundInstance* const live = get();
    return live ? live->getPosition() : Vec2f(0.0f, 0.0f);
}

void SoundInstanceWrapper::setPosition(const Vec2f& position)
{
    if (SoundInstance* const live = get()) live->setPosition(position);
}

Vec2f SoundInstanceWrapper::getAbsPosition() const
{
    SoundInstance* const live = get();
    return live ? live->getAbsPosition() : Vec2f(0.0f, 0.0f);
}

void SoundInstanceWrapper::setAbsPosition(const Vec2f& position)
{
    if (SoundInstance* const live = get()) live->setAbsPosition(position);
}

float SoundInstanceWrapper::getVolume() const
{
    SoundInstance* const live = get();
    return live ? live->getVolume() : 0.0f;
}

void SoundInstanceWrapper::setVolume(float volume)
{
    if (SoundInstance* const live = get()) live->setVolume(volume);
}

float SoundInstanceWrapper::getPitch() const
{
    SoundInstance* const live = get();
    return live ? live->getPitch() : 0.0f;
}

void SoundInstanceWrapper::setPitch(float pitch)
{
    if (SoundInstance* const live = get()) live->setPitch(pitch);
}

bool SoundInstanceWrapper::isLooping() const
{
    SoundInstance* const live = get();
    return live && live->isLooping();
}

void SoundInstanceWrapper::setLooping(bool looping)
{
    if (SoundInstance* const live = get()) live->setLooping(looping);
}

bool SoundInstanceWrapper::isMuted() const
{
    SoundInstance* const live = get();
    return live && live->isMuted();
}

void SoundInstanceWrapper::setMuted(bool muted)
{
    if (SoundInstance* const live = get()) live->setMuted(muted);
}

bool SoundInstanceWrapper::isPaused() const
{
    SoundInstance* const live = get();
    return live && live->isPaused();
}

void SoundInstanceWrapper::setPaused(bool paused)
{
    if (SoundInstance* const live = get()) live->setPaused(paused);
}

float SoundInstanceWrapper::getPlayCursor() const
{
    SoundInstance* const live = get();
    return live ? live->getPlayCursor() : -1.0f;
}

void SoundInstanceWrapper::setPlayCursor(float seconds)
{
    if (SoundInstance* const live = get()) live->setPlayCursor(seconds);
}

float SoundInstanceWrapper::getMinDistance() const
{
    // Starting both at 0 makes a dead instance read as distance 0.
    float min = 0, max = 0;
    if (SoundInstance* const live = get()) live->getDistances(&min, &max);
    return min;
}

void SoundInstanceWrapper::setMinDistance(float distance)
{
    SoundInstance* const live = get();
    if (!live) return;
    float min = 0, max = 0;
    // Reads the current pair so that only the minimum changes: with distances 1 and 50,
    // setMinDistance(5) calls setDistances(5, 50). When getDistances does not return 0, nothing is
    // written, so the maximum is never overwritten with the 0 placeholder.
    if (live->getDistances(&min, &max) == 0) live->setDistances(distance, max);
}

float SoundInstanceWrapper::getMaxDistance() const
{
    float min = 0, max = 0;
    if (SoundInstance* const live = get()) live->getDistances(&min, &max);
    return max;
}

void SoundInstanceWrapper::setMaxDistance(float distance)
{
    SoundInstance* const live = get();
    if (!live) return;
    float min = 0, max = 0;
    // Same as setMinDistance, but keeping the minimum: with distances 1 and 50, setMaxDistance(80)
    // calls setDistances(1, 80).
    if (live->getDistances(&min, &max) == 0) live->setDistances(min, distance);
}

bool SoundInstanceWrapper::getCalculateVelocity() const
{
    SoundInstance* const live = get();
    return live && live->getCalculateVelocity();
}

void SoundInstanceWrapper::setCalculateVelocity(bool calculate)
{
    if (SoundInstance* const live = get()) live->setCalculateVelocity(calculate);
}

void SoundInstanceWrapper::play()
{
    if (SoundInstance* const live = get()) live->play();
}

void SoundInstanceWrapper::stop()
{
    if (SoundInstance* const live = get()) live->stop();
    // Clearing both fields makes stop final for this wrapper: get() now returns null, so play()
    // and every other member do nothing afterwards. The reset also releases the wrapper's hold on
    // the sound before Lua collects it.
    instance = nullptr;
    sound.reset();
}

void SoundInstanceWrapper::attachTo(GameObject* parent, bool keepAbsolute)
{
    SoundInstance* const live = get();
    if (!live) return;
    // A null parent, which is what nil becomes from Lua, detaches with the same keepAbsolute flag
    // instead of being passed on to attachTo.
    if (parent)
        live->attachTo(parent, keepAbsolute);
    else
        live->detachFromParent(keepAbsolute);
}

void SoundInstanceWrapper::detachFromParent(bool keepAbsolute)
{
    if (SoundInstance* const live = get()) live->detachFromParent(keepAbsolute);
}

void SoundInstanceWrapper::setStopCountDown(float seconds)
{
    if (SoundInstance* const live = get()) live->setStopCountDown(seconds);
}

void SoundInstanceWrapper::setPauseCountDown(float seconds)
{
    if (SoundInstance* const live = get()) live->setPauseCountDown(seconds);
}

void SoundInstanceWrapper::setVolumeTarget(float target, float speed)
{
    if (SoundInstance* const live = get()) live->setVolumeTarget(target, speed);
}

void SoundInstanceWrapper::setPitchTarget(float target, float speed)
{
    if (SoundInstance* const live = get()) live->setPitchTarget(target, speed);
}

namespace ScriptApi {

namespace {

// Lua overloads that take no keepAbsolute flag; both pass false.
void attachTo(SoundInstanceWrapper& wrapper, GameObject* parent)
{
    wrapper.attachTo(parent, false);
}

void detachFromParent(SoundInstanceWrapper& wrapper)
{
    wrapper.detachFromParent(false);
}

} // namespace

luabind::scope bindSoundInstance()
{
    using W = SoundInstanceWrapper;
    // Each name defined twice, attachTo and detachFromParent, becomes one Lua method that luabind
    // resolves by argument count: attachTo(obj) reaches the free helper with false, and
    // attachTo(obj, true) reaches the member.
    return luabind::class_<W>("SoundInstance")
        .property("position", &W::getPosition, &W::setPosition)
        .property("absPosition", &W::getAbsPosition, &W::setAbsPosition)
        .property("volume", &W::getVolume, &W::setVolume)
        .property("pitch", &W::getPitch, &W::setPitch)
        .property("looping", &W::isLooping, &W::setLooping)
        .property("muted", &W::isMuted, &W::setMuted)
        .property("paused", &W::isPaused, &W::setPaused)
        .property("playCursor", &W::getPlayCursor, &W::setPlayCursor)
        .property("minDistance", &W::getMinDistance, &W::setMinDistance)
        .property("maxDistance", &W::getMaxDistance, &W::setMaxDistance)
        .property("calculateVelocity", &W::getCalculateVelocity, &W::setCalculateVelocity)
        .def("play", &W::play)
        .def("stop", &W::stop)
        .def("attachTo", &attachTo)
        .def("attachTo", &W::attachTo)
        .def("detachFromParent", &detachFromParent)
        .def("detachFromParent", &W::detachFromParent)
        .def("setStopCountDown", &W::setStopCountDown)
        .def("setPauseCountDown", &W::setPauseCountDown)
        .def("setVolumeTarget", &W::setVolumeTarget)
        .def("setPitchTarget", &W::setPitchTarget);
}

} // namespace ScriptApi
