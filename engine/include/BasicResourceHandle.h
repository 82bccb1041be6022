#pragma once

#include "ResourceHandle.h"

// A handle that presents its resource as the kind T its users keep it for.
// Like a smart pointer, a const handle still gives access to a mutable
// resource: constness belongs to the handle, not to what it shares.
template <class T> class BasicResourceHandle : public ResourceHandle
{
public:
    BasicResourceHandle() = default;
    explicit BasicResourceHandle(T* resource) : ResourceHandle(resource) {}

    // Takes over the reference of any handle, typically the result of a
    // manager's get: the manager of T hands out only resources of kind T,
    // so no type test is made.
    BasicResourceHandle(const ResourceHandle& other) : ResourceHandle(other) {}

    T* get() const { return static_cast<T*>(resource); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
};
