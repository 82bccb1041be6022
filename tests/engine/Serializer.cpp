/*
 * Tests the process-wide Serializer registry: the names it files each value type under, the text
 * each type is written as and read from, and how a ParameterMap writes and reads its name/value
 * pairs. Most tests go through FlatStream, an in-memory queue of unnested objects whose leftover
 * contents show how many objects a read consumed. XMLSerializationStream is used for round trips
 * through real files. A replacement global operator new counts allocations while a flag is set, so
 * the cost of reading nested maps can be compared across depths. A scoped German locale checks
 * that numbers keep the C format whatever the process locale.
 */
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicVariant.h"
#include "ObjectSerializer.h"
#include "ParameterMap.h"
#include "SerializationStream.h"
#include "Serializer.h"
#include "TestSupport.h"
#include "XMLSerializationStream.h"

namespace {

// A stream of top-level objects without nesting: it records what is written
// and serves its objects, front first, to the reads. Enough for every value
// that is written as text.
class FlatStream : public SerializationStream
{
public:
    // One top-level object: the type name given to beginObject and the text that writeString calls
    // have appended to it.
    struct Object
    {
        std::string type;
        std::string text;
    };

    FlatStream() = default;
    // Pre-filled objects are served to reads in list order.
    FlatStream(std::initializer_list<Object> objects) : objects(objects) {}

    // load and save never touch a file and return 1 for any name.
    int load(const std::string&) override { return 1; }
    int save(const std::string&) const override { return 1; }

    // Each beginObject appends a fresh object and later writes go to it until the next one, so
    // writing one value leaves exactly one object.
    void beginObject(const std::string& type) override { objects.push_back({type, ""}); }
    void writeString(const std::string& text) override { objects.back().text += text; }
    void endObject() override {}

    // Reading is front first: openObject marks the front object open and returns its type; on an
    // empty stream it returns an empty type and opens nothing.
    std::string openObject() const override
    {
        if (objects.empty()) return "";
        opened = true;
        return objects.front().type;
    }
    // Text is served only from an opened object, otherwise it is empty.
    std::string readString() const override { return opened ? objects.front().text : ""; }
    // Only an opened object is removed, so a close after an open on an empty stream consumes
    // nothing; tests count what remains to see what a read took.
    void closeObject() const override
    {
        if (opened) objects.pop_front();
        opened = false;
    }

    // Mutable because the reading methods of SerializationStream are const.
    mutable std::deque<Object> objects;
    mutable bool opened = false;
};

// All tests share one registry, so names a test registers stay visible to later tests unless it
// removes them.
const Serializer& registry()
{
    return Serializer::inst();
}

} // namespace

// --- Type names ------------------------------------------------------------

namespace {

// One row of the name table: the internal key, the name files use, and a writer for a sample
// value.
struct TypeName
{
    std::string key;
    std::string readable;
    std::function<int(SerializationStream&)> write;
};

// The lambda captures the value by copy, so the row can still write it after typeName has
// returned.
template <class T> TypeName typeName(const std::string& readable, const T& value = T{})
{
    return {SerializerTypeKey<T>::name, readable,
            [value](SerializationStream& stream) { return registry().serialize<T>(value, stream); }};
}

} // namespace

