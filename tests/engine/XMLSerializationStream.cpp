/*
 * Tests XMLSerializationStream through the Serializer singleton and ParameterMap: the exact bytes
 * it writes, how it reads files back, and how saving replaces a file. Reads report 1 for a file
 * that cannot be parsed or read, 2 for a parsed file whose root is not Data, and deserialize
 * reports 2 when no typed map is found. Saves are expected to return 0 or 1, to leave no extra
 * names in the folder, to follow symbolic links at the file's name, and to keep the old file whole
 * on every failure. The fsync replacement below records each sync, with the contents of one
 * watched path, in shared globals that only the sync test reads. All paths are relative to the
 * working directory, except fixtures, which come from the source tree.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ParameterMap.h"
#include "Serializer.h"
#include "TestSupport.h"
#include "XMLSerializationStream.h"
#include "XmlFile.h"

namespace fs = std::filesystem;

namespace {

// Every fsync of the program, with what the watched file held at that time.
struct Sync
{
    // Taken from fstat at the time of the call; the sync test expects the second sync to be on a
    // directory.
    bool isDirectory;
    // Compared with the folder's own inode to prove that the synced directory is the one holding
    // the saved file.
    ino_t inode;
    // What the watched file held when fsync was called; it is read only while a path is being
    // watched.
    std::string contents;
};
// Grows over the whole run; the sync test clears it just before the save it inspects.
std::vector<Sync> syncs;
// Set only around one save and cleared right after, so that syncs made by other tests never read a
// file.
std::string watched;

} // namespace

// Replaces fsync for the test program: each call is recorded first, then handed on to the next
// fsync in symbol lookup order, which is the C library's.
extern "C" int fsync(int fd)
{
    // Looked up once, on the first call, and reused for every later one.
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat status;
    // If fstat fails, nothing is recorded, but the real fsync still runs and returns its own
    // error.
    if (fstat(fd, &status) == 0)
        syncs.push_back(
            {S_ISDIR(status.st_mode), status.st_ino, watched.empty() ? "" : test::readFile(watched)});
    return real(fd);
}

namespace {

// The fixed opening of a settings file: the Data root holding one ParameterMap object, each level
// indented by four spaces; the tests put hand-written pairs at eight spaces between this and the
// footer.
const std::string header = "<Data>\n    <Object type=\"ParameterMap\">\n";
const std::string footer = "    </Object>\n</Data>\n";

// Only fixtures are read from the source tree; every other file a test writes stays in the working
// directory.
std::string fixture(const std::string& name)
{
    return test::readFile(test::sourceDir() + "/tests/fixtures/" + name);
}

// The map of the documented example file.
ParameterMap exampleSettings()
{
    // These two entries are what the settings.cfg fixture holds, so both the write test and the
    // read test compare against this map.
    ParameterMap settings;
    settings.set<bool>("Audio.NoSound", false);
    settings.set<unsigned int>("Video.Width", 1024);
    return settings;
}

// Serializes into an in-memory stream and returns what save reports: 0 on success and 1 on each
// failure the tests below provoke. The serialize result is only an EXPECT, so a failed
// serialization marks the test but the save still runs.
int saveSettings(const ParameterMap& settings, const std::string& path)
{
    XMLSerializationStream stream;
    EXPECT_EQ(Serializer::inst().serialize<ParameterMap>(settings, stream), 0);
    return stream.save(path);
}

// The result of the typed read of the map; the map stays empty unless 0.
int loadSettings(const std::string& path, ParameterMap& settings)
{
    // Constructing the stream with a path loads the file at once; the outcome is kept for
    // getError.
    XMLSerializationStream stream(path);
    // Adding 10 keeps load errors apart from deserialize results: an unparseable file gives 11 and
    // a wrong root gives 12, while a plain 2 means the file loaded but held no typed map.
    if (stream.getError() != 0) return 10 + stream.getError();
    return Serializer::inst().deserialize<ParameterMap>(stream, settings);
}

} // namespace

// --- The file layout -------------------------------------------------------

TEST(XMLSerializationStream, WritesTheSettingsLayoutByteForByte)
{
    const std::string expected = fixture("settings.cfg");
    // An empty fixture would make the byte comparison below pass without proving anything.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(saveSettings(exampleSettings(), "settings.cfg"), 0);
    EXPECT_EQ(test::readFile("settings.cfg"), expected);
}

TEST(XMLSerializationStream, ReadsTheSettingsLayoutBack)
{
    ParameterMap settings;
    ASSERT_EQ(loadSettings(test::sourceDir() + "/tests/fixtures/settings.cfg", settings), 0);
    EXPECT_EQ(settings, exampleSettings());
}

TEST(XMLSerializationStream, AnEmptyStreamIsTheEmptyRoot)
{
    XMLSerializationStream stream;
    // Nothing was serialized into this stream, so it saves the bare root as a self-closing
    // element.
    ASSERT_EQ(stream.save("empty.cfg"), 0);
    EXPECT_EQ(test::readFile("empty.cfg"), "<Data />\n");
}

TEST(XMLSerializationStream, EmptyMapsAndEmptyStringsHaveTheirOwnShapes)
{
    ParameterMap settings;
    // Each entry is written as two sibling objects inside the map: a string object with the name,
    // then the value object. An empty map becomes a self-closing object, while an empty string
    // keeps its opening and closing tags with no text between them.
    settings.set("Map", ParameterMap());
    settings.set<std::string>("Text", "");
    ASSERT_EQ(saveSettings(settings, "shapes.cfg"), 0);
    EXPECT_EQ(test::readFile("shapes.cfg"), header +
                                                "        <Object type=\"string\">Map</Object>\n"
                                                "        <Object type=\"ParameterMap\" />\n"
                                                "        <Object type=\"string\">Text</Object>\n"
                                                "        <Object type=\"string\"></Object>\n" +
                                                footer);
    ParameterMap read;
    ASSERT_EQ(loadSettings("shapes.cfg", read), 0);
    // Reading back must keep the two apart: the empty map comes back as a map and the empty text
    // as a string.
    EXPECT_EQ(read, settings);
}

TEST(XMLSerializationStream, TextsAreEscapedAndHighBytesKept)
{
    ParameterMap settings;
    // The ampersand and both angle brackets must be escaped in the file, while the byte 0xFC is
    // written as that single raw byte.
    settings.set<std::string>("Player", "Tom&Jerry<3>");
    settings.set<std::string>("Stadt", "M\xFC"
                                       "nchen");
    ASSERT_EQ(saveSettings(settings, "texts.cfg"), 0);

    const std::string file = test::readFile("texts.cfg");
    EXPECT_NE(file.find(">Tom&amp;Jerry&lt;3&gt;<"), std::string::npos) << file;
    EXPECT_NE(file.find(">M\xFC"
                        "nchen<"),
              std::string::npos)
        << file;

    ParameterMap read;
    ASSERT_EQ(loadSettings("texts.cfg", read), 0);
    EXPECT_EQ(read, settings);
}

TEST(XMLSerializationStream, PathsAreInTheBackslashForm)
{
    // Both save and load take the backslash form; the file must end up at sub/settings.cfg.
    fs::create_directory("sub");
    ASSERT_EQ(saveSettings(exampleSettings(), "sub\\settings.cfg"), 0);
    EXPECT_TRUE(fs::is_regular_file("sub/settings.cfg"));
    ParameterMap read;
    EXPECT_EQ(loadSettings("sub\\settings.cfg", read), 0);
    EXPECT_EQ(read, exampleSettings());
}

// --- Reading ---------------------------------------------------------------

TEST(XMLSerializationStream, FilesThatCannotBeReadReportWhy)
{
    const std::string example = fixture("settings.cfg");
    struct Case
    {
        const char* description;
        std::string contents;
        int error;
    };
    // Each case expects 1 when the text is no complete XML document, and 2 when it parses but Data
    // is not the root element, even if a Data element sits further down.
    const std::vector<Case> cases = {
        {"an empty file", "", 1},
        {"no XML", "Video.Width = 1024\n", 1},
        {"a truncated file", example.substr(0, example.size() / 2), 1},
        {"an unclosed root", "<Data>\n", 1},
        {"another root", "<Settings><Object type=\"int\">1</Object></Settings>\n", 2},
        {"the root below another one", "<Settings><Data /></Settings>\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(test::writeFile("broken.cfg", c.contents));
        XMLSerializationStream stream("broken.cfg");
        EXPECT_EQ(stream.getError(), c.error);

        // Reading from it anyway finds nothing and does no harm.
        ParameterMap settings;
        // After a failed load, the stream behaves as if it were empty: deserialize finds no map
        // (2), readString gives nothing, a closeObject with nothing open is harmless, and
        // openObject finds no object.
        EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(stream, settings), 2);
        EXPECT_EQ(stream.readString(), "");
        stream.closeObject();
        EXPECT_EQ(stream.openObject(), "");
    }

    // A missing file and a folder at the path both count as unreadable, with the same error as
    // broken XML.
    EXPECT_EQ(XMLSerializationStream("missing.cfg").getError(), 1);
    fs::create_directory("folder.cfg");
    EXPECT_EQ(XMLSerializationStream("folder.cfg").getError(), 1);
}

TEST(XMLSerializationStream, TextsAreWindows1252WhateverTheFileDeclares)
{
    // Read as UTF-8, the letter would swallow the "</" after it.
    const std::string pairs = "        <Object type=\"string\">Name</Object>\n"
                              "        <Object type=\"string\">Spieler\xE4</Object>\n";
    ParameterMap expected;
    expected.set<std::string>("Name", "Spieler\xE4");
    // Runs once behind an XML declaration claiming UTF-8 and once behind a UTF-8 byte order mark;
    // in both runs the byte 0xE4 must come back as that same single byte.
    for (const std::string& start :
         {std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), std::string("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(test::writeFile("declared.cfg", start + header + pairs + footer));
        ParameterMap read;
        EXPECT_EQ(loadSettings("declared.cfg", read), 0);
        EXPECT_EQ(read, expected);
    }

    // Cut off inside what UTF-8 would take for a sequence of three bytes.
    ASSERT_TRUE(test::writeFile("cut.cfg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Data>\xEC"));
    EXPECT_EQ(XMLSerializationStream("cut.cfg").getError(), 1);
}

// A settings map holding `levels` maps, each inside the one before.
std::string nestedMaps(int levels)
{
    // The deepest element is the innermost map at depth levels + 2. For example, levels = 2 gives
    // Data, the outer map and two nested maps, four deep; each Inner name string is a sibling of
    // the map it names, so it adds no depth.
    std::string text = "<Data><Object type=\"ParameterMap\">";
    for (int i = 0; i < levels; ++i)
        text += "<Object type=\"string\">Inner</Object><Object type=\"ParameterMap\">";
    for (int i = 0; i < levels; ++i)
        text += "</Object>";
    return text + "</Object></Data>";
}

TEST(XMLSerializationStream, FilesNestingDeeperThanTheBoundAreRefused)
{
    // Data and the settings map are two of the levels.
    const int maps = XmlFileOptions::defaultMaxDepth - 2;
    ASSERT_TRUE(test::writeFile("deep.cfg", nestedMaps(maps)));
    ParameterMap read;
    ASSERT_EQ(loadSettings("deep.cfg", read), 0);
    // Follows Inner down the chain maps times, copying each map out before going one level deeper;
    // the last map must be empty.
    const ParameterMap* level = &read;
    ParameterMap inner;
    for (int i = 0; i < maps; ++i) {
        ASSERT_TRUE(level->has("Inner")) << i;
        inner = level->get<ParameterMap>("Inner");
        level = &inner;
    }
    EXPECT_TRUE(level->isEmpty());
    // Written and read again as deep as it came.
    ASSERT_EQ(saveSettings(read, "deep-again.cfg"), 0);
    ParameterMap again;
    ASSERT_EQ(loadSettings("deep-again.cfg", again), 0);
    EXPECT_EQ(again, read);

    // Both one level past the bound and far past it must be refused with error 1 when the file is
    // loaded.
    for (const int levels : {maps + 1, 60000}) {
        SCOPED_TRACE(levels);
        ASSERT_TRUE(test::writeFile("deeper.cfg", nestedMaps(levels)));
        EXPECT_EQ(XMLSerializationStream("deeper.cfg").getError(), 1);
    }

    // What holds no elements does not count, whatever it looks like.
    std::string decoys = "<Data><!-- <a><a><a> --><![CDATA[<b><b>]]><?pi <c>?><Object type=\"string\" "
                         "note=\"<d><d>\">x</Object>";
    // Two hundred siblings at one level give breadth, not depth; the bound counts only nesting.
    for (int i = 0; i < 100; ++i)
        decoys += "<Object type=\"int\">1</Object><Empty/>";
    ASSERT_TRUE(test::writeFile("flat.cfg", decoys + "</Data>"));
    EXPECT_EQ(XMLSerializationStream("flat.cfg").getError(), 0);
}

TEST(XMLSerializationStream, ReadingConsumesTheStream)
{
    XMLSerializationStream stream(test::sourceDir() + "/tests/fixtures/settings.cfg");
    ASSERT_EQ(stream.getError(), 0);
    ParameterMap first;
    ParameterMap second;
    // The first read takes the map out of the document, so a second read of the same stream finds
    // nothing and returns 2.
    EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(stream, first), 0);
    EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(stream, second), 2);
    EXPECT_EQ(first, exampleSettings());
    EXPECT_TRUE(second.isEmpty());

    // What the reading removed is gone from what the stream would save.
    ASSERT_EQ(stream.save("consumed.cfg"), 0);
    EXPECT_EQ(test::readFile("consumed.cfg"), "<Data />\n");
}

TEST(XMLSerializationStream, OnlyObjectElementsAndTheirTypesCount)
{
    // Other elements, comments, extra attributes, whitespace and tabs between objects, and spaces
    // around the bool's text are all ignored; the trimmed "0" reads as false.
    ASSERT_TRUE(test::writeFile(
        "decorated.cfg", "<!-- edited by hand -->\n"
                         "<Data version=\"2\">\n"
                         "  <Note>ignored</Note>\n"
                         "  <Object type=\"ParameterMap\" id=\"7\"><!-- settings -->\n"
                         "    <Object type=\"string\">Audio.NoSound</Object> <Comment/>\n"
                         "    <Object type=\"bool\" unit=\"none\">  0  </Object>\n"
                         "\t<Object type=\"string\">Video.Width</Object><Object type=\"unsigned int\">1024"
                         "</Object></Object>\n"
                         "</Data>"));
    ParameterMap settings;
    ASSERT_EQ(loadSettings("decorated.cfg", settings), 0);
    EXPECT_EQ(settings, exampleSettings());
}

TEST(XMLSerializationStream, AnObjectWithNestedObjectsHasNoText)
{
    XMLSerializationStream stream(test::sourceDir() + "/tests/fixtures/settings.cfg");
    // openObject enters the first Object child and returns its type. readString on an object that
    // has child objects gives nothing, and the next openObject enters the first nested object.
    ASSERT_EQ(stream.openObject(), "ParameterMap");
    EXPECT_EQ(stream.readString(), "");
    ASSERT_EQ(stream.openObject(), "string");
    EXPECT_EQ(stream.readString(), "Audio.NoSound");
}

TEST(XMLSerializationStream, UnreadablePairsAreSkippedAndTheRestRead)
{
    struct Case
    {
        const char* description;
        std::string pairs;
    };
    const std::string width = "        <Object type=\"string\">Video.Width</Object>\n"
                              "        <Object type=\"unsigned int\">800</Object>\n";
    // In each case the name Audio.NoSound is well formed but its value is not, so only that pair
    // may be dropped.
    const std::vector<Case> cases = {
        {"a value without a type", "        <Object type=\"string\">Audio.NoSound</Object>\n"
                                   "        <Object>1</Object>\n"},
        {"a value of an unknown type", "        <Object type=\"string\">Audio.NoSound</Object>\n"
                                       "        <Object type=\"boolean\">1</Object>\n"},
        {"a value that is no bool", "        <Object type=\"string\">Audio.NoSound</Object>\n"
                                    "        <Object type=\"bool\">yes</Object>\n"},
        {"a nested map without a type", "        <Object type=\"string\">Audio.NoSound</Object>\n"
                                        "        <Object><Object type=\"string\">A</Object></Object>\n"},
    };

    ParameterMap defaults;
    defaults.set<bool>("Audio.NoSound", false);
    defaults.set<unsigned int>("Video.Width", 1024);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The broken pair first and last: it must not take the good one along.
        for (const std::string& pairs : {c.pairs + width, width + c.pairs}) {
            ASSERT_TRUE(test::writeFile("hand-edited.cfg", header + pairs + footer));
            XMLSerializationStream stream("hand-edited.cfg");
            ASSERT_EQ(stream.getError(), 0);
            // ParameterMap::deserialize is called on an already opened map object, not through the
            // Serializer, so opening and closing the map is done here by hand.
            ASSERT_EQ(stream.openObject(), "ParameterMap");
            ParameterMap read;
            // 1 means that the map was read, but some pairs were dropped along the way.
            EXPECT_EQ(read.deserialize(stream), 1);
            stream.closeObject();

            ParameterMap expected;
            expected.set<unsigned int>("Video.Width", 800);
            EXPECT_EQ(read, expected);
            // Merged over the defaults, the unreadable value leaves the default.
            EXPECT_EQ((defaults + read).get<bool>("Audio.NoSound", true), false);
        }
    }
}

TEST(XMLSerializationStream, AnObjectThatIsNoNameEndsTheMap)
{
    const std::string width = "        <Object type=\"string\">Video.Width</Object>\n"
                              "        <Object type=\"unsigned int\">800</Object>\n";
    const std::string sound = "        <Object type=\"string\">Audio.NoSound</Object>\n"
                              "        <Object type=\"bool\">1</Object>\n";
    const struct
    {
        const char* description;
        std::string object;
    } cases[] = {
        {"a name without a type", "        <Object>Audio.Volume</Object>\n"},
        {"a name of an empty type", "        <Object type=\"\">Audio.Volume</Object>\n"},
        {"a value without a name", "        <Object type=\"bool\">1</Object>\n"},
        {"a map without a name", "        <Object type=\"ParameterMap\" />\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(test::writeFile("hand-edited.cfg", header + width + c.object + sound + footer));
        XMLSerializationStream stream("hand-edited.cfg");
        ASSERT_EQ(stream.openObject(), "ParameterMap");
        ParameterMap read;
        EXPECT_EQ(read.deserialize(stream), 1);
        stream.closeObject();
        ParameterMap expected;
        expected.set<unsigned int>("Video.Width", 800);
        EXPECT_EQ(read, expected);
        // The map was the only child of Data, so nothing is left to open after it.
        EXPECT_EQ(stream.openObject(), "");
    }
}

TEST(XMLSerializationStream, ANegativeNumberIsReadForAnUnsignedType)
{
    ASSERT_TRUE(test::writeFile("negative.cfg", header +
                                                    "        <Object type=\"string\">Video.Width</Object>\n"
                                                    "        <Object type=\"unsigned int\">-1</Object>\n" +
                                                    footer));
    ParameterMap read;
    ASSERT_EQ(loadSettings("negative.cfg", read), 0);
    // The text -1 is not refused for an unsigned type: it wraps to the largest unsigned int value,
    // just as converting -1 to unsigned int would.
    EXPECT_EQ(read.get<unsigned int>("Video.Width", 0), 0xFFFFFFFFu);
}

TEST(XMLSerializationStream, ANameWithoutItsValueEndsTheMapQuietly)
{
    ASSERT_TRUE(
        test::writeFile("dangling.cfg", header +
                                            "        <Object type=\"string\">Video.Width</Object>\n"
                                            "        <Object type=\"unsigned int\">800</Object>\n"
                                            "        <Object type=\"string\">Audio.NoSound</Object>\n" +
                                            footer));
    XMLSerializationStream stream("dangling.cfg");
    ASSERT_EQ(stream.openObject(), "ParameterMap");
    ParameterMap read;
    // A name left without a value ends the map with 1; the pair before it is kept.
    EXPECT_EQ(read.deserialize(stream), 1);
    ParameterMap expected;
    expected.set<unsigned int>("Video.Width", 800);
    EXPECT_EQ(read, expected);
}

TEST(XMLSerializationStream, ASettingsFileWithoutATypedMapGivesNoMap)
{
    // An untyped object, an object of some other type, and an empty root all load without error
    // but hold no map: loadSettings then returns deserialize's 2, not 12, and the map stays empty.
    for (const char* body :
         {"<Data><Object>x</Object></Data>", "<Data><Object type=\"int\">1</Object></Data>", "<Data />"}) {
        SCOPED_TRACE(body);
        ASSERT_TRUE(test::writeFile("nomap.cfg", body));
        ParameterMap settings;
        EXPECT_EQ(loadSettings("nomap.cfg", settings), 2);
        EXPECT_TRUE(settings.isEmpty());
    }
}

TEST(XMLSerializationStream, LoadingAgainReplacesTheDocument)
{
    ASSERT_TRUE(test::writeFile("other.cfg", "<Data><Object type=\"int\">5</Object></Data>"));
    XMLSerializationStream stream(test::sourceDir() + "/tests/fixtures/settings.cfg");
    // load throws away the fixture's document that the constructor read, so the next read finds
    // only the int from other.cfg.
    ASSERT_EQ(stream.load("other.cfg"), 0);
    int value = 0;
    EXPECT_EQ(Serializer::inst().deserialize<int>(stream, value), 0);
    EXPECT_EQ(value, 5);
    // A failed load leaves the stream empty as well; the document it held before is not kept.
    EXPECT_EQ(stream.load("missing.cfg"), 1);
    EXPECT_EQ(stream.openObject(), "");
}

// --- Saving ----------------------------------------------------------------

namespace {

ParameterMap manySettings()
{
    ParameterMap settings;
    // 200 entries make a file far larger than the 1 KiB limit of the full-disk test; each value is
    // a multiple of one half, exactly representable as a float, so the read-back comparison can be
    // exact.
    for (int i = 0; i < 200; ++i)
        settings.set<float>("Setting." + std::to_string(i), i * 0.5f);
    return settings;
}

} // namespace

TEST(XMLSerializationStream, SavingReplacesTheOldFileAndLeavesNothingBehind)
{
    fs::create_directory("replace");
    // The old file is longer than the new one, so an exact match with the fixture shows that no
    // tail of the old contents is left.
    ASSERT_TRUE(test::writeFile("replace/game.cfg",
                                "old settings, much longer than the new ones " + std::string(1000, 'x')));
    ASSERT_EQ(saveSettings(exampleSettings(), "replace\\game.cfg"), 0);
    EXPECT_EQ(test::readFile("replace/game.cfg"), fixture("settings.cfg"));
    // Only game.cfg must remain, with no temporary file beside it.
    EXPECT_EQ(test::namesIn("replace"), std::vector<std::string>{"game.cfg"});
}

TEST(XMLSerializationStream, AFailedSaveReportsItAndKeepsTheOldFile)
{
    // Saving into a folder that does not exist fails, and the save must not create that folder.
    EXPECT_EQ(saveSettings(exampleSettings(), "no such folder\\game.cfg"), 1);
    EXPECT_FALSE(fs::exists("no such folder"));

    // A folder where the file belongs.
    fs::create_directories("target/game.cfg/inside");
    // A folder standing at the file's name makes the save fail; the folder and its contents must
    // survive, and no other name may appear beside it.
    EXPECT_EQ(saveSettings(exampleSettings(), "target\\game.cfg"), 1);
    EXPECT_TRUE(fs::is_directory("target/game.cfg/inside"));
    EXPECT_EQ(test::namesIn("target"), std::vector<std::string>{"game.cfg"});
}

// The test's own folder is made for root alone; the player must be able to
// look into it.
void allowThePlayerIn()
{
    // Adds only search permission for group and others, so the player can reach the subfolders
    // without being able to list the working directory.
    fs::permissions(".", fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
}

TEST(XMLSerializationStream, AFileThePlayerMayNotWriteIsKept)
{
    // The folder would take a new file; the file itself is not the player's
    // to write.
    allowThePlayerIn();
    fs::create_directory("readonly");
    // The folder is open to everyone (0777), so a new file could be created in it and renamed over
    // game.cfg; the file itself is 0644.
    fs::permissions("readonly", fs::perms::all);
    ASSERT_TRUE(test::writeFile("readonly/game.cfg", "old"));
    fs::permissions("readonly/game.cfg", fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read | fs::perms::others_read);
    {
        // The save runs while player is in scope; the checks after the braces run without it.
        test::AsPlayer player;
        // Even though the folder would allow replacing the file, the save must report 1 because
        // the file is not the player's to write.
        EXPECT_EQ(saveSettings(exampleSettings(), "readonly\\game.cfg"), 1);
    }
    EXPECT_EQ(test::readFile("readonly/game.cfg"), "old");
    EXPECT_EQ(test::namesIn("readonly"), std::vector<std::string>{"game.cfg"});
}

// Written in place, a save cut short would leave the player's only copy
// empty or cut: the old file stays whole and the save reports failure.
TEST(XMLSerializationStream, AFileInAFolderThatTakesNoNewFileIsKeptWhole)
{
    allowThePlayerIn();
    fs::create_directory("locked");
    const std::string old = "old settings, longer than the new ones " + std::string(1000, 'x');
    ASSERT_TRUE(test::writeFile("locked/game.cfg", old));
    // The player is nobody, in root's group.
    const fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    fs::permissions("locked/game.cfg", readWrite);
    fs::permissions("locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    struct stat before;
    ASSERT_EQ(stat("locked/game.cfg", &before), 0);
    {
        test::AsPlayer player;
        EXPECT_EQ(saveSettings(exampleSettings(), "locked\\game.cfg"), 1);
        // The same holds for a name that does not exist yet.
        EXPECT_EQ(saveSettings(exampleSettings(), "locked\\engine.cfg"), 1);
    }
    EXPECT_EQ(test::readFile("locked/game.cfg"), old);
    struct stat after;
    ASSERT_EQ(stat("locked/game.cfg", &after), 0);
    // The unchanged inode and modification time show that the file was neither replaced nor
    // written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(test::namesIn("locked"), std::vector<std::string>{"game.cfg"});
}

TEST(XMLSerializationStream, SavingFollowsTheSymbolicLinkAtTheFilesName)
{
    fs::create_directories("linked/real");
    ASSERT_EQ(saveSettings(ParameterMap(), "linked\\real\\game.cfg"), 0);
    // A relative link target resolves from the link's own folder, so linked/game.cfg points at
    // linked/real/game.cfg; chain.cfg reaches that same file through an absolute link to the first
    // link.
    fs::create_symlink("real/game.cfg", "linked/game.cfg");
    fs::create_symlink(fs::absolute("linked/game.cfg"), "linked/chain.cfg");

    // The save must write the file at the end of the chain and leave both links as links.
    ASSERT_EQ(saveSettings(exampleSettings(), "linked\\chain.cfg"), 0);
    EXPECT_EQ(test::readFile("linked/real/game.cfg"), fixture("settings.cfg"));
    EXPECT_TRUE(fs::is_symlink("linked/game.cfg"));
    EXPECT_TRUE(fs::is_symlink("linked/chain.cfg"));
    EXPECT_EQ(test::namesIn("linked/real"), std::vector<std::string>{"game.cfg"});

    // Whatever the link names is the player's choice: a file that is no
    // settings file (yet), a damaged one the dialog is to mend, nothing.
    struct Target
    {
        const char* name;
        const char* contents; // null: nothing there
    };
    const Target targets[] = {
        {"notes.txt", "the player's notes"},
        {"value.xml", "<Data>\n    <Object type=\"string\">text</Object>\n</Data>\n"},
        {"other.xml", "<Other />\n"},
        {"broken.cfg", "<Data><Object type=\"ParameterMap\">"},
        {"empty.cfg", ""},
        {"not there yet.cfg", nullptr},
    };
    // Whatever the link's target holds, including broken XML or nothing at all, it is replaced
    // with the new settings; a target that does not exist yet is created.
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        const std::string real = std::string("linked/real/") + target.name;
        if (target.contents) {
            ASSERT_TRUE(test::writeFile(real, target.contents));
        }
        fs::create_symlink(std::string("real/") + target.name, "linked/link.cfg");
        EXPECT_EQ(saveSettings(exampleSettings(), "linked\\link.cfg"), 0);
        EXPECT_TRUE(fs::is_symlink("linked/link.cfg"));
        EXPECT_EQ(test::readFile(real), fixture("settings.cfg"));
        // Removes the link so that the next round can make a new link under the same name.
        fs::remove("linked/link.cfg");
    }

    // A folder behind the link, a link into a folder that is not there, a
    // link round in a circle: nothing to write to.
    fs::create_directory("linked/real/folder");
    fs::create_symlink("real/folder", "linked/folder.cfg");
    // A link to a folder, a link into a missing folder, and a link that points at itself all make
    // the save fail, and nothing may be written into the folder.
    EXPECT_EQ(saveSettings(exampleSettings(), "linked\\folder.cfg"), 1);
    EXPECT_TRUE(fs::is_empty("linked/real/folder"));
    fs::create_symlink("missing/game.cfg", "linked/nowhere.cfg");
    EXPECT_EQ(saveSettings(exampleSettings(), "linked\\nowhere.cfg"), 1);
    fs::create_symlink("loop.cfg", "linked/loop.cfg");
    EXPECT_EQ(saveSettings(exampleSettings(), "linked\\loop.cfg"), 1);

    // No temporary file may be left in either folder, after the successful saves or after the
    // failed ones.
    EXPECT_EQ(test::namesIn("linked"), (std::vector<std::string>{"chain.cfg", "folder.cfg", "game.cfg",
                                                                 "loop.cfg", "nowhere.cfg", "real"}));
    EXPECT_EQ(test::namesIn("linked/real"),
              (std::vector<std::string>{"broken.cfg", "empty.cfg", "folder", "game.cfg", "not there yet.cfg",
                                        "notes.txt", "other.xml", "value.xml"}));
}

TEST(XMLSerializationStream, ALinkPlantedAtTheTemporaryNameBesideTheLinksTargetIsNotFollowed)
{
    fs::create_directories("planted/real");
    ASSERT_TRUE(test::writeFile("planted/victim.txt", "keep me"));
    fs::create_symlink("real/game.cfg", "planted/game.cfg");
    // A link to a file outside the folder stands at the name game.cfg.tmp beside the link's real
    // target.
    fs::create_symlink(fs::absolute("planted/victim.txt"), "planted/real/game.cfg.tmp");

    // The save must still succeed without writing through that link or removing it; the listing
    // shows that whatever temporary name was used is gone again.
    ASSERT_EQ(saveSettings(exampleSettings(), "planted\\game.cfg"), 0);
    EXPECT_EQ(test::readFile("planted/real/game.cfg"), fixture("settings.cfg"));
    EXPECT_EQ(test::readFile("planted/victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink("planted/real/game.cfg.tmp"));
    EXPECT_EQ(test::namesIn("planted/real"), (std::vector<std::string>{"game.cfg", "game.cfg.tmp"}));
}

TEST(XMLSerializationStream, SavingKeepsThePermissionsOfTheOldFile)
{
    fs::create_directory("private");
    // The modes 0600, 0640 and 0400 must each come through the save unchanged.
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, fs::perms::owner_read}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_TRUE(test::writeFile("private/game.cfg", "old"));
        fs::permissions("private/game.cfg", mode);
        ASSERT_EQ(saveSettings(exampleSettings(), "private\\game.cfg"), 0);
        EXPECT_EQ(fs::status("private/game.cfg").permissions(), mode);
        // Gives the owner full permissions again before the file is removed for the next round.
        fs::permissions("private/game.cfg", fs::perms::owner_all);
        fs::remove("private/game.cfg");
    }

    // A new file is made as any other: what the umask leaves of 0666.
    const mode_t mask = umask(022);
    ASSERT_EQ(saveSettings(exampleSettings(), "private\\fresh.cfg"), 0);
    umask(mask);
    EXPECT_EQ(fs::status("private/fresh.cfg").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                 fs::perms::group_read |
                                                                 fs::perms::others_read);
}

TEST(XMLSerializationStream, WhatStandsAtATemporaryNameIsNeitherFollowedNorRemoved)
{
    fs::create_directory("guarded");
    ASSERT_TRUE(test::writeFile("victim.txt", "keep me"));
    // A link to a file outside the folder, and a regular file of someone else, stand at the
    // temporary names beside both target files.
    fs::create_symlink(fs::absolute("victim.txt"), "guarded/game.cfg.tmp");
    ASSERT_TRUE(test::writeFile("guarded/engine.cfg.tmp", "someone else's"));

    ASSERT_EQ(saveSettings(exampleSettings(), "guarded\\game.cfg"), 0);
    EXPECT_EQ(test::readFile("guarded/game.cfg"), fixture("settings.cfg"));
    // A save that fails (a folder stands where the file belongs) as well.
    fs::create_directory("guarded/engine.cfg");
    // The folder at engine.cfg makes this save fail; even then, the file at engine.cfg.tmp must
    // not be removed.
    EXPECT_EQ(saveSettings(exampleSettings(), "guarded\\engine.cfg"), 1);

    EXPECT_EQ(test::readFile("victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink("guarded/game.cfg.tmp"));
    EXPECT_EQ(test::readFile("guarded/engine.cfg.tmp"), "someone else's");
    EXPECT_EQ(test::namesIn("guarded"),
              (std::vector<std::string>{"engine.cfg", "engine.cfg.tmp", "game.cfg", "game.cfg.tmp"}));
}

TEST(XMLSerializationStream, ASaveSyncsTheFolderAfterTheRename)
{
    fs::create_directory("synced");
    ASSERT_TRUE(test::writeFile("synced/game.cfg", "old"));
    struct stat folder;
    ASSERT_EQ(stat("synced", &folder), 0);
    syncs.clear();
    watched = "synced/game.cfg";
    ASSERT_EQ(saveSettings(exampleSettings(), "synced\\game.cfg"), 0);
    watched.clear();

    // Exactly two syncs are expected: first the new file, while game.cfg still holds "old", and
    // then the folder, once game.cfg holds the new settings.
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_FALSE(syncs[0].isDirectory) << "the new file first";
    EXPECT_EQ(syncs[0].contents, "old") << "while the old one still stands";
    EXPECT_TRUE(syncs[1].isDirectory);
    EXPECT_EQ(syncs[1].inode, folder.st_ino);
    EXPECT_EQ(syncs[1].contents, fixture("settings.cfg")) << "after the rename";
}

TEST(XMLSerializationStream, AFullDiskKeepsTheOldFile)
{
    fs::create_directory("full");
    const std::string old = fixture("settings.cfg");
    ASSERT_TRUE(test::writeFile("full/engine.cfg", old));

    // Files may grow to 1 KiB only: every write beyond fails as on a full
    // disk (the signal that would end the program is ignored meanwhile).
    rlimit previous{};
    // The previous limits are kept so that they can be restored afterwards; only the soft limit is
    // lowered, and the hard limit stays as it was.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process, so it is ignored; the write past the limit
    // then fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // The result is stored first, and the limit and the handler are restored before anything is
    // checked, because a failing ASSERT would return early and leave them in place for later
    // tests.
    const int result = saveSettings(manySettings(), "full\\engine.cfg");

    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(test::readFile("full/engine.cfg"), old);
    // The old file must still hold the fixture's bytes, with no partly written temporary file left
    // in the folder.
    EXPECT_EQ(test::namesIn("full"), std::vector<std::string>{"engine.cfg"});

    // With room again, the same save goes through.
    ASSERT_EQ(saveSettings(manySettings(), "full\\engine.cfg"), 0);
    ParameterMap read;
    ASSERT_EQ(loadSettings("full\\engine.cfg", read), 0);
    EXPECT_EQ(read, manySettings());
}
