#include "XMLSerializationStream.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "Paths.h"

#include <tinyxml.h>

const char* const XMLSerializationStream::untypedObject = "?";

namespace {

const char* const rootName = "Data";
const char* const objectName = "Object";
const char* const typeAttribute = "type";

// The whole file, or false when it cannot be read. TinyXML's own LoadFile
// sizes its buffer with ftell, which a directory answers with nonsense.
bool readWholeFile(const std::string& nativePath, std::string& contents)
{
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    contents = buffer.str();
    return true;
}

// Prints the document into the file and makes sure that every byte reached
// the disk: stdio only reports a full disk when its buffer is flushed.
bool printInto(const TiXmlDocument& document, const std::string& nativePath)
{
    std::FILE* file = std::fopen(nativePath.c_str(), "w");
    if (!file) return false;
    document.Print(file);
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    // Durable before it replaces the old file: a crash right after the
    // rename must not leave an empty settings file behind.
    written = fsync(fileno(file)) == 0 && written;
    return std::fclose(file) == 0 && written;
}

} // namespace

XMLSerializationStream::XMLSerializationStream() : document(std::make_unique<TiXmlDocument>())
{
    cursor = document->LinkEndChild(new TiXmlElement(rootName))->ToElement();
}

XMLSerializationStream::XMLSerializationStream(const std::string& path)
{
    setError(load(path));
}

XMLSerializationStream::~XMLSerializationStream() = default;

int XMLSerializationStream::load(const std::string& path)
{
    document = std::make_unique<TiXmlDocument>();
    cursor = nullptr;

    std::string contents;
    if (!readWholeFile(toNativePath(path), contents)) return 1;
    document->Parse(contents.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) return 1;

    cursor = document->FirstChildElement(rootName);
    return cursor ? 0 : 2;
}

int XMLSerializationStream::save(const std::string& path) const
{
    const std::string target = toNativePath(path);
    // Beside the target, so that the rename stays on one file system and
    // replaces the old file in one step.
    const std::string temporary = target + ".tmp";
    if (!printInto(*document, temporary) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

void XMLSerializationStream::beginObject(const std::string& type)
{
    if (!cursor) return;
    auto* object = new TiXmlElement(objectName);
    object->SetAttribute(typeAttribute, type);
    cursor = cursor->LinkEndChild(object)->ToElement();
}

void XMLSerializationStream::writeString(const std::string& text)
{
    if (cursor) cursor->LinkEndChild(new TiXmlText(text));
}

void XMLSerializationStream::endObject()
{
    // The root has the document as parent, which is no element.
    if (!cursor) return;
    if (TiXmlElement* parent = cursor->Parent()->ToElement()) cursor = parent;
}

std::string XMLSerializationStream::openObject() const
{
    if (!cursor) return "";
    TiXmlElement* object = cursor->FirstChildElement(objectName);
    if (!object) return "";
    cursor = object;
    const char* type = object->Attribute(typeAttribute);
    return type && *type ? type : untypedObject;
}

std::string XMLSerializationStream::readString() const
{
    if (!cursor) return "";
    const TiXmlNode* first = cursor->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : "";
}

void XMLSerializationStream::closeObject() const
{
    if (!cursor) return;
    TiXmlElement* parent = cursor->Parent()->ToElement();
    // Never the root: it is no object of its own, and nothing was opened.
    if (!parent) return;
    parent->RemoveChild(cursor);
    cursor = parent;
}
