#pragma once

#include <string>
#include <vector>

#include "LogLevel.h"

class LogHandler;

// A severity threshold and the handlers that receive the messages passing it.
// Callers pass the source file's name and line with every message:
//     logger.info("Level geladen", __FILE_NAME__, __LINE__);
// The logger does not own its handlers; they attach and detach themselves and
// must be gone before the logger is.
class Logger
{
public:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    ~Logger();

    LogLevel getLogLevel() const { return threshold; }
    void setLogLevel(LogLevel level) { threshold = level; }

    void log(LogLevel level, const std::string& message, const std::string& file, unsigned int line);

    void error(const std::string& message, const std::string& file, unsigned int line);
    void warning(const std::string& message, const std::string& file, unsigned int line);
    void info(const std::string& message, const std::string& file, unsigned int line);
    void fine(const std::string& message, const std::string& file, unsigned int line);
    void finer(const std::string& message, const std::string& file, unsigned int line);
    void finest(const std::string& message, const std::string& file, unsigned int line);

    void flush();

private:
    friend class LogHandler;

    void addLogHandler(LogHandler* handler);
    void removeLogHandler(LogHandler* handler);

    std::vector<LogHandler*> handlers;
    // One above FINEST: a new logger passes everything until its owner
    // chooses a threshold.
    LogLevel threshold = static_cast<LogLevel>(6);
};
