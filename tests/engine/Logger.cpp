/*
 * Checks a Logger that passes each message at or under its level threshold to every attached
 * handler, and the line format of the console handler. RecordingHandler attaches itself by handing
 * the logger to the LogHandler base. It appends one text line per call to a vector that several
 * handlers can share, so a record shows both what arrived and in what order. The helpers build a
 * handler per call and let it go out of scope, which the tests show detaches it again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleLogHandler.h"
#include "LogHandler.h"
#include "Logger.h"

namespace {

// Records every message it receives, tagged with its own name, into a list
// that several handlers may share.
class RecordingHandler : public LogHandler
{
public:
    // The record is held by reference and must outlive the handler; the tag tells apart lines from
    // several handlers in one record.
    RecordingHandler(Logger& logger, std::vector<std::string>& record, std::string tag = "")
        : LogHandler(logger), record(record), tag(std::move(tag))
    {
    }

    void flush() override { record.push_back(tag + "flush"); }
    void log(LogLevel level, const std::string& message, const std::string& file, unsigned int line) override
    {
        // Yields for example "first 1 Achtung Level.cpp:12": tag, level as a number, message, then
        // file and line.
        record.push_back(tag + std::to_string(static_cast<int>(level)) + " " + message + " " + file + ":" +
                         std::to_string(line));
    }

private:
    std::vector<std::string>& record;
    const std::string tag;
};

// Sends one message at each of the six levels and returns the level numbers that reached the
// handler; the handler lives only for this call, so repeated calls on one logger do not pile up
// handlers.
std::vector<int> passedLevels(Logger& logger)
{
    std::vector<std::string> record;
    RecordingHandler handler(logger, record);
    logger.error("m", "f", 0);
    logger.warning("m", "f", 0);
    logger.info("m", "f", 0);
    logger.fine("m", "f", 0);
    logger.finer("m", "f", 0);
    logger.finest("m", "f", 0);
    std::vector<int> levels;
    for (const std::string& line : record)
        levels.push_back(line[0] - '0');
    return levels;
}

std::string consoleLine(LogLevel level, const std::string& message, const std::string& file,
                        unsigned int line)
{
    Logger logger;
    ConsoleLogHandler handler(logger);
    // Capture starts after the handler is attached and ends right after one log call, so the text
    // returned is that one message's output.
    testing::internal::CaptureStdout();
    logger.log(level, message, file, line);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Logger, ANewLoggerPassesEveryLevel)
{
    Logger logger;
    // A new logger's threshold is 6, one above the highest level number 5, so all six messages
    // pass.
    EXPECT_EQ(static_cast<int>(logger.getLogLevel()), 6);
    EXPECT_EQ(passedLevels(logger), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Logger, ThresholdDropsTheMoreVerboseLevels)
{
    Logger logger;
    logger.setLogLevel(LogLevel::INFO);
    // INFO is level 2: levels 0 to 2 pass and the three finer ones are dropped.
    EXPECT_EQ(passedLevels(logger), (std::vector<int>{0, 1, 2}));
    logger.setLogLevel(LogLevel::ERROR);
    EXPECT_EQ(passedLevels(logger), (std::vector<int>{0}));
}

TEST(Logger, HandlersReceiveMessagesInAttachmentOrder)
{
    Logger logger;
    std::vector<std::string> record;
    RecordingHandler first(logger, record, "first ");
    RecordingHandler second(logger, record, "second ");

    logger.warning("Achtung", "Level.cpp", 12);
    logger.flush();
    // Both handlers get the warning before either is flushed, each time in the order the handlers
    // were constructed.
    EXPECT_EQ(record,
              (std::vector<std::string>{"first 1 Achtung Level.cpp:12", "second 1 Achtung Level.cpp:12",
                                        "first flush", "second flush"}));
}

TEST(Logger, DisconnectDetachesOnceAndForAll)
{
    Logger logger;
    std::vector<std::string> record;
    RecordingHandler kept(logger, record, "kept ");
    {
        RecordingHandler leaving(logger, record, "leaving ");
        EXPECT_EQ(&leaving.getLogger(), &logger);
        leaving.disconnect();
        // A second disconnect is expected to do nothing.
        leaving.disconnect();
        // Destruction after disconnect must not touch the logger again.
    }
    RecordingHandler later(logger, record, "later ");
    logger.info("x", "f", 1);
    EXPECT_EQ(record, (std::vector<std::string>{"kept 2 x f:1", "later 2 x f:1"}));
}

TEST(Logger, DestroyingAHandlerDetachesIt)
{
    Logger logger;
    std::vector<std::string> record;
    {
        RecordingHandler gone(logger, record);
    }
    logger.error("x", "f", 1);
    EXPECT_TRUE(record.empty());
}

TEST(ConsoleLogHandler, WritesOneFlushedLinePerMessage)
{
    struct Case
    {
        LogLevel level;
        std::string file;
        unsigned int line;
        std::string expected;
    };
    // Only the text after the last backslash of a path is kept: "a\\b\\Video.cpp" gives Video.cpp,
    // while forward slashes as in src/front/Main.cpp stay; 4000000000 lies above the int range and
    // must print in full.
    const std::vector<Case> cases = {
        {LogLevel::ERROR, "Engine.cpp", 123, "ERROR: Meldung (Engine.cpp:123)\n"},
        {LogLevel::WARNING, "a\\b\\Video.cpp", 7, "WARNING: Meldung (Video.cpp:7)\n"},
        {LogLevel::INFO, "data/levels\\x.level", 0, "INFO: Meldung (x.level:0)\n"},
        {LogLevel::FINE, "src/front/Main.cpp", 4000000000u,
         "FINE: Meldung (src/front/Main.cpp:4000000000)\n"},
        {LogLevel::FINER, "dir\\", 1, "FINER: Meldung (:1)\n"},
        {LogLevel::FINEST, "", 2, "FINEST: Meldung (:2)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(consoleLine(c.level, "Meldung", c.file, c.line), c.expected) << c.file;
}

TEST(ConsoleLogHandler, ConvertsWindows1252ToUtf8)
{
    // The file name goes through the same conversion as the message, and bytes from 0x80 to 0x9F
    // become Windows-1252 characters rather than control codes.
    EXPECT_EQ(
        consoleLine(LogLevel::INFO,
                    "Datei ge\xF6"
                    "ffnet: \xC4rger, Stra\xDF"
                    "e, 5\x80, \x84Zitat\x93",
                    "\xFC.cpp", 1),
        "INFO: Datei ge\u00F6ffnet: \u00C4rger, Stra\u00DFe, 5\u20AC, \u201EZitat\u201C (\u00FC.cpp:1)\n");
    // Bytes that Windows-1252 leaves undefined never reach the terminal as
    // control characters.
    EXPECT_EQ(consoleLine(LogLevel::INFO, "\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF", "f", 1),
              "INFO: \uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u0178\u00A0\u00FF (f:1)\n");
}
