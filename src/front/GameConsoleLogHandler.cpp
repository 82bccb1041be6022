/*
 * Formats every log line as level, message and source file name with line, appends it to a buffer
 * and hands the whole buffer to the attached console in one print, emptying it.
 */
#include "GameConsoleLogHandler.h"

#include <sstream>

#include "Console.h"
#include "Paths.h"

namespace {

const char* const levelNames[] = {"ERROR", "WARNING", "INFO", "FINE", "FINER", "FINEST"};

const char* levelName(LogLevel level)
{
    const auto index = static_cast<unsigned int>(level);
    // Levels beyond the table print as "?".
    return index < sizeof levelNames / sizeof levelNames[0] ? levelNames[index] : "?";
}

} // namespace

GameConsoleLogHandler::GameConsoleLogHandler(Logger& logger, const Vec<4, float>& colour)
    : LogHandler(logger), colour(colour)
{
}

void GameConsoleLogHandler::flush()
{
    // Without a console the text stays in the buffer, which grows with every line.
    if (!console) return;
    console->print(buffer, colour);
    buffer.clear();
}

void GameConsoleLogHandler::log(LogLevel level, const std::string& message, const std::string& file,
                                unsigned int line)
{
    std::ostringstream text;
    text << levelName(level) << ": " << message << " (" << getPathFilename(file) << ":" << line << ")\n";
    buffer += text.str();
    flush();
}
