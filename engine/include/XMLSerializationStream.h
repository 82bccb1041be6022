#pragma once

#include <memory>
#include <string>

#include "SerializationStream.h"

class TiXmlDocument;
class TiXmlElement;

// The serialization stream of every serialized file, above all the settings
// files "engine.cfg" and "game.cfg": a root element "Data" holding one
// element "Object" per value, its attribute "type" naming the value's type
// and its text (or its nested objects) holding the value:
//
//     <Data>
//         <Object type="ParameterMap">
//             <Object type="string">Video.Width</Object>
//             <Object type="unsigned int">1024</Object>
//         </Object>
//     </Data>
//
// The default constructor makes a stream for writing, the path constructor
// one for reading. Paths are in the system's backslash form.
class XMLSerializationStream : public SerializationStream
{
public:
    // The type that openObject reports for an "Object" element without a
    // type: no serializer is registered under it, so such an object is read
    // as one of an unknown type and skipped, never mistaken for the end.
    static const char* const untypedObject;

    XMLSerializationStream();
    // The error code becomes the result of load(path).
    explicit XMLSerializationStream(const std::string& path);
    XMLSerializationStream(const XMLSerializationStream&) = delete;
    XMLSerializationStream& operator=(const XMLSerializationStream&) = delete;
    ~XMLSerializationStream() override;

    // 0 when the file was parsed and has a root "Data" element; 1 when it
    // cannot be read, is no well-formed XML, or passes the bounds of
    // loadXmlFile (XmlFile.h: its size, and its elements nested deeper than
    // XmlFileOptions::defaultMaxDepth); 2 when the root is missing. The text
    // is Windows-1252, whatever the file declares.
    int load(const std::string& path) override;

    // Writes the document through saveFile (FileSave.h): a failed save (a
    // full disk, a missing folder) leaves the old file as it was, and the
    // old file's permissions are kept. A symbolic link at the path is
    // followed, link by link, and the file at its end is replaced or made;
    // the link stays. A link round in a circle or to a folder fails. 0 on
    // success, 1 on failure.
    int save(const std::string& path) const override;

    void beginObject(const std::string& type) override;
    void writeString(const std::string& text) override;
    void endObject() override;

    std::string openObject() const override;
    std::string readString() const override;
    void closeObject() const override;

private:
    std::unique_ptr<TiXmlDocument> document;
    // Null on a stream whose load failed; the reading operations then find
    // nothing.
    mutable TiXmlElement* cursor = nullptr;
};
