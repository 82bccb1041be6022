#include "XmlFile.h"

#include <cctype>
#include <cstring>

#include "FileAccess.h"

#include <tinyxml.h>

namespace {

bool isNameStart(unsigned char c)
{
    // As TinyXML reads names: every byte above ASCII counts as a letter.
    return std::isalpha(c) || c == '_' || c >= 127;
}

// Whether the elements of the text nest no deeper than maxDepth, counted the
// way TinyXML reads markup: comments, CDATA sections, declarations and other
// <!...> or <?...> parts hold no elements, and a tag's quoted attribute values
// may hold anything.
bool nestsWithinBound(const std::string& text, int maxDepth)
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
            // An end tag without its start is TinyXML's to judge; it opens no
            // room for deeper nesting further on.
            if (depth > 0) --depth;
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
                    // Only a value may be quoted, and a value follows '=':
                    // TinyXML stops at this tag with its own error, before
                    // anything deeper.
                    std::size_t q = p;
                    while (q > i && std::isspace(static_cast<unsigned char>(text[q - 1])))
                        --q;
                    if (text[q - 1] != '=') return true;
                    quote = c;
                } else if (c == '>') {
                    empty = text[p - 1] == '/';
                    break;
                }
            }
            if (p >= text.size()) return true; // cut off: TinyXML reports the error
            // An empty element lies one level deeper than its parent, as any.
            if (depth + 1 > maxDepth) return false;
            if (!empty) ++depth;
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

} // namespace

bool loadXmlFile(TiXmlDocument& document, const std::string& nativePath, std::string& error,
                 const XmlFileOptions& options)
{
    document.Clear();
    document.SetValue(nativePath);

    std::string contents;
    const FileStatus status = readRegularFile(nativePath, contents, options.maxBytes);
    if (status != FileStatus::Ok) {
        error = std::string("die Datei ") + describe(status);
        return false;
    }
    if (!nestsWithinBound(contents, options.maxDepth)) {
        error = "die Elemente sind tiefer als " + std::to_string(options.maxDepth) + " Ebenen verschachtelt";
        return false;
    }
    // An editor's UTF-8 byte-order mark is no text of the document.
    if (contents.compare(0, 3, "\xEF\xBB\xBF") == 0) contents.erase(0, 3);

    // The files are Windows-1252 whatever they declare: read as UTF-8, a
    // letter above 127 would take the bytes after it along, even past the
    // end of the text.
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(!options.keepWhiteSpace);
    document.Parse(contents.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    TiXmlBase::SetCondenseWhiteSpace(condensed);
    if (document.Error()) {
        error = document.ErrorDesc();
        if (document.ErrorRow() > 0) error += " (Zeile " + std::to_string(document.ErrorRow()) + ")";
        return false;
    }
    error.clear();
    return true;
}
