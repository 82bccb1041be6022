#include "XMLSerializationStream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSave.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "Serializer.h"

#include <tinyxml.h>

const char* const XMLSerializationStream::untypedObject = "?";

namespace {

const char* const rootName = "Data";
const char* const objectName = "Object";
const char* const typeAttribute = "type";

// Deeper files are refused before TinyXML sees them: its parser, its
// destructor and the reading of nested maps all recurse once per level.
constexpr int maxDepth = 64;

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

bool isNameStart(unsigned char c)
{
    // As TinyXML reads names: every byte above ASCII counts as a letter.
    return std::isalpha(c) || c == '_' || c >= 127;
}

// Whether the elements of the text nest no deeper than maxDepth, counted the
// way TinyXML reads markup: comments, CDATA sections, declarations and other
// <!...> or <?...> parts hold no elements, and a tag's quoted attribute values
// may hold anything. Markup that TinyXML would refuse counts as too deep.
bool nestsWithinBound(const std::string& text)
{
    const auto skipPast = [&](std::size_t from, const char* end) {
        const std::size_t found = text.find(end, from);
        return found == std::string::npos ? found : found + std::strlen(end);
    };
    int depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(i + 9, "]]>");
        } else if (text.compare(i, 2, "</") == 0) {
            if (--depth < 0) return false;
            i = skipPast(i, ">");
        } else if (i + 1 < text.size() && isNameStart(static_cast<unsigned char>(text[i + 1]))) {
            // A start tag: attributes until '>', or "/>" for an empty element.
            std::size_t p = i + 1;
            char quote = 0;
            bool empty = false;
            for (; p < text.size(); ++p) {
                const char c = text[p];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    // Only a value may be quoted, and a value follows '='.
                    std::size_t q = p;
                    while (q > i && std::isspace(static_cast<unsigned char>(text[q - 1])))
                        --q;
                    if (text[q - 1] != '=') return false;
                    quote = c;
                } else if (c == '>') {
                    empty = text[p - 1] == '/';
                    break;
                }
            }
            if (p >= text.size()) return true; // cut off: TinyXML reports the error
            if (!empty && ++depth > maxDepth) return false;
            i = p + 1;
        } else {
            // Declarations, document types and other unknown markup end at the
            // first '>'.
            i = skipPast(i, ">");
        }
        if (i == std::string::npos) return true;
    }
    return true;
}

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

// Whether the file is one that the game reads as settings: well-formed, with
// a root "Data" holding a readable settings map.
bool isSettingsFile(const std::string& nativePath)
{
    XMLSerializationStream probe;
    if (probe.load(nativePath) != 0) return false;
    ParameterMap settings;
    return Serializer::inst().deserialize<ParameterMap>(probe, settings) == 0;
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
    if (!readWholeFile(toNativePath(path), contents) || !nestsWithinBound(contents)) return 1;
    // An editor's UTF-8 byte-order mark is no text of the document.
    if (contents.compare(0, 3, "\xEF\xBB\xBF") == 0) contents.erase(0, 3);
    // The files are Windows-1252 whatever they declare: read as UTF-8, a
    // letter above 127 would take the bytes after it along, even past the
    // end of the text.
    document->Parse(contents.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (document->Error()) return 1;

    cursor = document->FirstChildElement(rootName);
    return cursor ? 0 : 2;
}

int XMLSerializationStream::save(const std::string& path) const
{
    const std::string native = toNativePath(path);
    std::string target;
    if (!resolveLinks(native, target)) return 1;
    // A link is written through only onto a settings file, so that a link
    // planted at the settings' name cannot have any other file replaced.
    if (target != native && !isSettingsFile(target)) return 1;

    const int error = saveFile(target, [this](std::FILE* file) {
        document->Print(file);
        return !std::ferror(file);
    });
    return error == 0 ? 0 : 1;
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
