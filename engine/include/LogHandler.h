#pragma once

#include <string>

#include "LogLevel.h"

class Logger;

// A sink for log messages. It attaches itself to its logger when constructed
// and detaches on disconnect() or destruction, whichever comes first.
class LogHandler
{
public:
    explicit LogHandler(Logger& logger);
    LogHandler(const LogHandler&) = delete;
    LogHandler& operator=(const LogHandler&) = delete;
    virtual ~LogHandler();

    virtual void flush() = 0;
    virtual void log(LogLevel level, const std::string& message, const std::string& file,
                     unsigned int line) = 0;

    void disconnect();

    Logger& getLogger() const { return logger; }

private:
    Logger& logger;
    bool connected;
};
