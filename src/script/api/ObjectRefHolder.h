#pragma once

// How luabind holds a level object: through an ObjectRef, so that a deleted
// object answers no call; a script object likewise through a
// ScriptObjectRef. A call whose arguments include a deleted object matches no
// overload and fails as a Lua error.
//
// Include this in every file that hands objects to Lua, before luabind
// instantiates its holders.

#include <memory>
#include <stdexcept>
#include <utility>

#include "GameObject.h"
#include "ScriptObject.h"

#include <luabind/detail/instance_holder.hpp>

// The same for the script objects (counters): the level deletes a killed one
// after the tick, while a script may still hold it.
template <class T = ScriptObject> class ScriptObjectRef
{
public:
    ScriptObjectRef() = default;
    explicit ScriptObjectRef(const T* object)
    {
        if (object) token = object->getLifeToken();
    }
    T* get() const
    {
        auto alive = token.lock();
        return alive ? static_cast<T*>(*alive) : nullptr;
    }

private:
    std::weak_ptr<ScriptObject*> token;
};

template <class T> T* get_pointer(const ScriptObjectRef<T>& ref)
{
    return ref.get();
}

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

template <class Pointee> class pointer_holder<ScriptObjectRef<ScriptObject>, Pointee> : public instance_holder
{
public:
    pointer_holder(ScriptObjectRef<ScriptObject> reference, class_id dynamicId, void* dynamicPointer)
        : instance_holder(false), reference(reference), dynamicId(dynamicId), dynamicPointer(dynamicPointer)
    {
    }

    std::pair<void*, int> get(cast_graph const& casts, class_id target) const override
    {
        if (target == registered_class<ScriptObjectRef<ScriptObject>>::id) return {&reference, 0};
        ScriptObject* object = reference.get();
        if (!object) return {nullptr, -1};
        return casts.cast(object, registered_class<ScriptObject>::id, target, dynamicId, dynamicPointer);
    }

    void release() override { throw std::runtime_error("luabind: script objects belong to their level"); }

private:
    mutable ScriptObjectRef<ScriptObject> reference;
    class_id dynamicId;
    void* dynamicPointer;
};

} // namespace detail
} // namespace luabind
