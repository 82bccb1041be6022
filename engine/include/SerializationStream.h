#pragma once

#include <string>

#include "Base.h"

// A tree of typed objects, each holding a text or nested objects, that the
// serializers write to and read from. Writing is beginObject, content,
// endObject; reading is openObject, content, closeObject.
//
// Reading consumes the stream: closeObject removes the object just read, so
// the next openObject at the same level finds the one after it. The reading
// operations are const, so that values can be read through a const stream,
// and move a position that implementations keep mutable.
class SerializationStream : public Base
{
public:
    SerializationStream() = default;
    SerializationStream(const SerializationStream&) = default;
    SerializationStream& operator=(const SerializationStream&) = default;
    ~SerializationStream() override;

    // Both return 0 on success and a small positive code on failure.
    virtual int load(const std::string& path) = 0;
    virtual int save(const std::string& path) const = 0;

    // Appends a new object of the type to the current one and enters it.
    virtual void beginObject(const std::string& type) = 0;
    virtual void writeString(const std::string& text) = 0;
    virtual void endObject() = 0;

    // Enters the next object inside the current one and returns its type, or
    // returns "" and stays where it is when there is no further object.
    virtual std::string openObject() const = 0;
    // The text of the entered object; "" when it holds none.
    virtual std::string readString() const = 0;
    // Leaves the entered object and consumes it.
    virtual void closeObject() const = 0;
};
