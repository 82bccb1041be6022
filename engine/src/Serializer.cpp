/*
 * Keeps one registry that maps type keys and readable names to object serializers, and reads typed
 * objects from a stream through them. The registry's constructor creates the serializers for the
 * built-in numbers, vectors, matrices, strings and parameter maps, which register themselves
 * during that construction, and then adds short readable names. deserialize reads the type key at
 * the head of an object and hands the rest of the object to the matching serializer.
 */
#include "Serializer.h"

#include "BasicObjectSerializer.h"
#include "MethodObjectSerializer.h"
#include "ParameterMap.h"

namespace {

// Set while the registry's constructor runs: the serializers that it creates
// register themselves through Serializer::inst(), which must then hand out
// the registry being built instead of entering its initialisation again.
Serializer* underConstruction = nullptr;

} // namespace

Serializer& Serializer::inst()
{
    if (underConstruction) return *underConstruction;
    // Function-local static, built on first use; once construction is over underConstruction is
    // null again, and every call lands here.
    static Serializer registry;
    return registry;
}

Serializer::Serializer()
{
    underConstruction = this;

    // Only the creation matters here, because each inst() call builds that serializer and
    // registers it.
    BasicObjectSerializer<bool>::inst();
    BasicObjectSerializer<unsigned char>::inst();
    BasicObjectSerializer<signed char>::inst();
    BasicObjectSerializer<unsigned short>::inst();
    BasicObjectSerializer<short>::inst();
    BasicObjectSerializer<unsigned int>::inst();
    BasicObjectSerializer<int>::inst();
    BasicObjectSerializer<unsigned long>::inst();
    BasicObjectSerializer<long>::inst();
    BasicObjectSerializer<unsigned long long>::inst();
    BasicObjectSerializer<long long>::inst();
    BasicObjectSerializer<float>::inst();
    BasicObjectSerializer<double>::inst();
    BasicObjectSerializer<long double>::inst();
    BasicObjectSerializer<Vec<2, int>>::inst().setReadableName("Vec2i");
    BasicObjectSerializer<Vec<2, float>>::inst().setReadableName("Vec2f");
    BasicObjectSerializer<Vec<2, double>>::inst().setReadableName("Vec2d");
    BasicObjectSerializer<Vec<3, int>>::inst().setReadableName("Vec3i");
    BasicObjectSerializer<Vec<3, float>>::inst().setReadableName("Vec3f");
    BasicObjectSerializer<Vec<3, double>>::inst().setReadableName("Vec3d");
    BasicObjectSerializer<Vec<4, int>>::inst().setReadableName("Vec4i");
    BasicObjectSerializer<Vec<4, float>>::inst().setReadableName("Vec4f");
    BasicObjectSerializer<Vec<4, double>>::inst().setReadableName("Vec4d");
    BasicObjectSerializer<Mat33<int>>::inst().setReadableName("Mat33i");
    BasicObjectSerializer<Mat33<float>>::inst().setReadableName("Mat33f");
    BasicObjectSerializer<Mat33<double>>::inst().setReadableName("Mat33d");
    BasicObjectSerializer<Mat44<int>>::inst().setReadableName("Mat44i");
    BasicObjectSerializer<Mat44<float>>::inst().setReadableName("Mat44f");
    BasicObjectSerializer<Mat44<double>>::inst().setReadableName("Mat44d");
    BasicObjectSerializer<std::string>::inst().setReadableName("string");
    MethodObjectSerializer<ParameterMap>::inst().setReadableName("ParameterMap");

    // Cleared so that later calls return the finished static.
    underConstruction = nullptr;
}

// The serializers outlive the registry; none unregisters itself.
Serializer::~Serializer() = default;

void Serializer::registerObjectSerializer(const std::string& key, ObjectSerializer* serializer)
{
    // Registering a key again replaces the earlier serializer.
    serializers[key] = serializer;
}

void Serializer::unregisterObjectSerializer(const std::string& key)
{
    serializers.erase(key);
}

ObjectSerializer* Serializer::getObjectSerializerByType(const std::string& key) const
{
    const auto found = serializers.find(key);
    return found == serializers.end() ? nullptr : found->second;
}

void Serializer::setReadableName(const std::string& typeName, const std::string& readableName)
{
    // The readable name becomes a second key for the same serializer; if typeName is not
    // registered, the name maps to null, which lookups treat as an unknown type.
    serializers[readableName] = getObjectSerializerByType(typeName);
}

Variant* Serializer::deserialize(const SerializationStream& stream) const
{
    const std::string type = stream.openObject();
    // An empty type means no object could be opened, so closeObject is not called in this case.
    if (type.empty()) return nullptr;

    const ObjectSerializer* serializer = getObjectSerializerByType(type);
    // An unknown type still closes the object and returns null.
    Variant* read = serializer ? serializer->deserialize(stream) : nullptr;
    stream.closeObject();
    return read;
}
