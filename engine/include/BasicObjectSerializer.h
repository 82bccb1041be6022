#pragma once

#include "ObjectSerializer.h"

// The serializer of a value type that is written as text: numbers in the
// classic "C" formatting (floating values with six significant digits),
// characters as their raw byte, vectors and matrices as their components
// separated by one blank, strings as they are (read back up to the first
// white space). One singleton per type, created by the Serializer registry;
// the engine instantiates it for its 30 text types.
template <class T> class BasicObjectSerializer : public ObjectSerializer
{
public:
    static BasicObjectSerializer& inst();

    void serialize(const void* value, SerializationStream& stream) const override;
    Variant* deserialize(const SerializationStream& stream) const override;

private:
    BasicObjectSerializer();
    ~BasicObjectSerializer() override;
};