TEST(Serializer, KnowsTheThirtyOneTypesUnderTheirReadableNames)
{
    const std::vector<TypeName> names = {
        typeName<bool>("bool"),
        typeName<unsigned char>("unsigned char", 'a'),
        typeName<signed char>("signed char", 'a'),
        typeName<unsigned short>("unsigned short"),
        typeName<short>("short"),
        typeName<unsigned int>("unsigned int"),
        typeName<int>("int"),
        typeName<unsigned long>("unsigned long"),
        typeName<long>("long"),
        typeName<unsigned long long>("unsigned __int64"),
        typeName<long long>("__int64"),
        typeName<float>("float"),
        typeName<double>("double"),
        typeName<long double>("long double"),
        typeName<Vec<2, int>>("Vec2i"),
        typeName<Vec<2, float>>("Vec2f"),
        typeName<Vec<2, double>>("Vec2d"),
        typeName<Vec<3, int>>("Vec3i"),
        typeName<Vec<3, float>>("Vec3f"),
        typeName<Vec<3, double>>("Vec3d"),
        typeName<Vec<4, int>>("Vec4i"),
        typeName<Vec<4, float>>("Vec4f"),
        typeName<Vec<4, double>>("Vec4d"),
        typeName<Mat33<int>>("Mat33i"),
        typeName<Mat33<float>>("Mat33f"),
        typeName<Mat33<double>>("Mat33d"),
        typeName<Mat44<int>>("Mat44i"),
        typeName<Mat44<float>>("Mat44f"),
        typeName<Mat44<double>>("Mat44d"),
        typeName<std::string>("string"),
        typeName<ParameterMap>("ParameterMap"),
    };

    for (const TypeName& name : names) {
        SCOPED_TRACE(name.readable);
        // The key lookup must give a serializer that reports that same key and the readable name,
        // and the readable-name lookup must give the very same object.
        const ObjectSerializer* byKey = registry().getObjectSerializerByType(name.key);
        ASSERT_NE(byKey, nullptr);
        EXPECT_EQ(byKey->getTypeName(), name.key);
        EXPECT_EQ(byKey->getReadableName(), name.readable);
        EXPECT_EQ(registry().getObjectSerializerByType(name.readable), byKey);

        // Files hold the readable name, never the internal key.
        FlatStream stream;
        // Result 0 means written; the one object it leaves carries the readable name as its type.
        EXPECT_EQ(name.write(stream), 0);
        ASSERT_EQ(stream.objects.size(), 1u);
        EXPECT_EQ(stream.objects.front().type, name.readable);
    }

    // Scalars are found under their readable name alone; the class types'
    // keys are names of their own.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i].key == names[i].readable, i < 14) << names[i].readable;
}

TEST(Serializer, TheSixtyFourBitTypesAreLongLong)
{
    // On Linux int64_t is long, which is the 32-bit "long" of the files.
    EXPECT_STREQ(SerializerTypeKey<long long>::name, "__int64");
    EXPECT_STREQ(SerializerTypeKey<unsigned long long>::name, "unsigned __int64");
    EXPECT_STREQ(SerializerTypeKey<long>::name, "long");
}

TEST(Serializer, AnUnregisteredTypeIsNeitherWrittenNorRead)
{
    FlatStream stream{{"int", "1"}};
    // Result 1 marks a type with no serializer: nothing is appended to the stream.
    EXPECT_EQ(registry().serialize<char>('x', stream), 1);
    EXPECT_EQ(stream.objects.size(), 1u);

    char value = 'x';
    // The read gives the same 1 without opening the stream's object, and the value keeps 'x'.
    EXPECT_EQ(registry().deserialize<char>(stream, value), 1);
    EXPECT_EQ(value, 'x');
    EXPECT_EQ(stream.objects.size(), 1u) << "the stream is not touched";
}

TEST(Serializer, ReadableNamesStayRegisteredWhenRenamed)
{
    struct TestSerializer : ObjectSerializer
    {
        // An empty readable name: the checks below show that the key then serves as the readable
        // name.
        TestSerializer() : ObjectSerializer("test key", "") {}
        ~TestSerializer() override = default;
        void serialize(const void*, SerializationStream&) const override {}
        Variant* deserialize(const SerializationStream&) const override { return nullptr; }
    } serializer;

    Serializer& keys = Serializer::inst();
    EXPECT_EQ(serializer.getReadableName(), "test key");
    EXPECT_EQ(keys.getObjectSerializerByType("test key"), &serializer);

    // After two renames the earlier name still resolves, so files written under any earlier name
    // can still be read.
    serializer.setReadableName("TestOld");
    serializer.setReadableName("TestNew");
    EXPECT_EQ(serializer.getReadableName(), "TestNew");
    EXPECT_EQ(keys.getObjectSerializerByType("TestOld"), &serializer);
    EXPECT_EQ(keys.getObjectSerializerByType("TestNew"), &serializer);

    // Renaming a key that has no serializer registers nothing.
    keys.setReadableName("no such key", "TestOrphan");
    EXPECT_EQ(keys.getObjectSerializerByType("TestOrphan"), nullptr);

    // The registry lives for the whole process while serializer dies at the end of this test, so
    // every name is removed and no pointer to it is left behind.
    for (const char* key : {"test key", "TestOld", "TestNew", "TestOrphan"}) {
        keys.unregisterObjectSerializer(key);
        EXPECT_EQ(keys.getObjectSerializerByType(key), nullptr) << key;
    }
}

