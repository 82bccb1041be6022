/*
 * Reads the numeric and flag attributes of one XML element. Each reader passes the attribute
 * through ValueRanges::read and then through logged, which writes the single warning for a bad
 * value and turns the outcome into true only for Read. Without an element every reader returns
 * false without touching the value; numberOrRefusal returns Missing instead. The int reader reads
 * into a long long so that the range check also sees numbers beyond an int.
 */
#include "AttributeReader.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <utility>

#include "Logger.h"

#include <tinyxml.h>

namespace {

// The widest range an int holds: it narrows callers' ranges and is the whole range for flags.
constexpr ValueRanges::Range intRange{INT_MIN, INT_MAX};

} // namespace

AttributeReader::AttributeReader(const TiXmlElement* element, Logger* logger, std::string owner)
    : element(element), logger(logger), owner(std::move(owner))
{
}

template <class Value>
bool AttributeReader::logged(ValueRanges::Attribute result, const char* name, const ValueRanges::Range& range,
                             const Value& kept) const
{
    // Missing stays silent, and only a present but unusable value is logged, with the value as it
    // still stands.
    if (logger &&
        (result == ValueRanges::Attribute::Unreadable || result == ValueRanges::Attribute::Refused)) {
        std::ostringstream text;
        text << kept;
        logger->warning(owner + ": " + ValueRanges::refusal(*element, name, range) + ", es bleibt " +
                            text.str(),
                        __FILE_NAME__, __LINE__);
    }
    return result == ValueRanges::Attribute::Read;
}

bool AttributeReader::number(const char* name, const ValueRanges::Range& range, float& value) const
{
    if (!element) return false;
    return logged(ValueRanges::read(*element, name, range, value), name, range, value);
}

bool AttributeReader::number(const char* name, const ValueRanges::Range& range, double& value) const
{
    if (!element) return false;
    return logged(ValueRanges::read(*element, name, range, value), name, range, value);
}

bool AttributeReader::integer(const char* name, const ValueRanges::Range& range, int& value) const
{
    if (!element) return false;
    // Whatever the caller's range, the value has to fit an int.
    const ValueRanges::Range held{std::max(range.min, intRange.min), std::min(range.max, intRange.max)};
    long long read = value;
    const bool result = logged(ValueRanges::read(*element, name, held, read), name, held, value);
    // Written back only on success, so a refused value leaves the int as it was.
    if (result) value = static_cast<int>(read);
    return result;
}

bool AttributeReader::integer(const char* name, const ValueRanges::Range& range, long long& value) const
{
    if (!element) return false;
    return logged(ValueRanges::read(*element, name, range, value), name, range, value);
}

bool AttributeReader::flag(const char* name, bool& value) const
{
    int read = value ? 1 : 0;
    if (!integer(name, intRange, read)) return false;
    // Any int counts: 2 or -1 give true, and only 0 gives false.
    value = read != 0;
    return true;
}

ValueRanges::Attribute AttributeReader::numberOrRefusal(const char* name, const ValueRanges::Range& range,
                                                        float& value) const
{
    if (!element) return ValueRanges::Attribute::Missing;
    const ValueRanges::Attribute result = ValueRanges::read(*element, name, range, value);
    // A Refused result goes back unlogged, for the caller's own rule.
    if (result == ValueRanges::Attribute::Unreadable) logged(result, name, range, value);
    return result;
}

std::string AttributeReader::text(const char* name) const
{
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? text : "";
}
