/*
 * Registers each object serializer with the global registry under its type name as it is built,
 * and passes on a readable name only when it differs from the type name.
 */
#include "ObjectSerializer.h"

#include "Serializer.h"

ObjectSerializer::ObjectSerializer(const std::string& typeName, const std::string& readableName)
    : typeName(typeName), readableName(readableName.empty() ? typeName : readableName)
{
    Serializer& registry = Serializer::inst();
    registry.registerObjectSerializer(typeName, this);
    if (this->readableName != typeName) registry.setReadableName(typeName, this->readableName);
}

ObjectSerializer::~ObjectSerializer() = default;

void ObjectSerializer::setReadableName(const std::string& name)
{
    readableName = name;
    // A name equal to the type name is not passed on, so the registry keeps whatever it held
    // before.
    if (readableName != typeName) Serializer::inst().setReadableName(typeName, readableName);
}
