#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

struct XmlFileOptions
{
    // TinyXML folds the white space of texts unless told otherwise; a
    // script's lines must stay apart.
    bool keepWhiteSpace = false;
    std::size_t maxBytes = 64u << 20;
    // TinyXML's parser, its destructor and every reader of nested elements
    // (nested settings maps among them) recurse once per level. The
    // sanitizer build reads, copies, writes and frees settings maps 6,000
    // levels deep and overflows its stack below 20,000; TinyXML alone, built
    // without it, between 30,000 and 100,000.
    static constexpr int defaultMaxDepth = 2048;
    int maxDepth = defaultMaxDepth;
};

// Reads the file through readRegularFile, refuses files above a size bound and markup nested
// deeper than a depth bound before TinyXML parses it, parses with TIXML_ENCODING_LEGACY
// (the files are Windows-1252 whatever they declare). False with a one-line reason in `error`.
bool loadXmlFile(TiXmlDocument& document, const std::string& nativePath, std::string& error,
                 const XmlFileOptions& options = XmlFileOptions());
