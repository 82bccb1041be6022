#include "ResourceManager.h"

#include "Engine.h"
#include "Resource.h"

ResourceManager::ResourceManager(Engine& engine, const std::string& name) : Component(engine, name)
{
    connectEngineSignal(engine.tick, &ResourceManager::onUpdate);
}

ResourceManager::~ResourceManager() = default;

void ResourceManager::hintGC(Resource* resource)
{
    candidates.insert(resource);
}

void ResourceManager::runGC()
{
    if (candidates.empty()) return;

    // Freeing a resource may release others it held and so mark them while
    // this pass runs; they wait in a fresh set for the next collection
    // instead of being dropped unfreed with this one. A resource marked so
    // may also wait further on in this pass, which then frees it: the fresh
    // set must not keep it after that.
    std::set<Resource*> collected;
    collected.swap(candidates);
    for (Resource* resource : collected) {
        if (resource->getRefCount() != 0) continue; // taken again since it was marked
        getLogger().fine(std::string(resource->isUnique() ? "Einzigartige " : "") + "Ressource " +
                             resource->getFilename() + " wird freigegeben",
                         __FILE_NAME__, __LINE__);
        destroyResource(resource);
        candidates.erase(resource);
    }
}

void ResourceManager::forgetCandidate(Resource* resource)
{
    candidates.erase(resource);
}

Logger& ResourceManager::getLogger() const
{
    return getEngine().getLogger();
}

void ResourceManager::onUpdate()
{
    runGC();
}
