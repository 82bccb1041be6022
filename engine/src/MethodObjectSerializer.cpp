#include "MethodObjectSerializer.h"

#include <utility>

#include "ParameterMap.h"
#include "Serializer.h"

template <class T> MethodObjectSerializer<T>& MethodObjectSerializer<T>::inst()
{
    // The registry creates every serializer while it is being built; making
    // sure it exists first keeps a direct call from starting a second one.
    Serializer::inst();
    static MethodObjectSerializer instance;
    return instance;
}

template <class T>
MethodObjectSerializer<T>::MethodObjectSerializer() : ObjectSerializer(SerializerTypeKey<T>::name, "")
{
}

template <class T> MethodObjectSerializer<T>::~MethodObjectSerializer() = default;

template <class T>
void MethodObjectSerializer<T>::serialize(const void* value, SerializationStream& stream) const
{
    static_cast<const T*>(value)->serialize(stream);
}

template <class T> Variant* MethodObjectSerializer<T>::deserialize(const SerializationStream& stream) const
{
    // Whatever could be read is kept; the pairs that could not are left out.
    T read;
    read.deserialize(stream);
    return new BasicVariant<T>(std::move(read));
}

template class MethodObjectSerializer<ParameterMap>;
