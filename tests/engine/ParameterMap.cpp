/*
 * Checks ParameterMap, a store of named values in which each entry keeps its own type, and
 * BasicVariant, the typed value behind an entry. get returns a stored value only when the
 * requested type matches; otherwise it returns the given default or a value-initialized one. set
 * replaces an entry whatever type it held before. Two maps are equal only with the same names, the
 * same types and equal values. Copies, assignment and the + and += merges are expected to leave no
 * data shared between maps.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParameterMap.h"

TEST(ParameterMapNameOrder, IsBytewiseOverUnsignedBytes)
{
    // Each name sorts strictly before the next one.
    const std::vector<std::string> ascending = {
        "",
        "Audio.NoSound",
        "Video",
        "Video.Height",
        "Video.Width",
        "Video.Windowed",
        "Z",
        "a",
        "video.width",
        "z",
        "\x80",
        "\xE4"
        "rger",
        "\xFF",
    };
    // Bytes compare as unsigned, so "Z" sorts before "a" and bytes from 0x80 up sort after all
    // ASCII even where char is signed; the third check makes sure no name sorts before itself.
    const ParameterMap::NameOrder less;
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_TRUE(less(ascending[i], ascending[i + 1])) << i;
        EXPECT_FALSE(less(ascending[i + 1], ascending[i])) << i;
        EXPECT_FALSE(less(ascending[i], ascending[i])) << i;
    }
}

TEST(ParameterMap, GetFallsBackToTheDefault)
{
    ParameterMap map;
    EXPECT_EQ(map.get<unsigned int>("Video.Width", 1024), 1024u);
    map.set<unsigned int>("Video.Width", 800);
    EXPECT_EQ(map.get<unsigned int>("Video.Width", 1024), 800u);
    EXPECT_EQ(map.get<unsigned int>("Video.Width"), 800u);
}

TEST(ParameterMap, NamesAreCaseSensitive)
{
    ParameterMap map;
    map.set<unsigned int>("Video.Width", 800);
    EXPECT_TRUE(map.has("Video.Width"));
    EXPECT_FALSE(map.has("video.width"));
    EXPECT_EQ(map.get<unsigned int>("video.width", 7), 7u);
}

TEST(ParameterMap, SetReplacesWhateverTheNameHeld)
{
    ParameterMap map;
    map.set<int>("Value", 1);
    map.set<float>("Value", 2.5f);

    ParameterMap expected;
    expected.set<float>("Value", 2.5f);
    EXPECT_EQ(map, expected);
    EXPECT_EQ(map.get<float>("Value"), 2.5f);
}

TEST(ParameterMap, ReadingAnotherTypeYieldsTheDefault)
{
    // A settings file edited by hand can bring any type under a known name.
    ParameterMap map;
    map.set<int>("Video.Width", 800);
    EXPECT_EQ(map.get<unsigned int>("Video.Width", 1024), 1024u);
    // With no default the result is value-initialized: 0 here, and the empty string for the absent
    // name below.
    EXPECT_EQ(map.get<unsigned int>("Video.Width"), 0u);
    EXPECT_EQ(map.get<std::string>("Video.Width", "none"), "none");
    EXPECT_EQ(map.get<std::string>("Absent"), "");
}

TEST(ParameterMap, TextsAreStoredAsStrings)
{
    ParameterMap map;
    // A string literal is stored as std::string, since get<std::string> finds it, and so is a
    // const char* variable.
    map.set("Video.WindowTitle", "Brimwick");
    const char* title = "Spielzustand";
    map.set("Title", title);
    EXPECT_EQ(map.get<std::string>("Video.WindowTitle"), "Brimwick");
    EXPECT_EQ(map.get<std::string>("Title"), "Spielzustand");
}

// set<A> and set<B> store exactly the deduced argument types, so the maps differ in type whenever
// A and B do.
template <class A, class B> bool equalAsOneEntry(const A& a, const B& b)
{
    ParameterMap left, right;
    left.set<A>("Value", a);
    right.set<B>("Value", b);
    return left == right;
}

TEST(ParameterMap, EqualityIsStrictlyTyped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The value types follow from the arguments: 1 is an int, 1u an unsigned int.
    EXPECT_TRUE(equalAsOneEntry(1, 1));
    EXPECT_FALSE(equalAsOneEntry(1, 2));
    EXPECT_FALSE(equalAsOneEntry(1, 1u));
    EXPECT_FALSE(equalAsOneEntry(1, 1l));
    // long and long long count as different types even where they have the same width, as do
    // unsigned long and unsigned long long.
    EXPECT_FALSE(equalAsOneEntry(1l, 1ll));
    EXPECT_FALSE(equalAsOneEntry(1ul, 1ull));
    EXPECT_FALSE(equalAsOneEntry(0.5f, 0.5));
    EXPECT_FALSE(equalAsOneEntry(0.5, 0.5l));
    EXPECT_FALSE(equalAsOneEntry(true, 1));
    EXPECT_FALSE(equalAsOneEntry(static_cast<unsigned char>(65), static_cast<signed char>(65)));
    EXPECT_FALSE(equalAsOneEntry(static_cast<short>(65), static_cast<unsigned short>(65)));
    // Floats compare with ==, so 0.0 equals -0.0 while NaN equals nothing, not even itself.
    EXPECT_TRUE(equalAsOneEntry(0.0f, -0.0f));
    EXPECT_FALSE(equalAsOneEntry(nan, nan));
    EXPECT_TRUE(equalAsOneEntry(std::string("ge\xF6"
                                            "ffnet"),
                                std::string("ge\xF6"
                                            "ffnet")));
    EXPECT_FALSE(equalAsOneEntry(std::string("Video"), std::string("video")));
}

TEST(ParameterMap, ComparesNamesAndSizes)
{
    ParameterMap a, b;
    EXPECT_EQ(a, b);
    a.set<int>("A", 1);
    EXPECT_NE(a, b);
    b.set<int>("B", 1);
    EXPECT_NE(a, b);
    b.set<int>("A", 1);
    // Unequal both with the same size and different names and, after this, with b holding one
    // entry more.
    EXPECT_NE(a, b);
    a.set<int>("B", 1);
    EXPECT_EQ(a, b);
}

TEST(ParameterMap, NaNMakesAMapUnequalToItself)
{
    ParameterMap map;
    map.set<float>("Value", std::numeric_limits<float>::quiet_NaN());
    // Because of the NaN, map == map is false: equality is not reflexive for such maps.
    EXPECT_FALSE(map == map);
    EXPECT_TRUE(map != map);
}

TEST(ParameterMap, CopiesAreDeep)
{
    ParameterMap inner;
    inner.set<int>("Depth", 1);
    ParameterMap outer;
    outer.set<ParameterMap>("Inner", inner);
    outer.set<std::string>("Name", "outer");

    ParameterMap copy(outer);
    EXPECT_EQ(copy, outer);

    ParameterMap changedInner = inner;
    changedInner.set<int>("Depth", 2);
    copy.set<ParameterMap>("Inner", changedInner);
    EXPECT_NE(copy, outer);
    // Replacing the inner map in the copy leaves the original's at 1, as each copy holds its own
    // nested map.
    EXPECT_EQ(outer.get<ParameterMap>("Inner").get<int>("Depth"), 1);
    EXPECT_EQ(copy.get<ParameterMap>("Inner").get<int>("Depth"), 2);

    ParameterMap assigned;
    assigned.set<int>("Stale", 1);
    // Assignment replaces all entries, so the older "Stale" one disappears.
    assigned = outer;
    EXPECT_FALSE(assigned.has("Stale"));
    EXPECT_EQ(assigned, outer);
    outer.clear();
    // Clearing the source after assignment leaves the assigned map intact.
    EXPECT_EQ(assigned.get<std::string>("Name"), "outer");
}

TEST(ParameterMap, NestedMapsCompareRecursively)
{
    ParameterMap inner1, inner2;
    inner1.set<int>("X", 1);
    inner2.set<unsigned int>("X", 1);
    ParameterMap a, b;
    a.set<ParameterMap>("Inner", inner1);
    b.set<ParameterMap>("Inner", inner1);
    EXPECT_EQ(a, b);
    b.set<ParameterMap>("Inner", inner2);
    EXPECT_NE(a, b);
}

TEST(ParameterMap, AssigningToItselfKeepsTheEntries)
{
    ParameterMap map;
    map.set<int>("A", 1);
    map.set<std::string>("B", "b");
    const ParameterMap before = map;

    ParameterMap& self = map;
    map = self;
    EXPECT_EQ(map, before);

    // Merging a map into itself changes nothing, because every right-hand entry equals the one it
    // replaces.
    map += self;
    EXPECT_EQ(map, before);
}

TEST(ParameterMap, MergeLetsTheRightSideWin)
{
    ParameterMap defaults;
    defaults.set<unsigned int>("Video.Width", 1024);
    defaults.set<bool>("Video.Windowed", false);
    ParameterMap file;
    file.set<int>("Video.Width", 800); // another type: the right side's wins
    file.set<bool>("Audio.NoSound", true);

    // Right-hand entries replace same-named left ones, type included: Video.Width becomes the int
    // 800, not the unsigned 1024.
    const ParameterMap merged = defaults + file;
    EXPECT_EQ(merged.get<int>("Video.Width"), 800);
    EXPECT_FALSE(merged.get<bool>("Video.Windowed", true));
    EXPECT_TRUE(merged.get<bool>("Audio.NoSound"));

    ParameterMap expected;
    expected.set<int>("Video.Width", 800);
    expected.set<bool>("Video.Windowed", false);
    expected.set<bool>("Audio.NoSound", true);
    EXPECT_EQ(merged, expected);

    // Neither operand changed, and the result holds copies of its own.
    EXPECT_EQ(defaults.get<unsigned int>("Video.Width"), 1024u);
    EXPECT_FALSE(defaults.has("Audio.NoSound"));
    ParameterMap result = merged;
    result.set<int>("Video.Width", 640);
    // Changing another copy or the operand after the merge leaves merged at 800.
    file.set<int>("Video.Width", 320);
    EXPECT_EQ(merged.get<int>("Video.Width"), 800);

    ParameterMap accumulated = defaults;
    accumulated += file;
    // += reads the operand as it is now, 320, set after the + above.
    EXPECT_EQ(accumulated.get<int>("Video.Width"), 320);
    EXPECT_TRUE(accumulated.get<bool>("Audio.NoSound"));
}

TEST(ParameterMap, ClearedMapEqualsANewOne)
{
    ParameterMap map;
    map.set<double>("A", 1.0);
    EXPECT_FALSE(map.isEmpty());
    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map, ParameterMap());
}

TEST(BasicVariant, CloneIsAnEqualValueOfTheSameType)
{
    const BasicVariant<unsigned int> original(42);
    // clone returns a new object, owned here by the unique_ptr, that equals the original in both
    // directions.
    const std::unique_ptr<Variant> copy(original.clone());
    EXPECT_TRUE(copy->equals(original));
    EXPECT_TRUE(original.equals(*copy));
    // Same number, other type: equals is false.
    EXPECT_FALSE(BasicVariant<int>(42).equals(original));
    EXPECT_NE(dynamic_cast<BasicVariant<unsigned int>*>(copy.get()), nullptr);
}

TEST(ParameterMapValues, VectorsAndMatricesAreValues)
{
    ParameterMap map;
    map.set("Camera.Position", Vec2f(1.5f, -2.0f));
    map.set("Transform", Mat33f::identity());
    EXPECT_EQ(map.get<Vec2f>("Camera.Position"), Vec2f(1.5f, -2.0f));
    EXPECT_EQ(map.get<Mat33f>("Transform"), Mat33f::identity());
    // A vector of another element type is another value type.
    EXPECT_EQ(map.get<Vec2d>("Camera.Position", Vec2d(7, 7)), Vec2d(7, 7));

    ParameterMap same;
    same.set("Camera.Position", Vec2f(1.5f, -2.0f));
    same.set("Transform", Mat33f::identity());
    EXPECT_EQ(map, same);
    same.set("Camera.Position", Vec2f(1.5f, 2.0f));
    EXPECT_NE(map, same);
}
