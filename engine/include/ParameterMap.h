#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "BasicVariant.h"

// The property bag of the system: engine and resource options, game-state
// parameters and saved settings. Names map to owned values of mixed types;
// the map copies deeply, compares by value and merges with the right-hand
// side winning.
class ParameterMap
{
public:
    // Names are ordered byte by byte as unsigned values: case-sensitive, a
    // prefix first, upper case before lower case, Windows-1252 letters after
    // ASCII. This is the order in which the entries are written.
    struct NameOrder
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    ParameterMap();
    ParameterMap(const ParameterMap& other);
    // Takes the entries over and leaves the other map empty.
    ParameterMap(ParameterMap&& other) noexcept;
    ~ParameterMap();

    ParameterMap& operator=(const ParameterMap& other);
    ParameterMap& operator=(ParameterMap&& other) noexcept;

    bool isEmpty() const;
    void clear();
    bool has(const std::string& name) const;
    // Takes the entry of that name out; nothing when there is none. The
    // configuration dialog needs it: an outcome left from its earlier run
    // is no setting, and its OK would save it with the rest.
    void remove(const std::string& name);

    // Stores a copy of the value under the name, replacing whatever the name
    // held before, whatever its type.
    template <class T> void set(const std::string& name, const T& value);

    // Texts are stored as std::string; a bare character pointer would
    // otherwise become a value type of its own that outlives its text.
    void set(const std::string& name, const char* value);

    // The value stored under the name as T. A name that is absent, holds a
    // value of another type (a hand-edited settings file) or holds no value
    // yields a value-initialised T, or the default.
    template <class T> T get(const std::string& name) const;
    template <class T> T get(const std::string& name, const T& defaultValue) const;

    bool operator==(const ParameterMap& other) const;
    bool operator!=(const ParameterMap& other) const;

    ParameterMap operator+(const ParameterMap& other) const;
    ParameterMap& operator+=(const ParameterMap& other);

    // Writes every entry in name order as a "string" object holding the name
    // followed by the object of the value. An entry whose value cannot be
    // written (no serializer for its type) is left out, name and all: a name
    // alone would be paired with the next name when the file is read.
    void serialize(SerializationStream& stream) const;

    // Replaces the entries with the pairs read from the objects inside the
    // stream's current object, a "string" object with the name and then the
    // value's object, until none is left. A value that cannot be read (an
    // object without a type, of an unknown type, or whose text does not
    // parse) leaves its name out, so that a default merged beneath survives,
    // and the pairs after it are still read. An object where a name belongs
    // is consumed and ends the reading. 0 when every pair was read, 1 when
    // something was left out.
    int deserialize(const SerializationStream& stream);

private:
    // The name is kept beside its key so that an entry is a complete record
    // of its own; it always equals the key.
    struct Entry
    {
        Entry() = default;
        Entry(const Entry& other);
        Entry& operator=(const Entry& other);

        std::string name;
        std::unique_ptr<Variant> value; // reading leaves unreadable pairs out; null is still tolerated
        // Whether a serializer writes the value: serialize leaves out the
        // rest, since a name without its value would pair the next name
        // with this one.
        bool serializable = true;
    };

    // Takes ownership of the value (which may be null) and replaces the entry
    // of that name.
    void store(const std::string& name, std::unique_ptr<Variant> value, bool serializable);

    template <class T> const T* find(const std::string& name) const;

    std::map<std::string, Entry, NameOrder> entries;
};

template <class T> void ParameterMap::set(const std::string& name, const T& value)
{
    static_assert(!std::is_pointer_v<T>, "pointers are no value type; store what they point to");
    store(name, std::make_unique<BasicVariant<T>>(value),
          Serializer::inst().getObjectSerializerByType(SerializerTypeKey<T>::name) != nullptr);
}

template <class T> T ParameterMap::get(const std::string& name) const
{
    const T* value = find<T>(name);
    return value ? *value : T();
}

template <class T> T ParameterMap::get(const std::string& name, const T& defaultValue) const
{
    const T* value = find<T>(name);
    return value ? *value : defaultValue;
}

template <class T> const T* ParameterMap::find(const std::string& name) const
{
    const auto entry = entries.find(name);
    if (entry == entries.end()) return nullptr;
    const auto* variant = dynamic_cast<const BasicVariant<T>*>(entry->second.value.get());
    return variant ? &variant->getValue() : nullptr;
}

extern template class BasicVariant<ParameterMap>;
