#pragma once

#include <cstdint>
#include <string>

#include "Base.h"
#include "ParameterMap.h"

class ResourceManager;
template <class T> class BasicResourceManager;

// Something loaded from a data file with a set of load options, owned by the
// manager of its kind and counted by the handles that hold it. A kind of
// resource loads itself in its constructor and reports a failed load through
// setError; its manager then deletes it again.
class Resource : public Base
{
public:
    unsigned int addRef();
    // At 0 the resource is handed to its manager, which frees it at the next
    // tick unless it has been taken again by then.
    unsigned int release();

    unsigned int getRefCount() const { return refCount; }
    const std::string& getFilename() const { return filename; }
    bool isUnique() const { return unique; }
    const ParameterMap& getOptions() const { return options; }
    const ResourceManager& getManager() const { return manager; }

protected:
    // An empty file name is replaced by "Resource#" and a running number
    // shared by all kinds of resources, so that resources made in memory
    // still have a name of their own to be filed and logged under.
    Resource(ResourceManager& manager, const std::string& filename, bool unique, const ParameterMap& options);
    // Only the managers delete resources.
    ~Resource() override;

    template <class T> friend class BasicResourceManager;

private:
    ResourceManager& manager;
    const std::string filename;
    const bool unique;
    const ParameterMap options;
    std::uint32_t refCount = 0;
};
