#pragma once

#include "ObjectSerializer.h"

// The serializer of a class that writes and reads its own content through
// its members serialize(stream) and deserialize(stream): ParameterMap, whose
// entries become nested objects. One singleton, created by the Serializer
// registry.
template <class T> class MethodObjectSerializer : public ObjectSerializer
{
public:
    static MethodObjectSerializer& inst();

    void serialize(const void* value, SerializationStream& stream) const override;
    Variant* deserialize(const SerializationStream& stream) const override;

private:
    MethodObjectSerializer();
    ~MethodObjectSerializer() override;
};
