/*
 * Manages sounds as resources: each engine tick updates every loaded sound, and engine shutdown
 * destroys the instances of every sound.
 */
#include "SoundManager.h"

#include "Engine.h"

SoundManager::SoundManager(Engine& engine, const std::string& name)
    : BasicResourceManager<Sound>(engine, name)
{
    connectEngineSignal(engine.engineShutDown, &SoundManager::onEngineShutDown);
    connectEngineSignal(engine.tick, &SoundManager::onUpdate);
}

void SoundManager::onUpdate()
{
    for (const auto& [file, sound] : getResourcesMap())
        sound->update();
}

void SoundManager::onEngineShutDown()
{
    for (const auto& [file, sound] : getResourcesMap())
        sound->destroyAll();
}
