/*
 * Tests the file-opening helpers and the XML loader against each kind of thing a path can name.
 * The fixture rebuilds, in the working folder, a plain file, a locked file, a FIFO, a folder, a
 * link to a device and a UNIX socket before every test. The table openCases pairs each path with
 * the FileStatus that openRegularFile, openRegularFileDescriptor and readRegularFile must all
 * agree on. loadXmlFile is then checked for its nesting-depth bound, its size bound and its
 * white-space option, and on the same odd files its error text must contain describe() of their
 * status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "FileAccess.h"
#include "TestSupport.h"
#include "XmlFile.h"

#include <tinyxml.h>

namespace {

// A file of every kind that is not a regular file, made in the test's folder.
void makeOddFiles()
{
    // Earlier runs leave these names behind, and mkfifo, mkdir, symlink and bind each fail on a
    // name that already exists, so they are removed first.
    for (const char* name : {"pipe.xml", "folder.xml", "device.xml", "socket.xml"})
        std::filesystem::remove(name);
    ASSERT_EQ(mkfifo("pipe.xml", 0600), 0);
    ASSERT_EQ(mkdir("folder.xml", 0700), 0);
    // Reading /dev/zero never reaches an end, so only a check of the file's type can stop it.
    ASSERT_EQ(symlink("/dev/zero", "device.xml"), 0);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A relative name, so the socket file appears in the test's folder beside the others.
    std::snprintf(address.sun_path, sizeof address.sun_path, "socket.xml");
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing leaves the socket file in place; only a file of socket type is needed, and nothing
    // has to listen on it.
    close(server);
}

// One path and the status that each opener must report for it.
struct OpenCase
{
    const char* path;
    FileStatus status;
};

// plain.xml holds "<Root>text</Root>", which is 17 bytes, the count the reads below expect.
const OpenCase openCases[] = {
    {"plain.xml", FileStatus::Ok},
    {"absent.xml", FileStatus::Missing},
    // Opening a FIFO without a writer would wait for ever.
    {"pipe.xml", FileStatus::NotRegular},
    // A folder answers a size query with nonsense.
    {"folder.xml", FileStatus::NotRegular},
    {"device.xml", FileStatus::NotRegular},
    {"socket.xml", FileStatus::NotRegular},
    {"locked.xml", FileStatus::Unreadable},
};

class FileAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeOddFiles();
        ASSERT_TRUE(test::writeFile("plain.xml", "<Root>text</Root>"));
        ASSERT_TRUE(test::writeFile("locked.xml", "<Root/>"));
        // Mode 0 takes every permission away, so an open fails unless the process runs as root.
        ASSERT_EQ(chmod("locked.xml", 0), 0);
    }
    // Root reads every file whatever its permissions.
    bool lockedIsReadable() const { return geteuid() == 0; }
};

} // namespace

TEST_F(FileAccess, OpensOnlyRegularFilesAndNeverWaits)
{
    for (const OpenCase& c : openCases) {
        SCOPED_TRACE(c.path);
        // Under root the locked file opens, so its Unreadable expectation can't hold and the case
        // is skipped.
        if (c.status == FileStatus::Unreadable && lockedIsReadable()) continue;

        // Reset before each call, so a status left over from the previous call can't make the
        // check pass.
        FileStatus status = FileStatus::Ok;
        std::FILE* file = openRegularFile(c.path, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(file != nullptr, c.status == FileStatus::Ok);
        if (file) {
            // Blocking again: a read gets the whole text, not EAGAIN.
            EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
            char text[32] = {};
            // The buffer is larger than the file, so a count of exactly 17 shows the whole file
            // was read in one call.
            EXPECT_EQ(std::fread(text, 1, sizeof text, file), 17u);
            std::fclose(file);
        }

        status = FileStatus::Ok;
        const int fd = openRegularFileDescriptor(c.path, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fd >= 0, c.status == FileStatus::Ok);
        if (fd >= 0) close(fd);

        // Seeded with "kept" so the check can show that a failed read leaves the caller's string
        // untouched.
        std::string contents = "kept";
        EXPECT_EQ(readRegularFile(c.path, contents, 1024), c.status);
        EXPECT_EQ(contents, c.status == FileStatus::Ok ? "<Root>text</Root>" : "kept");
    }
}

TEST_F(FileAccess, RefusesFilesAboveTheBound)
{
    std::string contents;
    // The bound is inclusive: a 17-byte file passes at 17, and at 16 it is refused with the string
    // left as it was.
    EXPECT_EQ(readRegularFile("plain.xml", contents, 17), FileStatus::Ok);
    EXPECT_EQ(contents, "<Root>text</Root>");
    contents = "kept";
    EXPECT_EQ(readRegularFile("plain.xml", contents, 16), FileStatus::TooLarge);
    EXPECT_EQ(contents, "kept");
}

TEST_F(FileAccess, DescribesEveryStatus)
{
    for (FileStatus status : {FileStatus::Ok, FileStatus::Missing, FileStatus::NotRegular,
                              FileStatus::Unreadable, FileStatus::TooLarge})
        EXPECT_STRNE(describe(status), "");
    // These two must read differently, because the XML test finds the status in loadXmlFile's
    // error by this text.
    EXPECT_STRNE(describe(FileStatus::Missing), describe(FileStatus::NotRegular));
}

namespace {

// `depth` elements, each inside the one before; the innermost holds `inner`.
std::string nested(int depth, const std::string& inner = "")
{
    // For example, nested(2, "<b/>") gives "<a><a><b/></a></a>", which is three levels deep.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

struct XmlCase
{
    const char* name;
    std::string contents;
    bool loads;
    // Refused by the depth bound rather than by TinyXML.
    bool tooDeep = false;
};

bool saysTooDeep(const std::string& error)
{
    // The depth refusal is told from TinyXML's own errors by this word in its message.
    return error.find("verschachtelt") != std::string::npos;
}

} // namespace

TEST_F(FileAccess, XmlFilesAreCheckedBeforeTinyXmlParsesThem)
{
    const int bound = XmlFileOptions::defaultMaxDepth;
    ASSERT_GT(bound, 1000) << "well-formed files far deeper than any the game writes are read";
    // nested(bound - 1, "<b/>") is exactly bound levels deep and loads, while nested(bound,
    // "<b/>") is one level deeper and is refused.
    const XmlCase cases[] = {
        {"flat", "<Level name=\"x\"><Objects/></Level>", true},
        {"as deep as the bound", nested(bound), true},
        // TinyXML's parser and destructor recurse once per level: this deep,
        // the stack overflows.
        {"a hundred thousand deep", nested(100000), false, true},
        {"one deeper than the bound", nested(bound + 1), false, true},
        {"an empty element at the bound", nested(bound - 1, "<b/>"), true},
        {"an empty element one deeper than the bound", nested(bound, "<b/>"), false, true},
        {"malformed", "<Level><Objects></Level>", false},
        // Stray end tags nest nothing: what they are is TinyXML's verdict,
        // and they open no room for deeper nesting after them.
        {"a stray end tag after the root", "<Level/></Level>", true},
        {"stray end tags before deep nesting", "<Level/></x></x></x>" + nested(bound + 1), false, true},
        {"a quote where no value is", "<Level name \"x\"/>", false},
        {"empty", "", false},
        {"a byte-order mark", "\xEF\xBB\xBF<Level/>", true},
    };
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile("case.xml", c.contents));
        TiXmlDocument document;
        std::string error;
        EXPECT_EQ(loadXmlFile(document, "case.xml", error), c.loads);
        EXPECT_EQ(error.empty(), c.loads) << error;
        // The error must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(saysTooDeep(error), c.tooDeep) << error;
        if (c.loads) {
            EXPECT_NE(document.RootElement(), nullptr);
        }
    }
    // Every odd or missing file from the opener table must also fail to load, and its error must
    // carry that status's description.
    for (const OpenCase& c : openCases) {
        SCOPED_TRACE(c.path);
        if (c.status == FileStatus::Ok || (c.status == FileStatus::Unreadable && lockedIsReadable()))
            continue;
        TiXmlDocument document;
        std::string error;
        EXPECT_FALSE(loadXmlFile(document, c.path, error));
        EXPECT_NE(error.find(describe(c.status)), std::string::npos) << error;
    }
}

TEST_F(FileAccess, XmlFilesKeepWhiteSpaceOnlyWhenAsked)
{
    ASSERT_TRUE(test::writeFile("script.xml", "<Script>a  \n  b</Script>"));
    XmlFileOptions keep;
    keep.keepWhiteSpace = true;
    for (bool keepWhiteSpace : {false, true}) {
        TiXmlDocument document;
        std::string error;
        ASSERT_TRUE(loadXmlFile(document, "script.xml", error, keepWhiteSpace ? keep : XmlFileOptions()));
        // By default a run of blanks and line breaks shrinks to one blank, so "a  \n  b" reads as
        // "a b".
        EXPECT_STREQ(document.RootElement()->GetText(), keepWhiteSpace ? "a  \n  b" : "a b");
        // The setting is global to TinyXML: what it was stays.
        EXPECT_TRUE(TiXmlBase::IsWhiteSpaceCondensed());
    }
}

TEST_F(FileAccess, XmlFilesAboveTheSizeBoundAreRefused)
{
    // The file is 7 + 100 + 8 = 115 bytes, well over the 64 allowed below.
    ASSERT_TRUE(test::writeFile("big.xml", "<Level>" + std::string(100, ' ') + "</Level>"));
    XmlFileOptions small;
    small.maxBytes = 64;
    TiXmlDocument document;
    std::string error;
    EXPECT_FALSE(loadXmlFile(document, "big.xml", error, small));
    EXPECT_NE(error.find(describe(FileStatus::TooLarge)), std::string::npos) << error;
}
