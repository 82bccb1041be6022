#pragma once

#include <list>
#include <map>
#include <string>

#include "Logger.h"
#include "ParameterMap.h"
#include "Resource.h"
#include "ResourceHandle.h"
#include "ResourceManager.h"

// The manager of resources of kind T, which derives from Resource and has the
// constructor T(ResourceManager&, file name, unique, options). Loads of the
// same file with equal options share one resource unless one of them asks for
// a unique copy.
template <class T> class BasicResourceManager : public ResourceManager
{
public:
    // By file name; several resources of one name keep their insertion order.
    using ResourceMap = std::multimap<std::string, T*>;

    BasicResourceManager(Engine& engine, const std::string& name) : ResourceManager(engine, name) {}
    ~BasicResourceManager() override;

    ResourceHandle get(const std::string& filename, bool unique = false,
                       const ParameterMap& options = ParameterMap()) override;
    // Removes the resource from the map, wherever it is filed, and deletes it.
    void destroyResource(Resource* resource) override;
    // In map order: by file name, then by insertion.
    std::list<Resource*> getResources() const override;

    const ResourceMap& getResourcesMap() const { return resources; }

protected:
    // Files the resource under its own name, which for a resource made in
    // memory is its "Resource#" name.
    void addResource(T* resource) { resources.emplace(resource->getFilename(), resource); }

private:
    ResourceMap resources;
};

template <class T> BasicResourceManager<T>::~BasicResourceManager()
{
    runGC();
    // Whatever is still held now outlives its users' proper release; the
    // handles left over must never be used again.
    for (Resource* resource : getResources()) {
        getLogger().warning("Resource " + resource->getFilename() + " wird automatisch freigegeben",
                            __FILE_NAME__, __LINE__);
        destroyResource(resource);
    }
}

template <class T>
ResourceHandle BasicResourceManager<T>::get(const std::string& filename, bool unique,
                                            const ParameterMap& options)
{
    if (!unique) {
        const auto [first, last] = resources.equal_range(filename);
        for (auto entry = first; entry != last; ++entry) {
            T* candidate = entry->second;
            if (!candidate->isUnique() && candidate->getOptions() == options)
                return ResourceHandle(candidate);
        }
    }

    T* resource = new T(*this, filename, unique, options);
    if (resource->getError() != 0) {
        // The resource has logged the reason itself. Deleted as a Resource,
        // whose destructor is open to its managers whatever T declares.
        delete static_cast<Resource*>(resource);
        getLogger().error("Ressource " + filename + " konnte nicht geladen werden", __FILE_NAME__, __LINE__);
        return ResourceHandle();
    }

    getLogger().fine(std::string(unique ? "Einzigartige " : "") + "Ressource " + filename + " wurde geladen",
                     __FILE_NAME__, __LINE__);
    addResource(resource);
    return ResourceHandle(resource);
}

template <class T> void BasicResourceManager<T>::destroyResource(Resource* resource)
{
    for (auto entry = resources.begin(); entry != resources.end(); ++entry) {
        if (entry->second == resource) {
            resources.erase(entry);
            break;
        }
    }
    forgetCandidate(resource);
    delete resource;
}

template <class T> std::list<Resource*> BasicResourceManager<T>::getResources() const
{
    std::list<Resource*> list;
    for (const auto& entry : resources)
        list.push_back(entry.second);
    return list;
}
