#include "ObjectApi.h"

#include "GameObject.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

std::string getType(const GameObject& object)
{
    return object.getType();
}

} // namespace

luabind::scope bindObject()
{
    using luabind::class_;
    return class_<GameObject>("Object")
        .property("id", &GameObject::getId)
        .property("type", &getType)
        .property("zombie", &GameObject::isZombie)
        .property("turnToZombie", &GameObject::getTurnToZombie, &GameObject::setTurnToZombie)
        .property("visible", &GameObject::isVisible, &GameObject::setVisible)
        .property("frozen", &GameObject::isFrozen, &GameObject::setFrozen)
        .property("passThrough", &GameObject::isPassThrough, &GameObject::setPassThrough)
        .property("material", &GameObject::getMaterial, &GameObject::setMaterial)
        .property("onCollision", &GameObject::getOnCollision, &GameObject::setOnCollision)
        .property("onKilled", &GameObject::getOnKilled, &GameObject::setOnKilled)
        .property("onReanimated", &GameObject::getOnReanimated, &GameObject::setOnReanimated)
        .def("kill", &GameObject::kill)
        .def("reanimate", &GameObject::reanimate);
}

} // namespace ScriptApi
