#include "BasicObjectSerializer.h"

#include <istream>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <type_traits>

#include "BasicVariant.h"
#include "Mat33.h"
#include "Mat44.h"
#include "SerializationStream.h"
#include "Serializer.h"
#include "Vec.h"

// Every value is formatted in a fresh stream in the classic "C" locale: no
// formatting carries over from one value to the next, and neither the
// process locale nor the global C++ locale (a German one writes "0,75") can
// change what a settings file holds or how it reads.
namespace {

std::ostringstream textWriter()
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

std::istringstream textReader(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// Writing. The stream's defaults give what the files hold: decimal integers
// and floating values with six significant digits in the shorter of fixed
// and exponent notation, trailing zeros removed.

template <class T> void write(std::ostream& out, const T& value)
{
    out << value;
}

void write(std::ostream& out, bool value)
{
    out << (value ? '1' : '0');
}

template <class T> void writeElements(std::ostream& out, const T* elements, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0) out << ' ';
        write(out, elements[i]);
    }
}

template <int N, class T> void write(std::ostream& out, const Vec<N, T>& value)
{
    writeElements(out, value.data(), N);
}

template <class T> void write(std::ostream& out, const Mat33<T>& value)
{
    writeElements(out, value.data(), 9);
}

template <class T> void write(std::ostream& out, const Mat44<T>& value)
{
    writeElements(out, value.data(), 16);
}

// Reading. Each parse skips leading white space, takes what its type allows
// and leaves the rest of the text; false when the text gives no value of
// the type.

template <class T> bool read(std::istream& in, T& value)
{
    static_assert(std::is_arithmetic_v<T>);
    // An optional sign for every type: "-1" read as unsigned is its largest
    // value, as a negative number in C's unsigned arithmetic. Out of range
    // counts as unreadable, not as the nearest limit.
    return static_cast<bool>(in >> value);
}

bool read(std::istream& in, bool& value)
{
    int number = 0;
    if (!(in >> number) || (number != 0 && number != 1)) return false;
    value = number == 1;
    return true;
}

// Characters are their raw byte, not digits.
bool read(std::istream& in, unsigned char& value)
{
    return static_cast<bool>(in >> value);
}

bool read(std::istream& in, signed char& value)
{
    return static_cast<bool>(in >> value);
}

bool read(std::istream& in, std::string& value)
{
    // The first word; an empty text is the empty string.
    value.clear();
    in >> value;
    return true;
}

template <class T> bool readElements(std::istream& in, T* elements, int count)
{
    for (int i = 0; i < count; ++i)
        if (!read(in, elements[i])) return false;
    return true;
}

template <int N, class T> bool read(std::istream& in, Vec<N, T>& value)
{
    return readElements(in, value.data(), N);
}

template <class T> bool read(std::istream& in, Mat33<T>& value)
{
    return readElements(in, value.data(), 9);
}

template <class T> bool read(std::istream& in, Mat44<T>& value)
{
    return readElements(in, value.data(), 16);
}

} // namespace

template <class T> BasicObjectSerializer<T>& BasicObjectSerializer<T>::inst()
{
    // The registry creates every serializer while it is being built; making
    // sure it exists first keeps a direct call from starting a second one.
    Serializer::inst();
    static BasicObjectSerializer instance;
    return instance;
}

template <class T>
BasicObjectSerializer<T>::BasicObjectSerializer() : ObjectSerializer(SerializerTypeKey<T>::name, "")
{
}

template <class T> BasicObjectSerializer<T>::~BasicObjectSerializer() = default;

template <class T>
void BasicObjectSerializer<T>::serialize(const void* value, SerializationStream& stream) const
{
    std::ostringstream out = textWriter();
    write(out, *static_cast<const T*>(value));
    stream.writeString(out.str());
}

template <class T> Variant* BasicObjectSerializer<T>::deserialize(const SerializationStream& stream) const
{
    std::istringstream in = textReader(stream.readString());
    T value{};
    if (!read(in, value)) return nullptr;
    return new BasicVariant<T>(value);
}

template class BasicObjectSerializer<bool>;
template class BasicObjectSerializer<unsigned char>;
template class BasicObjectSerializer<signed char>;
template class BasicObjectSerializer<unsigned short>;
template class BasicObjectSerializer<short>;
template class BasicObjectSerializer<unsigned int>;
template class BasicObjectSerializer<int>;
template class BasicObjectSerializer<unsigned long>;
template class BasicObjectSerializer<long>;
template class BasicObjectSerializer<unsigned long long>;
template class BasicObjectSerializer<long long>;
template class BasicObjectSerializer<float>;
template class BasicObjectSerializer<double>;
template class BasicObjectSerializer<long double>;
template class BasicObjectSerializer<Vec<2, int>>;
template class BasicObjectSerializer<Vec<2, float>>;
template class BasicObjectSerializer<Vec<2, double>>;
template class BasicObjectSerializer<Vec<3, int>>;
template class BasicObjectSerializer<Vec<3, float>>;
template class BasicObjectSerializer<Vec<3, double>>;
template class BasicObjectSerializer<Vec<4, int>>;
template class BasicObjectSerializer<Vec<4, float>>;
template class BasicObjectSerializer<Vec<4, double>>;
template class BasicObjectSerializer<Mat33<int>>;
template class BasicObjectSerializer<Mat33<float>>;
template class BasicObjectSerializer<Mat33<double>>;
template class BasicObjectSerializer<Mat44<int>>;
template class BasicObjectSerializer<Mat44<float>>;
template class BasicObjectSerializer<Mat44<double>>;
template class BasicObjectSerializer<std::string>;
