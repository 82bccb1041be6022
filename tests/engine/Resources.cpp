#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasicResourceHandle.h"
#include "BasicResourceManager.h"
#include "Engine.h"
#include "LogHandler.h"
#include "ParameterMap.h"
#include "RenderTest.h"
#include "Resource.h"
#include "TestSupport.h"

namespace {

// A resource that loads nothing: the file "missing" fails to load, and the
// option "Holds" names another file of the same manager that it keeps a
// handle to for its whole life, as a font keeps its page texture.
class TestResource : public Resource
{
public:
    TestResource(ResourceManager& manager, const std::string& filename, bool unique,
                 const ParameterMap& options)
        : Resource(manager, filename, unique, options)
    {
        if (filename == "missing") {
            setError(1);
            return;
        }
        const std::string held = options.get<std::string>("Holds");
        if (!held.empty()) heldResource = manager.get(held);
        ++alive;
    }

    ~TestResource() override
    {
        if (getError() == 0) --alive;
    }

    // While slots are queued, new resources take them in turn, so a test
    // decides which of two resources has the lower address and comes first
    // in a set of pointers. The slots are never given back to the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static std::deque<void*> slots;

    static int alive;

private:
    ResourceHandle heldResource;
};

int TestResource::alive = 0;
std::deque<void*> TestResource::slots;

alignas(TestResource) unsigned char arena[2][sizeof(TestResource)];

void* TestResource::operator new(std::size_t size)
{
    if (slots.empty()) return ::operator new(size);
    void* slot = slots.front();
    slots.pop_front();
    return slot;
}

void TestResource::operator delete(void* pointer)
{
    if (pointer != arena[0] && pointer != arena[1]) ::operator delete(pointer);
}

using TestHandle = BasicResourceHandle<TestResource>;

class RecordingHandler : public LogHandler
{
public:
    RecordingHandler(Logger& logger, std::vector<std::string>& lines) : LogHandler(logger), lines(lines) {}

    void flush() override {}
    void log(LogLevel level, const std::string& message, const std::string&, unsigned int) override
    {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + message);
    }

private:
    std::vector<std::string>& lines;
};

ParameterMap engineOptions()
{
    ParameterMap options;
    options.set<bool>("Audio.NoSound", true);
    options.set<int>("Engine.LogLevel", 5);
    return options;
}

ParameterMap withOption(const std::string& name, bool value)
{
    ParameterMap options;
    options.set<bool>(name, value);
    return options;
}

class ResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A manager is a component of an engine, which opens its window.
        if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
        opened = test::openEngine(engineOptions());
        ASSERT_TRUE(opened) << "the X server refused every connection";
        engine = opened.get();
        handler = std::make_unique<RecordingHandler>(engine->getLogger(), lines);
        manager = std::make_unique<BasicResourceManager<TestResource>>(*engine, "TestManager");
    }

    void TearDown() override
    {
        manager.reset();
        if (handler) handler->disconnect();
    }

    // The log lines of one level, in order, that mention a text.
    std::vector<std::string> logged(LogLevel level, const std::string& text) const
    {
        const std::string prefix = std::to_string(static_cast<int>(level)) + " ";
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0 && line.find(text) != std::string::npos)
                found.push_back(line.substr(prefix.size()));
        return found;
    }

    void tick() { engine->tick.emit(); }

    std::unique_ptr<Engine> opened;
    Engine* engine = nullptr;
    std::vector<std::string> lines;
    std::unique_ptr<RecordingHandler> handler;
    std::unique_ptr<BasicResourceManager<TestResource>> manager;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(ResourcesTest, EqualNonUniqueLoadsShareOneResource)
{
    TestHandle first = manager->get("data\\a.txt");
    TestHandle second = manager->get("data\\a.txt", false, ParameterMap());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->getRefCount(), 2u);
    EXPECT_EQ(TestResource::alive, 1);
    EXPECT_EQ(first->getFilename(), "data\\a.txt");
    EXPECT_FALSE(first->isUnique());
    EXPECT_EQ(&first->getManager(), manager.get());
    EXPECT_EQ(logged(LogLevel::FINE, "wurde geladen"), Lines{"Ressource data\\a.txt wurde geladen"});
}

TEST_F(ResourcesTest, DifferentOptionsLoadApartUnderOneName)
{
    const TestHandle b = manager->get("b");
    const TestHandle plain = manager->get("a");
    const TestHandle mipmapped = manager->get("a", false, withOption("UseMIPMapping", true));
    const TestHandle other = manager->get("a", false, withOption("UseMIPMapping", false));
    EXPECT_NE(plain, mipmapped);
    EXPECT_NE(mipmapped, other);
    EXPECT_EQ(manager->get("a", false, withOption("UseMIPMapping", true)), mipmapped);
    EXPECT_EQ(mipmapped->getOptions(), withOption("UseMIPMapping", true));
    EXPECT_EQ(manager->getResourcesMap().count("a"), 3u);

    // By name, then in the order of loading.
    const std::list<Resource*> expected{plain.get(), mipmapped.get(), other.get(), b.get()};
    EXPECT_EQ(manager->getResources(), expected);
}

