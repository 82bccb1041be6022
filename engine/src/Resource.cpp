#include "Resource.h"

#include "Engine.h"
#include "ResourceManager.h"

namespace {

// Shared by every kind of resource and never reset, so that no two unnamed
// resources of a run are filed or logged under the same name.
unsigned int unnamedResources = 0;

std::string nameOrNumber(const std::string& filename)
{
    return filename.empty() ? "Resource#" + std::to_string(++unnamedResources) : filename;
}

} // namespace

Resource::Resource(ResourceManager& manager, const std::string& filename, bool unique,
                   const ParameterMap& options)
    : manager(manager), filename(nameOrNumber(filename)), unique(unique), options(options)
{
}

Resource::~Resource()
{
    if (refCount != 0)
        manager.getEngine().getLogger().warning("Ressource " + filename +
                                                    " wird zerst\xF6"
                                                    "rt mit einem Referenzz\xE4"
                                                    "hler von " +
                                                    std::to_string(refCount),
                                                __FILE_NAME__, __LINE__);
}

unsigned int Resource::addRef()
{
    return ++refCount;
}

unsigned int Resource::release()
{
    // Nothing is freed here: the manager decides at the next tick, by which
    // time a new handle may have taken the resource again.
    if (--refCount == 0) manager.hintGC(this);
    return refCount;
}
