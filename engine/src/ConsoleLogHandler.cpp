/*
 * Writes each log record to standard output as one line, "LEVEL: message (file:line)", turning the
 * Windows-1252 text into UTF-8.
 */
#include "ConsoleLogHandler.h"

#include <iostream>

#include "platform/Windows1252.h"

namespace {

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::ERROR:
        return "ERROR";
    case LogLevel::WARNING:
        return "WARNING";
    case LogLevel::INFO:
        return "INFO";
    case LogLevel::FINE:
        return "FINE";
    case LogLevel::FINER:
        return "FINER";
    case LogLevel::FINEST:
        return "FINEST";
    }
    // Reached only for a value outside the six named levels.
    return "?";
}

// Paths inside the system are cut at the backslash only; a forward slash is
// an ordinary character of a name.
std::string fileName(const std::string& path)
{
    const std::string::size_type cut = path.find_last_of('\\');
    // Example: "engine\src\Audio.cpp" gives "Audio.cpp"; a path without a backslash is kept whole.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

ConsoleLogHandler::ConsoleLogHandler(Logger& logger) : LogHandler(logger)
{
}

void ConsoleLogHandler::flush()
{
    std::cout.flush();
}

void ConsoleLogHandler::log(LogLevel level, const std::string& message, const std::string& file,
                            unsigned int line)
{
    const std::string text = std::string(levelName(level)) + ": " + message + " (" + fileName(file) + ":" +
                             std::to_string(line) + ")";
    // std::endl flushes after every record.
    std::cout << windows1252ToUtf8(text) << std::endl;
}
