#include "ValueRanges.h"

#include <sstream>

#include "Logger.h"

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
    double read = 0;
    if (element.QueryDoubleAttribute(name, &read) != TIXML_SUCCESS) return Attribute::Missing;
    if (!range.contains(read)) return Attribute::Refused;
    value = read;
    return Attribute::Read;
}

Attribute read(const TiXmlElement& element, const char* name, const Range& range, float& value)
{
    double wide = value;
    const Attribute result = read(element, name, range, wide);
    if (result == Attribute::Read) value = static_cast<float>(wide);
    return result;
}

std::string refusal(const TiXmlElement& element, const char* name, const Range& range)
{
    const char* text = element.Attribute(name);
    return std::string(name) +
           " au\xDF"
           "erhalb von " +
           range.text() + ": " + (text ? text : "");
}

bool readOrKeep(const TiXmlElement& element, const char* name, const Range& range, float& value,
                Logger& logger, const std::string& owner)
{
    const Attribute result = read(element, name, range, value);
    if (result == Attribute::Refused) {
        std::ostringstream kept;
        kept << value;
        logger.warning(owner + ": " + refusal(element, name, range) + ", es bleibt " + kept.str(),
                       __FILE_NAME__, __LINE__);
    }
    return result == Attribute::Read;
}

} // namespace ValueRanges
