/*
 * Reads a named XML attribute as a double, float or long long and stores it only when it parses
 * and lies within the given range. The result tells a missing, an unreadable and a refused value
 * apart. The float reader goes through the double one, and refusal builds the message for a
 * refused value from the name, the range and the attribute's raw text.
 */
#include "ValueRanges.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <tinyxml.h>

namespace ValueRanges {

std::string Range::text() const
{
    std::ostringstream out;
    out << '[' << min << ", " << max << ']';
    return out.str();
}

Attribute read(const TiXmlElement& element, const char* name, const Range& range, double& value)
{
    if (!element.Attribute(name)) return Attribute::Missing;
    double read = 0;
    if (element.QueryDoubleAttribute(name, &read) != TIXML_SUCCESS) return Attribute::Unreadable;
    if (!range.contains(read)) return Attribute::Refused;
    value = read;
    return Attribute::Read;
}

Attribute read(const TiXmlElement& element, const char* name, const Range& range, float& value)
{
    double wide = value;
    const Attribute result = read(element, name, range, wide);
    if (result != Attribute::Read) return result;
    // 1e39 is a finite double but an infinite float.
    if (!isFinite(static_cast<float>(wide))) return Attribute::Refused;
    value = static_cast<float>(wide);
    return result;
}

Attribute read(const TiXmlElement& element, const char* name, const Range& range, long long& value)
{
    const char* text = element.Attribute(name);
    if (!text) return Attribute::Missing;
    char* end = nullptr;
    // Cleared first, so that an ERANGE afterwards can only come from this strtoll.
    errno = 0;
    const long long read = std::strtoll(text, &end, 10);
    // No digits were consumed.
    if (end == text) return Attribute::Unreadable;
    // An out-of-range number gives the clamped extreme with ERANGE, which counts as refused rather
    // than unreadable.
    if (errno == ERANGE || !range.contains(static_cast<double>(read))) return Attribute::Refused;
    value = read;
    return Attribute::Read;
}

std::string refusal(const TiXmlElement& element, const char* name, const Range& range)
{
    const char* text = element.Attribute(name);
    return std::string(name) +
           " au\xDF"
           "erhalb von " +
           range.text() + ": " + (text ? text : "");
}

} // namespace ValueRanges
