#pragma once

#include <string>

class SerializationStream;
class Variant;

// Writes and reads the content of objects of one value type. Each serializer
// registers itself with the Serializer registry under its type name and,
// when it differs, under its readable name, the type written into files.
class ObjectSerializer
{
public:
    ObjectSerializer(const ObjectSerializer&) = delete;
    ObjectSerializer& operator=(const ObjectSerializer&) = delete;

    // Writes the value (of the serializer's type) into the object that the
    // caller has begun.
    virtual void serialize(const void* value, SerializationStream& stream) const = 0;

    // A new variant (owned by the caller) made from the content of the
    // object that the caller has opened; null when the content gives no
    // value of the serializer's type.
    virtual Variant* deserialize(const SerializationStream& stream) const = 0;

    const std::string& getTypeName() const { return typeName; }
    const std::string& getReadableName() const { return readableName; }

    // A readable name set before stays registered as a key, so files that
    // use it can still be read.
    void setReadableName(const std::string& readableName);

protected:
    // An empty readable name means the type name.
    ObjectSerializer(const std::string& typeName, const std::string& readableName);
    virtual ~ObjectSerializer();

private:
    std::string typeName;
    std::string readableName;
};
