#pragma once

// How luabind holds a level object: through an ObjectRef, so that a deleted
// object answers no call. A call whose arguments include a deleted object
// matches no overload and fails as a Lua error.
//
// Include this in every file that hands objects to Lua, before luabind
// instantiates its holders.

#include "GameObject.h"

#include <luabind/detail/instance_holder.hpp>

namespace luabind {
namespace detail {

template <class Pointee> class pointer_holder<ObjectRef<GameObject>, Pointee> : public instance_holder
{
public:
    pointer_holder(ObjectRef<GameObject> reference, class_id dynamicId, void* dynamicPointer)
        : instance_holder(false), reference(reference), dynamicId(dynamicId), dynamicPointer(dynamicPointer)
    {
    }

    std::pair<void*, int> get(cast_graph const& casts, class_id target) const override
    {
        if (target == registered_class<ObjectRef<GameObject>>::id) return {&reference, 0};
        GameObject* object = reference.get();
        if (!object) return {nullptr, -1};
        return casts.cast(object, registered_class<GameObject>::id, target, dynamicId, dynamicPointer);
    }

    void release() override { throw std::runtime_error("luabind: level objects belong to their level"); }

private:
    mutable ObjectRef<GameObject> reference;
    class_id dynamicId;
    void* dynamicPointer;
};

} // namespace detail
} // namespace luabind
