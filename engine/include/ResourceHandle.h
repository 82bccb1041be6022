#pragma once

class Resource;

// One counted reference to a resource, or none. Every handle that holds a
// resource accounts for exactly one count of it; the resource is freed at the
// tick after its last handle let go.
class ResourceHandle
{
public:
    ResourceHandle() = default;
    explicit ResourceHandle(Resource* resource);
    ResourceHandle(const ResourceHandle& other);
    ResourceHandle& operator=(const ResourceHandle& other);
    virtual ~ResourceHandle();

    void reset();

    Resource* getResource() { return resource; }
    const Resource* getResource() const { return resource; }

    explicit operator bool() const { return resource != nullptr; }

    bool operator==(const ResourceHandle& other) const { return resource == other.resource; }
    bool operator!=(const ResourceHandle& other) const { return resource != other.resource; }
    // By address, so that handles can be keys of ordered containers.
    bool operator<(const ResourceHandle& other) const { return resource < other.resource; }

protected:
    Resource* resource = nullptr;
};
