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
// link stays where the user put it. False for a chain that never ends.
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

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside the target under a name that nothing had: whatever
// stands at a name already, a file or a link, is neither followed nor
// touched. The descriptor, or -1.
int createTemporary(const std::string& target, std::string& name)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned int>(random()));
        name = target + suffix + ".tmp";
        // 0666 as fopen would create it: the umask has its say.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Prints the document into the new file and makes sure that every byte
// reached the disk: stdio only reports a full disk when its buffer is flushed.
bool printInto(const TiXmlDocument& document, int fd)
{
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        return false;
    }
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

    std::string error;
    if (!loadXmlFile(*document, toNativePath(path), error)) return 1;

    cursor = document->FirstChildElement(rootName);
    return cursor ? 0 : 2;
}

int XMLSerializationStream::save(const std::string& path) const
{
    std::string target;
    if (!resolveLinks(toNativePath(path), target)) return 1;

    // Beside the target, so that the rename stays on one file system and
    // replaces the old file in one step.
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) return 1;
    // The new file keeps the permissions that the user gave the old one.
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    if (!printInto(*document, fd) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str()); // ours alone: it was made anew above
        return 1;
    }

    // The rename itself reaches the disk with the folder. A file system that
    // cannot sync folders has still replaced the file.
    const int folder = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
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