TEST_F(ResourcesTest, UniqueLoadsNeverShare)
{
    const TestHandle unique = manager->get("a", true);
    const TestHandle secondUnique = manager->get("a", true);
    const TestHandle shared = manager->get("a");
    EXPECT_NE(unique, secondUnique);
    EXPECT_NE(unique, shared);
    EXPECT_NE(secondUnique, shared);
    EXPECT_TRUE(unique->isUnique());
    EXPECT_FALSE(shared->isUnique());
    EXPECT_EQ(manager->get("a"), shared);
    EXPECT_EQ(logged(LogLevel::FINE, "wurde geladen"),
              (Lines{"Einzigartige Ressource a wurde geladen", "Einzigartige Ressource a wurde geladen",
                     "Ressource a wurde geladen"}));
}

TEST_F(ResourcesTest, AFailedLoadYieldsAnEmptyHandle)
{
    const TestHandle handle = manager->get("missing");
    EXPECT_FALSE(handle);
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(manager->getResourcesMap().empty());
    EXPECT_EQ(TestResource::alive, 0);
    EXPECT_EQ(logged(LogLevel::ERROR, ""), Lines{"Ressource missing konnte nicht geladen werden"});
    EXPECT_TRUE(logged(LogLevel::FINE, "wurde geladen").empty());
}

TEST_F(ResourcesTest, TheLastReleaseFreesAtTheNextTickNotBefore)
{
    TestHandle handle = manager->get("a");
    tick();
    EXPECT_EQ(TestResource::alive, 1); // held, so not collected

    handle.reset();
    EXPECT_EQ(TestResource::alive, 1);
    EXPECT_EQ(manager->getResourcesMap().size(), 1u);
    EXPECT_TRUE(logged(LogLevel::FINE, "freigegeben").empty());

    tick();
    EXPECT_EQ(TestResource::alive, 0);
    EXPECT_TRUE(manager->getResourcesMap().empty());
    EXPECT_EQ(logged(LogLevel::FINE, "freigegeben"), Lines{"Ressource a wird freigegeben"});

    tick();
    EXPECT_EQ(logged(LogLevel::FINE, "freigegeben").size(), 1u);

    handle = manager->get("a");
    EXPECT_EQ(logged(LogLevel::FINE, "wurde geladen").size(), 2u);
}

TEST_F(ResourcesTest, ARetakenResourceSurvivesTheTick)
{
    TestHandle handle = manager->get("a");
    const TestResource* first = handle.get();
    handle.reset();
    handle = manager->get("a");
    EXPECT_EQ(handle.get(), first);
    EXPECT_EQ(handle->getRefCount(), 1u);

    tick();
    EXPECT_EQ(TestResource::alive, 1);
    EXPECT_TRUE(logged(LogLevel::FINE, "freigegeben").empty());
    EXPECT_EQ(logged(LogLevel::FINE, "wurde geladen").size(), 1u);

    // Marked once more by the next release, it goes at the tick after.
    handle.reset();
    tick();
    EXPECT_EQ(TestResource::alive, 0);
}

TEST_F(ResourcesTest, AUniqueResourceIsFreedAsSuch)
{
    manager->get("a", true);
    tick();
    EXPECT_EQ(logged(LogLevel::FINE, "freigegeben"), Lines{"Einzigartige Ressource a wird freigegeben"});
    EXPECT_EQ(TestResource::alive, 0);
}

TEST_F(ResourcesTest, AResourceReleasedByAFreedOneGoesAtTheFollowingTick)
{
    // "outer" holds "inner"; freeing "outer" drops the last count of "inner"
    // in the middle of a collection. It must be collected later, not lost.
    ParameterMap holdsInner;
    holdsInner.set("Holds", "inner");
    manager->get("outer", false, holdsInner);
    EXPECT_EQ(TestResource::alive, 2);

    tick();
    EXPECT_EQ(TestResource::alive, 1);
    tick();
    EXPECT_EQ(TestResource::alive, 0);
    EXPECT_TRUE(manager->getResourcesMap().empty());
    EXPECT_EQ(logged(LogLevel::FINE, "freigegeben"),
              (Lines{"Ressource outer wird freigegeben", "Ressource inner wird freigegeben"}));
}

// "inner" was marked and then taken again by "outer", so both wait in the
// same collection; freeing "outer" drops "inner" to 0 in the middle of it.
// Whichever of the two the pointer set holds first, "inner" goes exactly
// once and no set keeps it after it went.
class ResourcesHolderOrder : public ResourcesTest, public testing::WithParamInterface<bool>
{
};

