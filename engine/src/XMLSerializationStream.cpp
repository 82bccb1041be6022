#include "XMLSerializationStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSave.h"
#include "Paths.h"
#include "XmlFile.h"

#include <tinyxml.h>

const char* const XMLSerializationStream::untypedObject = "?";

namespace {

const char* const rootName = "Data";
const char* const objectName = "Object";
const char* const typeAttribute = "type";

// The file a save replaces: the path, or the end of the chain of symbolic
// links that starts there, so that a settings file kept elsewhere through a
// link stays where the user put it; the end need not exist yet. False for a
// chain that never ends.
bool resolveLinks(const std::string& path, std::string& resolved)
{
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1);
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return false;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        const std::size_t slash = resolved.rfind('/');
        resolved =
            link.front() == '/' || slash == std::string::npos ? link : resolved.substr(0, slash + 1) + link;
    }
    return false;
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

    std::string error;
    if (!loadXmlFile(*document, toNativePath(path), error)) return 1;

    cursor = document->FirstChildElement(rootName);
    return cursor ? 0 : 2;
}

int XMLSerializationStream::save(const std::string& path) const
{
    const std::string native = toNativePath(path);
    std::string target;
    // The player's own link at the file's name is followed, to a file or to
    // nothing yet; the temporary file beside its target is made safely by
    // saveFile whatever stands there.
    if (!resolveLinks(native, target)) return 1;

    // A file that the user may not write stays as it is, as it would if it
    // were opened for writing; the replacing rename alone would not ask.
    struct stat status;
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists) {
        const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return 1;
        close(probe);
    }

    const FileWriter print = [this](std::FILE* file) {
        document->Print(file);
        return !std::ferror(file);
    };
    // Never written in place where no temporary file can be made beside it:
    // a save cut short there would leave the only copy truncated.
    return saveFile(target, print) == 0 ? 0 : 1;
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