// --- Text form -------------------------------------------------------------

namespace {

struct Written
{
    std::string type;
    std::string text;
    std::function<int(SerializationStream&)> write;
};

template <class T> Written writes(const T& value, const std::string& type, const std::string& text)
{
    return {type, text,
            [value](SerializationStream& stream) { return registry().serialize<T>(value, stream); }};
}

std::vector<Written> textForms()
{
    const double pi = 3.14159265358979;
    // Floating values use six significant digits: 1234567.0f needs seven, so it turns into
    // 1.23457e+06, while 123456.0 fits and stays plain; 0.0001 stays plain but 0.00001 becomes
    // 1e-05. Integers are written in full even at their type's limits.
    return {
        writes<bool>(true, "bool", "1"),
        writes<bool>(false, "bool", "0"),
        writes<unsigned char>('A', "unsigned char", "A"),
        writes<signed char>('z', "signed char", "z"),
        writes<unsigned short>(65535, "unsigned short", "65535"),
        writes<short>(-32768, "short", "-32768"),
        writes<unsigned int>(4294967295u, "unsigned int", "4294967295"),
        writes<int>(-7, "int", "-7"),
        writes<unsigned long>(4000000000ul, "unsigned long", "4000000000"),
        writes<long>(-2000000000l, "long", "-2000000000"),
        writes<unsigned long long>(18446744073709551615ull, "unsigned __int64", "18446744073709551615"),
        writes<long long>(std::numeric_limits<long long>::min(), "__int64", "-9223372036854775808"),
        writes<float>(0.75f, "float", "0.75"),
        writes<float>(1024.0f, "float", "1024"),
        writes<float>(1234567.0f, "float", "1.23457e+06"),
        writes<float>(-0.0f, "float", "-0"),
        writes<double>(0.0001, "double", "0.0001"),
        writes<double>(0.00001, "double", "1e-05"),
        writes<double>(pi, "double", "3.14159"),
        writes<double>(123456.0, "double", "123456"),
        writes<long double>(0.125L, "long double", "0.125"),
        writes(Vec<2, int>(3, -4), "Vec2i", "3 -4"),
        writes(Vec<3, float>(1, 0.5, -2), "Vec3f", "1 0.5 -2"),
        writes(Vec<4, double>(0.25, 1e-7, pi, 10), "Vec4d", "0.25 1e-07 3.14159 10"),
        writes(Mat33<int>::identity(), "Mat33i", "1 0 0 0 1 0 0 0 1"),
        writes(Mat33<float>(1, 2, 3, 4, 5, 6, 7, 8, 0.5f), "Mat33f", "1 2 3 4 5 6 7 8 0.5"),
        writes(Mat44<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), "Mat44i",
               "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"),
        writes<std::string>("Audio.NoSound", "string", "Audio.NoSound"),
        writes<std::string>("two words", "string", "two words"),
        writes<std::string>("", "string", ""),
    };
}

} // namespace

TEST(Serializer, WritesEachTypeInItsTextForm)
{
    // Each form gets a fresh stream, so the object count proves that exactly one object is
    // written.
    for (const Written& form : textForms()) {
        SCOPED_TRACE(form.type + " " + form.text);
        FlatStream stream;
        EXPECT_EQ(form.write(stream), 0);
        ASSERT_EQ(stream.objects.size(), 1u);
        EXPECT_EQ(stream.objects.front().type, form.type);
        EXPECT_EQ(stream.objects.front().text, form.text);
    }
}

