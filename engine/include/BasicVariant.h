#pragma once

#include <string>
#include <utility>

#include "Mat33.h"
#include "Mat44.h"
#include "Serializer.h"
#include "Variant.h"
#include "Vec.h"

// The Variant of one value type T. Any copyable, ==-comparable T works; the
// engine instantiates the value types of its settings and options once (see
// the list below), so that both deliverables share one vtable and one type
// identity for each of them.
template <class T> class BasicVariant : public Variant
{
public:
    explicit BasicVariant(const T& value) : value(value) {}
    // Takes the value over: a map read from a file moves into its variant
    // instead of being copied once more at every level of nesting.
    explicit BasicVariant(T&& value) : value(std::move(value)) {}

    const T& getValue() const { return value; }

    int serialize(SerializationStream& stream) const override;
    BasicVariant* clone() const override { return new BasicVariant(value); }

    bool equals(const Variant& other) const override
    {
        // An exact type test: a value of another type is never equal, even
        // when it would compare equal after a conversion.
        const auto* same = dynamic_cast<const BasicVariant*>(&other);
        return same && same->value == value;
    }

private:
    const T value;
};

// Values are written through the serializer registry, which looks T up by
// its type key; a T without a serializer reports 1 and writes nothing.
template <class T> int BasicVariant<T>::serialize(SerializationStream& stream) const
{
    return Serializer::inst().serialize<T>(value, stream);
}

// The value types instantiated inside the engine library. The 64-bit integers
// are long long: on Linux int64_t is long, which is a value type of its own.
// BasicVariant<ParameterMap> is declared with ParameterMap.
extern template class BasicVariant<bool>;
extern template class BasicVariant<unsigned char>;
extern template class BasicVariant<signed char>;
extern template class BasicVariant<unsigned short>;
extern template class BasicVariant<short>;
extern template class BasicVariant<unsigned int>;
extern template class BasicVariant<int>;
extern template class BasicVariant<unsigned long>;
extern template class BasicVariant<long>;
extern template class BasicVariant<unsigned long long>;
extern template class BasicVariant<long long>;
extern template class BasicVariant<float>;
extern template class BasicVariant<double>;
extern template class BasicVariant<long double>;
extern template class BasicVariant<std::string>;
extern template class BasicVariant<Vec<2, int>>;
extern template class BasicVariant<Vec<2, float>>;
extern template class BasicVariant<Vec<2, double>>;
extern template class BasicVariant<Vec<3, int>>;
extern template class BasicVariant<Vec<3, float>>;
extern template class BasicVariant<Vec<3, double>>;
extern template class BasicVariant<Vec<4, int>>;
extern template class BasicVariant<Vec<4, float>>;
extern template class BasicVariant<Vec<4, double>>;
extern template class BasicVariant<Mat33<int>>;
extern template class BasicVariant<Mat33<float>>;
extern template class BasicVariant<Mat33<double>>;
extern template class BasicVariant<Mat44<int>>;
extern template class BasicVariant<Mat44<float>>;
extern template class BasicVariant<Mat44<double>>;
