/*
 * Holds one counted reference to a Resource: constructors add a reference, assignment moves it
 * from the old resource to the new one, and destruction or reset gives it back.
 */
#include "ResourceHandle.h"

#include "Resource.h"

ResourceHandle::ResourceHandle(Resource* resource) : resource(resource)
{
    if (resource) resource->addRef();
}

ResourceHandle::ResourceHandle(const ResourceHandle& other) : ResourceHandle(other.resource)
{
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other)
{
    // Same target: releasing first could drop the count to zero and mark the resource for
    // collection.
    if (resource == other.resource) return *this;
    if (resource) resource->release();
    resource = other.resource;
    if (resource) resource->addRef();
    return *this;
}

ResourceHandle::~ResourceHandle()
{
    if (resource) resource->release();
}

void ResourceHandle::reset()
{
    if (resource) resource->release();
    resource = nullptr;
}