namespace {

struct Read
{
    std::string description;
    std::function<void()> check;
};

// Reads one object of the type and text as T: the result code, and the value
// (which must stay the sentinel unless the read succeeded).
template <class T>
Read reads(const std::string& type, const std::string& text, int expectedResult, const T& expected = T{})
{
    return {type + " \"" + text + "\"", [=] {
                // The trailing int object lets the check see that the read consumed exactly one
                // object, and no more.
                FlatStream stream{{type, text}, {"int", "5"}};
                // A failing read starts from the expected sentinel and must leave it alone; a
                // successful one starts from T{} and has to produce the value. For example
                // reads<int>("int", "abc", 3, 99) starts at 99, gets 3 and still holds 99.
                T value = expectedResult == 0 ? T{} : expected;
                EXPECT_EQ(registry().deserialize<T>(stream, value), expectedResult);
                EXPECT_EQ(value, expected);
                // Every read that found an object consumed it.
                ASSERT_EQ(stream.objects.size(), 1u);
                // The int object must now be in front: the read object is consumed even when the
                // result is 2 or 3.
                EXPECT_EQ(stream.objects.front().type, "int");
            }};
}

} // namespace

TEST(Serializer, ReadsEachTypeFromItsTextForm)
{
    // Results here: 0 read, 2 the object's type is not the one asked for, 3 the text does not
    // parse as the type. Leading blanks are skipped and trailing text ignored ("12abc" gives 12).
    // Values out of range fail, like "40000" for short. Negative text wraps for unsigned types:
    // "-5" gives 2^32 - 5 = 4294967291. A bool takes only "0" or "1", and a string stops at its
    // first blank.
    const std::vector<Read> cases = {
        reads<bool>("bool", "1", 0, true),
        reads<bool>("bool", "0", 0, false),
        reads<bool>("bool", "2", 3, true),
        reads<bool>("bool", "true", 3, false),
        reads<bool>("bool", "", 3, true),
        reads<bool>("int", "1", 2, false),
        reads<int>("int", "-7", 0, -7),
        reads<int>("int", "12abc", 0, 12),
        reads<int>("int", "  42\n", 0, 42),
        reads<int>("int", "abc", 3, 99),
        reads<int>("int", "99999999999", 3, 99),
        reads<short>("short", "40000", 3, 99),
        reads<unsigned int>("unsigned int", "1024", 0, 1024u),
        // A sign for every integer type: negative numbers wrap as in C.
        reads<unsigned int>("unsigned int", "-5", 0, 4294967291u),
        reads<unsigned int>("unsigned int", "-1", 0, 0xFFFFFFFFu),
        reads<unsigned short>("unsigned short", "-1", 0, static_cast<unsigned short>(65535)),
        reads<unsigned long long>("unsigned __int64", " -1", 0, 18446744073709551615ull),
        reads<unsigned int>("unsigned int", "+7", 0, 7u),
        reads<unsigned int>("unsigned int", "-4294967296", 3, 99u),
        reads<unsigned long long>("unsigned __int64", "18446744073709551615", 0, 18446744073709551615ull),
        reads<long long>("__int64", "-9223372036854775808", 0, std::numeric_limits<long long>::min()),
        reads<unsigned char>("unsigned char", "  A", 0, 'A'),
        reads<signed char>("signed char", "\xE4", 0, static_cast<signed char>('\xE4')),
        reads<unsigned char>("unsigned char", " ", 3, 'x'),
        reads<float>("float", "0.75", 0, 0.75f),
        reads<float>("float", "1.23457e+06", 0, 1234570.0f),
        // The exponent digits of other platforms' formatting.
        reads<double>("double", "1e-005", 0, 0.00001),
        reads<float>("float", "x", 3, 2.5f),
        reads<long double>("long double", "0.125", 0, 0.125L),
        reads("Vec3f", "1 0.5 -2", 0, Vec<3, float>(1, 0.5, -2)),
        reads("Vec3f", "1 2", 3, Vec<3, float>(7, 7, 7)),
        reads("Vec2i", "1\n\t2", 0, Vec<2, int>(1, 2)),
        reads("Vec2f", "1 2", 2, Vec<3, float>(7, 7, 7)),
        reads("class Vec<2,float>", "1 2", 0, Vec<2, float>(1, 2)),
        reads("Mat33i", "1 0 0 0 1 0 0 0 1", 0, Mat33<int>::identity()),
        reads<std::string>("string", "Video.Width", 0, "Video.Width"),
        reads<std::string>("string", "two words", 0, "two"),
        reads<std::string>("string", "", 0, ""),
        reads<std::string>("unknown", "text", 2, "kept"),
    };
    for (const Read& read : cases) {
        SCOPED_TRACE(read.description);
        read.check();
    }
}