TEST_P(ResourcesHolderOrder, AResourceFreedInACollectionLeavesEveryCandidateSet)
{
    const bool holderFirst = GetParam();
    TestResource::slots = {arena[holderFirst ? 1 : 0], arena[holderFirst ? 0 : 1]};
    TestHandle inner = manager->get("inner");
    const TestResource* innerResource = inner.get();
    inner.reset();
    ParameterMap holdsInner;
    holdsInner.set("Holds", "inner");
    TestHandle outer = manager->get("outer", false, holdsInner);
    ASSERT_TRUE(TestResource::slots.empty());
    ASSERT_EQ(std::less<const TestResource*>()(outer.get(), innerResource), holderFirst);
    outer.reset();

    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(TestResource::alive, 0);
    EXPECT_TRUE(manager->getResourcesMap().empty());
    EXPECT_EQ(logged(LogLevel::FINE, "inner wird freigegeben").size(), 1u);
    EXPECT_EQ(logged(LogLevel::FINE, "outer wird freigegeben").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, ResourcesHolderOrder, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HolderFirst" : "HeldFirst");
                         });

TEST_F(ResourcesTest, UnnamedResourcesAreNumberedAcrossManagers)
{
    BasicResourceManager<TestResource> otherManager(*engine, "OtherManager");
    const TestHandle first = manager->get("");
    const TestHandle second = otherManager.get("");
    const TestHandle third = manager->get("");

    const std::string prefix = "Resource#";
    ASSERT_EQ(first->getFilename().compare(0, prefix.size(), prefix), 0) << first->getFilename();
    const unsigned long number = std::stoul(first->getFilename().substr(prefix.size()));
    EXPECT_EQ(second->getFilename(), prefix + std::to_string(number + 1));
    EXPECT_EQ(third->getFilename(), prefix + std::to_string(number + 2));

    // An empty name never matches an existing resource: each is filed under
    // its own number, while the log names the request as it was made.
    EXPECT_EQ(manager->getResourcesMap().count(first->getFilename()), 1u);
    EXPECT_EQ(manager->getResourcesMap().count(third->getFilename()), 1u);
    EXPECT_EQ(manager->getResourcesMap().count(""), 0u);
    EXPECT_EQ(logged(LogLevel::FINE, "wurde geladen").front(), "Ressource  wurde geladen");
}

TEST(ResourceNumbering, TheFirstUnnamedResourceOfARunIsNumberOne)
{
    if (!test::haveDisplay()) GTEST_SKIP() << "no X display";
    // A fresh process, so that no other test has drawn a number yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::unique_ptr<Engine> engine = test::openEngine(engineOptions());
            BasicResourceManager<TestResource> manager(*engine, "TestManager");
            std::cerr << TestHandle(manager.get(""))->getFilename() << std::flush;
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^Resource#1$");
}

TEST_F(ResourcesTest, HandlesCountTheirReferences)
{
    TestHandle a = manager->get("a");
    TestHandle b = manager->get("b");
    TestResource* resourceA = a.get();
    TestResource* resourceB = b.get();

    {
        const TestHandle copy(a);
        EXPECT_EQ(copy, a);
        EXPECT_EQ(resourceA->getRefCount(), 2u);
    }
    EXPECT_EQ(resourceA->getRefCount(), 1u);

    TestHandle& self = a;
    a = self;
    EXPECT_EQ(resourceA->getRefCount(), 1u);

    TestHandle other = b;
    other = a; // lets b go, takes a
    EXPECT_EQ(resourceA->getRefCount(), 2u);
    EXPECT_EQ(resourceB->getRefCount(), 1u);

    other = TestHandle(); // an empty handle releases and holds nothing
    EXPECT_FALSE(other);
    EXPECT_EQ(resourceA->getRefCount(), 1u);
    other.reset(); // resetting an empty handle is harmless
    EXPECT_FALSE(other);

    // Untyped handles and typed ones count alike.
    ResourceHandle untyped(resourceB);
    EXPECT_EQ(resourceB->getRefCount(), 2u);
    EXPECT_EQ(untyped.getResource(), resourceB);
    const TestHandle typed(untyped);
    EXPECT_EQ(resourceB->getRefCount(), 3u);
    untyped.reset();
    EXPECT_EQ(untyped.getResource(), nullptr);
    EXPECT_EQ(resourceB->getRefCount(), 2u);

    // Ordered by address, so handles can be kept in ordered sets.
    std::set<TestHandle> kept{a, b, a};
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(a < b, resourceA < resourceB);
    EXPECT_NE(a, b);
}

TEST_F(ResourcesTest, ADestroyedManagerFreesWhatIsStillHeld)
{
    // The handle outlives its manager, which the system never lets happen; it
    // is kept in raw storage so that it is never released afterwards.
    alignas(TestHandle) unsigned char storage[sizeof(TestHandle)];
    new (storage) TestHandle(manager->get("held"));
    manager->get("dropped");

    manager.reset();
    EXPECT_EQ(TestResource::alive, 0);
    EXPECT_EQ(logged(LogLevel::FINE, "freigegeben"), Lines{"Ressource dropped wird freigegeben"});
    EXPECT_EQ(logged(LogLevel::WARNING, ""),
              (Lines{"Resource held wird automatisch freigegeben", "Ressource held wird zerst\xF6"
                                                                   "rt mit einem Referenzz\xE4"
                                                                   "hler von 1"}));
}
