#pragma once

#include <map>
#include <memory>
#include <string>

#include "ObjectSerializer.h"
#include "SerializationStream.h"
#include "Variant.h"

template <class T> class BasicVariant;
template <int N, typename T> class Vec;
template <typename T> class Mat33;
template <typename T> class Mat44;
class ParameterMap;

// The key under which the registry finds the serializer of a value type.
// Scalars use their readable name as key; class types have an internal key
// of their own that is accepted when reading but never written (files hold
// the readable name, such as "Vec2f"). A type without a key has no
// serializer: writing it reports 1.
template <class T> struct SerializerTypeKey
{
    static constexpr const char* name = "";
};

// clang-format off
template <> struct SerializerTypeKey<bool>               { static constexpr const char* name = "bool"; };
template <> struct SerializerTypeKey<unsigned char>      { static constexpr const char* name = "unsigned char"; };
template <> struct SerializerTypeKey<signed char>        { static constexpr const char* name = "signed char"; };
template <> struct SerializerTypeKey<unsigned short>     { static constexpr const char* name = "unsigned short"; };
template <> struct SerializerTypeKey<short>              { static constexpr const char* name = "short"; };
template <> struct SerializerTypeKey<unsigned int>       { static constexpr const char* name = "unsigned int"; };
template <> struct SerializerTypeKey<int>                { static constexpr const char* name = "int"; };
template <> struct SerializerTypeKey<unsigned long>      { static constexpr const char* name = "unsigned long"; };
template <> struct SerializerTypeKey<long>               { static constexpr const char* name = "long"; };
template <> struct SerializerTypeKey<unsigned long long> { static constexpr const char* name = "unsigned __int64"; };
template <> struct SerializerTypeKey<long long>          { static constexpr const char* name = "__int64"; };
template <> struct SerializerTypeKey<float>              { static constexpr const char* name = "float"; };
template <> struct SerializerTypeKey<double>             { static constexpr const char* name = "double"; };
template <> struct SerializerTypeKey<long double>        { static constexpr const char* name = "long double"; };
template <> struct SerializerTypeKey<Vec<2, int>>        { static constexpr const char* name = "class Vec<2,int>"; };
template <> struct SerializerTypeKey<Vec<2, float>>      { static constexpr const char* name = "class Vec<2,float>"; };
template <> struct SerializerTypeKey<Vec<2, double>>     { static constexpr const char* name = "class Vec<2,double>"; };
template <> struct SerializerTypeKey<Vec<3, int>>        { static constexpr const char* name = "class Vec<3,int>"; };
template <> struct SerializerTypeKey<Vec<3, float>>      { static constexpr const char* name = "class Vec<3,float>"; };
template <> struct SerializerTypeKey<Vec<3, double>>     { static constexpr const char* name = "class Vec<3,double>"; };
template <> struct SerializerTypeKey<Vec<4, int>>        { static constexpr const char* name = "class Vec<4,int>"; };
template <> struct SerializerTypeKey<Vec<4, float>>      { static constexpr const char* name = "class Vec<4,float>"; };
template <> struct SerializerTypeKey<Vec<4, double>>     { static constexpr const char* name = "class Vec<4,double>"; };
template <> struct SerializerTypeKey<Mat33<int>>         { static constexpr const char* name = "class Mat33<int>"; };
template <> struct SerializerTypeKey<Mat33<float>>       { static constexpr const char* name = "class Mat33<float>"; };
template <> struct SerializerTypeKey<Mat33<double>>      { static constexpr const char* name = "class Mat33<double>"; };
template <> struct SerializerTypeKey<Mat44<int>>         { static constexpr const char* name = "class Mat44<int>"; };
template <> struct SerializerTypeKey<Mat44<float>>       { static constexpr const char* name = "class Mat44<float>"; };
template <> struct SerializerTypeKey<Mat44<double>>      { static constexpr const char* name = "class Mat44<double>"; };
template <> struct SerializerTypeKey<std::string>        { static constexpr const char* name = "class std::string"; };
template <> struct SerializerTypeKey<ParameterMap>       { static constexpr const char* name = "class ParameterMap"; };
// clang-format on

// The registry of object serializers, one for each of the 31 value types,
// created together with it on first use. It does not own them.
//
// Settings files are written and read with it:
//     XMLSerializationStream out;
//     Serializer::inst().serialize<ParameterMap>(settings, out);
//     out.save("game.cfg");
//
//     XMLSerializationStream in("game.cfg");
//     ParameterMap read;
//     if (in.getError() == 0 && Serializer::inst().deserialize<ParameterMap>(in, read) == 0)
//         settings += read;
class Serializer
{
public:
    static Serializer& inst();

    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;

    // Replaces whatever was stored under the key.
    void registerObjectSerializer(const std::string& key, ObjectSerializer* serializer);
    void unregisterObjectSerializer(const std::string& key);
    ObjectSerializer* getObjectSerializerByType(const std::string& key) const;

    // Makes the serializer stored under the type name reachable under the
    // readable name as well.
    void setReadableName(const std::string& typeName, const std::string& readableName);

    // Writes the value as one object; 0 on success, 1 when no serializer is
    // registered for T (nothing is written then).
    template <class T> int serialize(const T& value, SerializationStream& stream) const;

    // Reads the next object into the value, which changes only on success.
    // 0 on success; 1 when no serializer is registered for T (the stream is
    // not touched); 2 when there is no further object (nothing is consumed)
    // or the next one is of another type (it is consumed); 3 when the object
    // gives no value of type T (it is consumed).
    template <class T> int deserialize(const SerializationStream& stream, T& value) const;

    // Reads the next object, whatever its type: a new variant owned by the
    // caller, or null when there is no further object or the object's type
    // has no serializer or its content gives no value (it is consumed then).
    Variant* deserialize(const SerializationStream& stream) const;

private:
    Serializer();
    ~Serializer();

    std::map<std::string, ObjectSerializer*> serializers;
};

template <class T> int Serializer::serialize(const T& value, SerializationStream& stream) const
{
    const ObjectSerializer* serializer = getObjectSerializerByType(SerializerTypeKey<T>::name);
    if (!serializer) return 1;
    stream.beginObject(serializer->getReadableName());
    serializer->serialize(&value, stream);
    stream.endObject();
    return 0;
}

template <class T> int Serializer::deserialize(const SerializationStream& stream, T& value) const
{
    const ObjectSerializer* serializer = getObjectSerializerByType(SerializerTypeKey<T>::name);
    if (!serializer) return 1;

    const std::string type = stream.openObject();
    if (type.empty()) return 2;
    if (type != SerializerTypeKey<T>::name && type != serializer->getReadableName()) {
        stream.closeObject();
        return 2;
    }

    const std::unique_ptr<Variant> read(serializer->deserialize(stream));
    stream.closeObject();
    const auto* typed = dynamic_cast<const BasicVariant<T>*>(read.get());
    if (!typed) return 3;
    value = typed->getValue();
    return 0;
}

// Last, because BasicVariant<T> writes itself through the registry above,
// while deserialize<T> needs the complete BasicVariant<T> to take the value
// out of it.
#include "BasicVariant.h"