TEST(Serializer, ATypedReadWithoutAnObjectConsumesNothing)
{
    FlatStream stream;
    int value = 3;
    // An empty stream gives 2, the same as a type mismatch, and the value keeps 3.
    EXPECT_EQ(registry().deserialize<int>(stream, value), 2);
    EXPECT_EQ(value, 3);
}

TEST(Serializer, AnUntypedReadSkipsObjectsOfUnknownType)
{
    FlatStream stream{{"Quaternion", "1 0 0 0"}, {"float", "nonsense"}, {"Vec2f", "1 2"}};

    // The untyped read returns a heap Variant owned by the caller, hence the unique_ptr; an
    // unknown type gives null but its object is still consumed.
    EXPECT_EQ(std::unique_ptr<Variant>(registry().deserialize(stream)), nullptr);
    // A known type whose text does not parse also gives null and is consumed.
    EXPECT_EQ(std::unique_ptr<Variant>(registry().deserialize(stream)), nullptr);
    const std::unique_ptr<Variant> read(registry().deserialize(stream));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->equals(BasicVariant<Vec<2, float>>(Vec<2, float>(1, 2))));
    EXPECT_TRUE(stream.objects.empty());
    // Once the stream is empty, the untyped read gives null.
    EXPECT_EQ(std::unique_ptr<Variant>(registry().deserialize(stream)), nullptr);
}

TEST(Serializer, AMapWritesANameObjectBeforeEachValue)
{
    ParameterMap map;
    map.set<unsigned int>("Video.Width", 1024);
    map.set<bool>("Audio.NoSound", false);

    FlatStream stream;
    // Pairs come out in name order, not the order they were set: Video.Width was set first, yet
    // Audio.NoSound is written first. Each pair is a string object holding the name, followed by
    // the value's object.
    map.serialize(stream);
    ASSERT_EQ(stream.objects.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"string", "Audio.NoSound"}, {"bool", "0"}, {"string", "Video.Width"}, {"unsigned int", "1024"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stream.objects[i].type, expected[i].first) << i;
        EXPECT_EQ(stream.objects[i].text, expected[i].second) << i;
    }
}

TEST(Serializer, AMapLeavesOutWhatItCannotWriteNameAndAll)
{
    // char is no value type of the registry: it has no serializer.
    ParameterMap map;
    map.set<int>("A", 1);
    // char has no serializer, so B is left out together with its name; a lone name would pair up
    // with C's name on reading.
    map.set<char>("B", 'x');
    map.set<int>("C", 3);

    FlatStream stream;
    map.serialize(stream);
    ASSERT_EQ(stream.objects.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"string", "A"}, {"int", "1"}, {"string", "C"}, {"int", "3"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stream.objects[i].type, expected[i].first) << i;
        EXPECT_EQ(stream.objects[i].text, expected[i].second) << i;
    }

    ParameterMap read;
    // Reading back gives 0 because every pair is complete.
    EXPECT_EQ(read.deserialize(stream), 0);
    ParameterMap written;
    written.set<int>("A", 1);
    written.set<int>("C", 3);
    EXPECT_EQ(read, written);
}

