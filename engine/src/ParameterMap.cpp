#include "ParameterMap.h"

#include <algorithm>
#include <cstring>

template class BasicVariant<ParameterMap>;

namespace {

std::unique_ptr<Variant> cloneOf(const std::unique_ptr<Variant>& value)
{
    return std::unique_ptr<Variant>(value ? value->clone() : nullptr);
}

} // namespace

bool ParameterMap::NameOrder::operator()(const std::string& a, const std::string& b) const
{
    // memcmp compares unsigned bytes, whatever the signedness of char.
    const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return order < 0 || (order == 0 && a.size() < b.size());
}

ParameterMap::Entry::Entry(const Entry& other) : name(other.name), value(cloneOf(other.value))
{
}

ParameterMap::Entry& ParameterMap::Entry::operator=(const Entry& other)
{
    // Clone before letting go of the old value: other may be this entry.
    std::unique_ptr<Variant> copy = cloneOf(other.value);
    name = other.name;
    value = std::move(copy);
    return *this;
}

ParameterMap::ParameterMap() = default;

ParameterMap::ParameterMap(const ParameterMap& other) : entries(other.entries)
{
}

ParameterMap::~ParameterMap() = default;

ParameterMap& ParameterMap::operator=(const ParameterMap& other)
{
    if (this != &other) entries = other.entries;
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

void ParameterMap::set(const std::string& name, const char* value)
{
    set<std::string>(name, value ? value : "");
}

void ParameterMap::store(const std::string& name, std::unique_ptr<Variant> value)
{
    Entry& entry = entries[name];
    entry.name = name;
    entry.value = std::move(value);
}

bool ParameterMap::operator==(const ParameterMap& other) const
{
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
    for (const auto& [name, entry] : other.entries)
        entries[name] = entry;
    return *this;
}
