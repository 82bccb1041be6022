/*
 * Maps names to owned, type-erased values kept in byte order of their names, each with a flag for
 * whether it may be serialized. Copies clone every value, equality compares value by value, and
 * merging lets the right-hand entries win. A stream holds the map as alternating name and value
 * objects, and reading rebuilds it from these pairs.
 */
#include "ParameterMap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "SerializationStream.h"
#include "Serializer.h"

template class BasicVariant<ParameterMap>;

namespace {

std::unique_ptr<Variant> cloneOf(const std::unique_ptr<Variant>& value)
{
    // A missing value stays missing instead of being cloned.
    return std::unique_ptr<Variant>(value ? value->clone() : nullptr);
}

} // namespace

bool ParameterMap::NameOrder::operator()(const std::string& a, const std::string& b) const
{
    // memcmp compares unsigned bytes, whatever the signedness of char.
    const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    // A name that is a prefix of another sorts first: "ab" before "abc". A byte above 127 sorts
    // after every ASCII byte.
    return order < 0 || (order == 0 && a.size() < b.size());
}

ParameterMap::Entry::Entry(const Entry& other)
    : name(other.name), value(cloneOf(other.value)), serializable(other.serializable)
{
}

ParameterMap::Entry& ParameterMap::Entry::operator=(const Entry& other)
{
    // Clone before letting go of the old value: other may be this entry.
    std::unique_ptr<Variant> copy = cloneOf(other.value);
    name = other.name;
    value = std::move(copy);
    serializable = other.serializable;
    return *this;
}

ParameterMap::ParameterMap() = default;

ParameterMap::ParameterMap(const ParameterMap& other) : entries(other.entries)
{
}

ParameterMap::ParameterMap(ParameterMap&& other) noexcept : entries(std::move(other.entries))
{
    // Leaves the source empty rather than in an unspecified moved-from state.
    other.entries.clear();
}

ParameterMap::~ParameterMap() = default;

ParameterMap& ParameterMap::operator=(const ParameterMap& other)
{
    if (this != &other) entries = other.entries;
    return *this;
}

ParameterMap& ParameterMap::operator=(ParameterMap&& other) noexcept
{
    if (this != &other) {
        entries = std::move(other.entries);
        other.entries.clear();
    }
    return *this;
}

bool ParameterMap::isEmpty() const
{
    return entries.empty();
}

void ParameterMap::clear()
{
    entries.clear();
}

bool ParameterMap::has(const std::string& name) const
{
    return entries.count(name) != 0;
}

void ParameterMap::remove(const std::string& name)
{
    entries.erase(name);
}

void ParameterMap::set(const std::string& name, const char* value)
{
    // A null pointer is stored as an empty string.
    set<std::string>(name, value ? value : "");
}

void ParameterMap::store(const std::string& name, std::unique_ptr<Variant> value, bool serializable)
{
    // operator[] creates the entry for a new name; for a known one, value and flag are replaced.
    Entry& entry = entries[name];
    entry.name = name;
    entry.value = std::move(value);
    entry.serializable = serializable;
}

bool ParameterMap::operator==(const ParameterMap& other) const
{
    // Different sizes settle it at once; with equal sizes, finding every name on the left on the
    // right as well means the name sets match.
    if (entries.size() != other.entries.size()) return false;
    for (const auto& [name, left] : entries) {
        const auto found = other.entries.find(name);
        if (found == other.entries.end()) return false;
        const Entry& right = found->second;
        if (right.name != left.name) return false;
        // Two entries without a value are alike; a value never equals none.
        if (!left.value || !right.value) {
            if (left.value || right.value) return false;
            continue;
        }
        // The right-hand value's equals decides, so how values of different types compare is up to
        // it.
        if (!right.value->equals(*left.value)) return false;
    }
    return true;
}

bool ParameterMap::operator!=(const ParameterMap& other) const
{
    return !(*this == other);
}

ParameterMap ParameterMap::operator+(const ParameterMap& other) const
{
    ParameterMap merged(*this);
    merged += other;
    return merged;
}

ParameterMap& ParameterMap::operator+=(const ParameterMap& other)
{
    // Each entry of other replaces a same-named one here, its value cloned by the entry's copy
    // assignment.
    for (const auto& [name, entry] : other.entries)
        entries[name] = entry;
    return *this;
}

void ParameterMap::serialize(SerializationStream& stream) const
{
    const Serializer& serializer = Serializer::inst();
    for (const auto& [name, entry] : entries) {
        // An entry without a value or marked not serializable is left out with its name, so
        // reading back does not restore it.
        if (!entry.value || !entry.serializable) continue;
        serializer.serialize<std::string>(name, stream);
        entry.value->serialize(stream);
    }
}

int ParameterMap::deserialize(const SerializationStream& stream)
{
    // Starts empty, so after a failed read the map holds only the pairs that were read.
    clear();
    const Serializer& serializer = Serializer::inst();
    const ObjectSerializer* names =
        serializer.getObjectSerializerByType(SerializerTypeKey<std::string>::name);

    // The name is read by hand rather than with deserialize<std::string>,
    // which says 2 both at the end and for an object that is no name: either
    // ends the map, but only the second leaves something out.
    int result = 0;
    // An empty type from openObject is the end of the map.
    for (std::string type = stream.openObject(); !type.empty(); type = stream.openObject()) {
        // Only an object whose type maps to the string serializer counts as a name.
        const bool isName = names && serializer.getObjectSerializerByType(type) == names;
        const std::unique_ptr<Variant> read(isName ? names->deserialize(stream) : nullptr);
        stream.closeObject();
        const auto* name = dynamic_cast<const BasicVariant<std::string>*>(read.get());
        // Anything that is not a name ends the map with 1: the name and value objects can no
        // longer be paired.
        if (!name) return 1;

        std::unique_ptr<Variant> value(serializer.deserialize(stream));
        // A value that cannot be read drops only this pair; the result becomes 1 and reading goes
        // on with the next name.
        if (!value) {
            result = 1;
            continue;
        }
        // What a serializer has read, it writes.
        store(name->getValue(), std::move(value), true);
    }
    // 0 only when every pair was read.
    return result;
}