TEST(Serializer, AMapSkipsAValueItCannotReadAndReadsTheRest)
{
    // Read through a flat stream the pairs sit directly at its top level.
    FlatStream stream{
        {"string", "Before"},      {"int", "1"},          {"string", "Unknown"},
        {"Quaternion", "1 0 0 0"}, {"string", "Garbled"}, {"bool", "yes"},
        {"string", "After"},       {"float", "0.5"},      {"string", "Dangling"}, // a name without a value
    };
    ParameterMap map;
    map.set<int>("Stale", 1);
    // The skipped values and the dangling name give result 1, but the readable pairs are kept;
    // Stale, set before the read, is gone after it.
    EXPECT_EQ(map.deserialize(stream), 1);

    ParameterMap expected;
    expected.set<int>("Before", 1);
    expected.set<float>("After", 0.5f);
    EXPECT_EQ(map, expected);
    // The dangling name at the end is consumed as well.
    EXPECT_TRUE(stream.objects.empty());
}

TEST(Serializer, AnObjectWhereANameBelongsEndsTheMap)
{
    FlatStream stream{
        {"string", "Before"}, {"int", "1"},     {"int", "7"}, // a value where a name belongs
        {"string", "After"},  {"float", "0.5"},
    };
    ParameterMap map;
    // A non-string object where a name belongs stops the read with 1; the pairs before it are
    // kept.
    EXPECT_EQ(map.deserialize(stream), 1);

    ParameterMap expected;
    expected.set<int>("Before", 1);
    EXPECT_EQ(map, expected);
    // The object in the name's place was consumed, what follows it left.
    ASSERT_EQ(stream.objects.size(), 2u);
    EXPECT_EQ(stream.objects.front().text, "After");
}

TEST(Serializer, ALaterPairReplacesAnEarlierOneOfTheSameName)
{
    FlatStream stream{{"string", "Volume"}, {"int", "1"}, {"string", "Volume"}, {"float", "0.5"}};
    ParameterMap map;
    // The second Volume replaces the first even though its type differs, and the result stays 0.
    EXPECT_EQ(map.deserialize(stream), 0);
    ParameterMap expected;
    expected.set<float>("Volume", 0.5f);
    EXPECT_EQ(map, expected);
}

// --- Nested maps -------------------------------------------------------------

namespace {

// Counts the allocations of the program while it is set.
std::atomic<bool> counting{false};
// Calls to the global operator new below, counted only while counting is true.
std::atomic<long> allocations{0};

// Builds levels+1 nested maps, each holding "Inner" for the next map, and all but the outermost
// holding "Value" = 7. With levels 1 this is {Inner: {Value: 7}}.
long allocationsWhileReading(int levels)
{
    std::string text = "<Data><Object type=\"ParameterMap\">";
    for (int i = 0; i < levels; ++i)
        text += "<Object type=\"string\">Inner</Object><Object type=\"ParameterMap\">"
                "<Object type=\"string\">Value</Object><Object type=\"int\">7</Object>";
    for (int i = 0; i < levels; ++i)
        text += "</Object>";
    // Each call rewrites nested.cfg in the working directory.
    EXPECT_TRUE(test::writeFile("nested.cfg", text + "</Object></Data>"));
    XMLSerializationStream stream("nested.cfg");
    EXPECT_EQ(stream.getError(), 0);
    ParameterMap read;
    // Only the untyped deserialize is counted, not the parsing done when the stream opened the
    // file.
    allocations = 0;
    counting = true;
    const std::unique_ptr<Variant> variant(registry().deserialize(stream));
    counting = false;
    EXPECT_NE(variant, nullptr);
    return allocations;
}

} // namespace

// Kept out of line, so that the compiler pairs every new with its delete
// and not with the malloc and free inside.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (counting) ++allocations;
    // malloc(0) may return null, so a zero-size request asks for one byte to keep new returning a
    // non-null pointer; a failed allocation throws bad_alloc.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The sized form is replaced too, since the compiler may call either form; both hand the memory
// back to free to match malloc.
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

