#include "VecApi.h"

#include <memory>
#include <utility>

#include "Vec.h"

#include <boost/bind/placeholders.hpp>
#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>
#include <luabind/return_reference_to_policy.hpp>

namespace ScriptApi {

namespace {

template <class V, int I> float component(const V& v)
{
    return v[I];
}

template <class V, int I> void setComponent(V& v, float value)
{
    v[I] = value;
}

template <class V> float length(const V& v)
{
    return v.length();
}

template <class V> float lengthSq(const V& v)
{
    return v.lengthSq();
}

template <class V> bool isZero(const V& v)
{
    return v.isZero();
}

template <class V> V normalized(const V& v)
{
    return v.normalized();
}

// Returns the vector itself, so that a script can go on with the result
// (v:normalize():dot(w)); luabind hands Lua back the object it was called on.
template <class V> V& normalize(V& v)
{
    return v.normalize();
}

template <class V> float dot(const V& v, const V& other)
{
    return v.dot(other);
}

Vec2f perp(const Vec2f& v)
{
    return v.perp();
}

Vec3f cross(const Vec3f& v, const Vec3f& other)
{
    return v.cross(other);
}

// The constructor from one number. The engine's vectors have none (one
// number per component is their only form), so the new value is placed into
// the Lua object the way luabind's own constructors do it.
template <int N> void constructFilled(const luabind::argument& self, float s)
{
    using V = Vec<N, float>;
    using Holder = luabind::detail::pointer_holder<std::unique_ptr<V>, V>;
    V value;
    for (int i = 0; i < N; ++i)
        value[i] = s;
    luabind::detail::object_rep* rep = luabind::touserdata<luabind::detail::object_rep>(self);
    auto instance = std::make_unique<V>(value);
    void* const naked = instance.get();
    void* const storage = rep->allocate(sizeof(Holder));
    rep->set_instance(new (storage)
                          Holder(std::move(instance), luabind::detail::registered_class<V>::id, naked));
}

// What all three classes share: the copy and the one-number constructor,
// the lengths and the operators.
template <int N> luabind::class_<Vec<N, float>> vectorClass(const char* name)
{
    using V = Vec<N, float>;
    using luabind::other;
    using luabind::self;
    luabind::class_<V> cls(name);
    cls.def(luabind::constructor<const V&>())
        .def("__init", &constructFilled<N>)
        .property("x", &component<V, 0>, &setComponent<V, 0>)
        .property("y", &component<V, 1>, &setComponent<V, 1>)
        .property("length", &length<V>)
        .property("lengthSq", &lengthSq<V>)
        .property("isZero", &isZero<V>)
        .property("normalized", &normalized<V>)
        .def("normalize", &normalize<V>, luabind::return_reference_to(boost::placeholders::_1))
        .def("dot", &dot<V>)
        .def(self + other<const V&>())
        .def(self - other<const V&>())
        .def(-self)
        .def(self * float())
        .def(float() * self)
        .def(self / float())
        .def(self == other<const V&>());
    return cls;
}

} // namespace

luabind::scope bindVec2r()
{
    return vectorClass<2>("Vec2r").def(luabind::constructor<float, float>()).property("perp", &perp);
}

luabind::scope bindVec3r()
{
    return vectorClass<3>("Vec3r")
        .def(luabind::constructor<float, float, float>())
        .property("z", &component<Vec3f, 2>, &setComponent<Vec3f, 2>)
        .property("r", &component<Vec3f, 0>, &setComponent<Vec3f, 0>)
        .property("g", &component<Vec3f, 1>, &setComponent<Vec3f, 1>)
        .property("b", &component<Vec3f, 2>, &setComponent<Vec3f, 2>)
        .def("cross", &cross);
}

luabind::scope bindVec4r()
{
    return vectorClass<4>("Vec4r")
        .def(luabind::constructor<float, float, float, float>())
        .property("z", &component<Vec4f, 2>, &setComponent<Vec4f, 2>)
        .property("w", &component<Vec4f, 3>, &setComponent<Vec4f, 3>)
        .property("r", &component<Vec4f, 0>, &setComponent<Vec4f, 0>)
        .property("g", &component<Vec4f, 1>, &setComponent<Vec4f, 1>)
        .property("b", &component<Vec4f, 2>, &setComponent<Vec4f, 2>)
        .property("a", &component<Vec4f, 3>, &setComponent<Vec4f, 3>);
}

} // namespace ScriptApi
