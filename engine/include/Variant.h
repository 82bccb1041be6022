#pragma once

class SerializationStream;

// A value of one of the engine's fixed value types, living on the heap and
// owned by whoever holds the pointer (usually a ParameterMap entry). The
// concrete types are the BasicVariant<T> instantiations.
class Variant
{
public:
    Variant() = default;
    Variant(const Variant&) = default;
    Variant& operator=(const Variant&) = default;
    virtual ~Variant();

    // Writes the value as one typed object; 0 on success, 1 when no
    // serializer is registered for the value's type.
    virtual int serialize(SerializationStream& stream) const = 0;

    // A new variant (owned by the caller) holding an equal copy of the value.
    virtual Variant* clone() const = 0;

    // True only for a variant of exactly the same value type holding an
    // equal value: an int 1 is not equal to an unsigned int 1.
    virtual bool equals(const Variant& other) const = 0;
};