TEST(Serializer, ReadingNestedMapsCostsTheSameAtEveryLevel)
{
    // A map copied into its variant at every level would cost the whole
    // depth below it again, level after level: four times the work for
    // twice the depth.
    const long shallow = allocationsWhileReading(20);
    // 60 levels is three times 20. If every level costs the same, deep comes to about three times
    // shallow; if each level copied everything below it, about nine times. The bound of 4 leaves
    // room for fixed costs.
    const long deep = allocationsWhileReading(60);
    // A count of zero would make the bound meaningless.
    ASSERT_GT(shallow, 0);
    EXPECT_LT(deep, 4 * shallow) << shallow << " allocations for 20 levels, " << deep << " for 60";
}

// --- Every type through a file ---------------------------------------------

TEST(Serializer, EveryTypeSurvivesASettingsFile)
{
    ParameterMap nested;
    nested.set<int>("Inner", -3);
    nested.set<std::string>("Name", "Spieler\xE4");

    // Names come back up to their first blank, so these have none.
    ParameterMap map;
    map.set<bool>("bool", true);
    // Bytes above 127, here and in the nested Name, must pass through the file unchanged.
    map.set<unsigned char>("UnsignedChar", '\xFC');
    map.set<signed char>("SignedChar", 'q');
    map.set<unsigned short>("UnsignedShort", 65535);
    map.set<short>("short", -32768);
    map.set<unsigned int>("UnsignedInt", 4294967295u);
    // The types' extreme values check that no digit or sign is lost.
    map.set<int>("int", std::numeric_limits<int>::min());
    map.set<unsigned long>("UnsignedLong", 4000000000ul);
    map.set<long>("long", -2000000000l);
    map.set<unsigned long long>("UnsignedInt64", 18446744073709551615ull);
    map.set<long long>("__int64", std::numeric_limits<long long>::min());
    map.set<float>("float", 0.75f);
    map.set<double>("double", -1.5e-7);
    map.set<long double>("LongDouble", 1024.0L);
    map.set("Vec2i", Vec<2, int>(1, -2));
    map.set("Vec2f", Vec<2, float>(0.5, -0.25));
    map.set("Vec2d", Vec<2, double>(1e10, 3));
    map.set("Vec3i", Vec<3, int>(1, 2, 3));
    map.set("Vec3f", Vec<3, float>(1, 0.5, -2));
    map.set("Vec3d", Vec<3, double>(-0.125, 0, 8));
    map.set("Vec4i", Vec<4, int>(1, 2, 3, 4));
    map.set("Vec4f", Vec<4, float>(0.75, 0.75, 1, 1));
    map.set("Vec4d", Vec<4, double>(1, 0.5, 0.25, 0.125));
    map.set("Mat33i", Mat33<int>::identity());
    map.set("Mat33f", Mat33<float>(1, 2, 3, 4, 5, 6, 7, 8, 0.5f));
    map.set("Mat33d", Mat33<double>(0, -1, 2.5, 1, 0, -3, 0, 0, 1));
    map.set("Mat44i", Mat44<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    map.set("Mat44f", Mat44<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.5f, 0, 1}));
    map.set("Mat44d", Mat44<double>({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}));
    // XML markup characters in a value must come back unchanged after save and load.
    map.set<std::string>("string", "a&b<c>\"d'");
    map.set("ParameterMap", nested);
    // Its name sorts after "ParameterMap", so with pairs in name order it comes after the nested
    // map in the file and must still be read.
    map.set<std::string>("ZZ.AfterTheNestedMap", "last");

    XMLSerializationStream out;
    // The whole map is written as one ParameterMap object, then saved; both calls return 0 on
    // success.
    ASSERT_EQ(registry().serialize<ParameterMap>(map, out), 0);
    ASSERT_EQ(out.save("all.cfg"), 0);

    XMLSerializationStream in("all.cfg");
    ASSERT_EQ(in.getError(), 0);
    ParameterMap read;
    ASSERT_EQ(registry().deserialize<ParameterMap>(in, read), 0);
    EXPECT_EQ(read, map);
    // The nested map's own value is checked as well, beyond whole-map equality.
    EXPECT_EQ(read.get<ParameterMap>("ParameterMap").get<std::string>("Name"), "Spieler\xE4");
}

