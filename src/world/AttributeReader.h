#pragma once

#include <string>

#include "ValueRanges.h"

class Logger;
class TiXmlElement;

// How a level object reads the numbers and flags of its element: absent,
// the value keeps its default in silence; present but bad (not a number,
// not finite, outside its range, more than its type holds), it keeps its
// default with one WARNING "<owner>: <name> außerhalb von [min, max]:
// <text>, es bleibt <default>". The level goes on in either case: a level
// file is a stranger's, and one odd number must not cost the player the
// level.
class AttributeReader
{
public:
    // No element: every attribute is absent. The owner names the object in
    // the log ("Garage g1"); without a logger nothing is logged.
    AttributeReader(const TiXmlElement* element, Logger* logger, std::string owner);

    // Each is true when the attribute was read.
    bool number(const char* name, const ValueRanges::Range& range, float& value) const;
    bool number(const char* name, const ValueRanges::Range& range, double& value) const;
    bool integer(const char* name, const ValueRanges::Range& range, int& value) const;
    bool integer(const char* name, const ValueRanges::Range& range, long long& value) const;
    // An integer attribute, non-zero for true.
    bool flag(const char* name, bool& value) const;

    // For a kind with its own rule for a number outside its range (a wall's
    // geometry that ODE would assert on): that number is Refused without a
    // line here; text that is no number is logged as above.
    ValueRanges::Attribute numberOrRefusal(const char* name, const ValueRanges::Range& range,
                                           float& value) const;

    // The text of an attribute, "" when absent; for the owner's own lines.
    std::string text(const char* name) const;

private:
    template <class Value>
    bool logged(ValueRanges::Attribute result, const char* name, const ValueRanges::Range& range,
                const Value& kept) const;

    const TiXmlElement* element;
    Logger* logger;
    std::string owner;
};