TEST(Serializer, FloatingValuesKeepSixSignificantDigits)
{
    ParameterMap map;
    map.set<float>("pi", 3.14159265f);
    map.set<float>("big", 1234567.0f);
    XMLSerializationStream out;
    registry().serialize<ParameterMap>(map, out);
    ASSERT_EQ(out.save("rounded.cfg"), 0);

    XMLSerializationStream in("rounded.cfg");
    ParameterMap read;
    ASSERT_EQ(registry().deserialize<ParameterMap>(in, read), 0);
    // "3.14159" is what was written, so the float read back is 3.14159f rather than the value that
    // was set; 1234567 likewise comes back as 1234570.
    EXPECT_EQ(read.get<float>("pi"), 3.14159f);
    EXPECT_EQ(read.get<float>("big"), 1234570.0f);
}

// --- The C locale ----------------------------------------------------------

namespace {

// A German locale for the whole process: the C library's and the global C++
// one. Built with localedef into the working directory when the system has
// none installed.
class GermanLocale
{
public:
    // previousCpp is initialized before this body runs, so it holds the global C++ locale as it
    // was before any change.
    GermanLocale()
    {
        // A null name only asks for the current C locale; the name is kept so the destructor can
        // put it back.
        if (const char* current = std::setlocale(LC_ALL, nullptr)) previousC = current;
        if (tryNames()) return;
        // The fallback compiles de_DE with UTF-8 into ./locales.
        const std::string locales = (std::filesystem::current_path() / "locales").string();
        const std::string build = "mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales +
                                  "/de_DE.UTF-8' >/dev/null 2>&1";
        // If localedef fails, set stays false and the test skips.
        if (std::system(build.c_str()) != 0) return;
        // The C library looks up locales in LOCPATH, so the second try can find the one just
        // built.
        setenv("LOCPATH", locales.c_str(), 1);
        tryNames();
    }

    // Both locales are restored, so later tests run under the locale they had before.
    ~GermanLocale()
    {
        std::locale::global(previousCpp);
        std::setlocale(LC_ALL, previousC.c_str());
    }

    bool isSet() const { return set; }

private:
    bool tryNames()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro"}) {
            // The C library is asked first; a name it rejects moves on to the next one.
            if (!std::setlocale(LC_ALL, name)) continue;
            try {
                // The C++ library can still reject a name the C library took; it throws
                // runtime_error, and the next name is tried.
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
                continue;
            }
            set = true;
            return true;
        }
        return false;
    }

    std::string previousC = "C";
    std::locale previousCpp;
    bool set = false;
};

} // namespace

TEST(Serializer, NumbersAreWrittenAndReadInTheCLocaleWhateverTheProcessLocale)
{
    const GermanLocale german;
    if (!german.isSet()) GTEST_SKIP() << "no German locale available";
    // A new stream takes the global C++ locale, so "0,75" proves that the German locale is in
    // effect.
    std::ostringstream probe;
    probe << 0.75;
    ASSERT_EQ(probe.str(), "0,75") << "the locale is not in effect";

    FlatStream written;
    registry().serialize<float>(0.75f, written);
    registry().serialize(Vec<2, double>(1.5, -1234.5), written);
    registry().serialize<int>(1234567, written);
    ASSERT_EQ(written.objects.size(), 3u);
    EXPECT_EQ(written.objects[0].text, "0.75");
    // The text has no decimal comma and no digit grouping, in -1234.5 or in 1234567.
    EXPECT_EQ(written.objects[1].text, "1.5 -1234.5");
    EXPECT_EQ(written.objects[2].text, "1234567");

    float volume = 0;
    Vec<2, double> position{};
    int number = 0;
    // Reads take the written objects front first, in the order they were written.
    EXPECT_EQ(registry().deserialize<float>(written, volume), 0);
    EXPECT_EQ(registry().deserialize(written, position), 0);
    EXPECT_EQ(registry().deserialize<int>(written, number), 0);
    EXPECT_EQ(volume, 0.75f);
    EXPECT_EQ(position, (Vec<2, double>(1.5, -1234.5)));
    EXPECT_EQ(number, 1234567);
}
