#pragma once

#include "LogHandler.h"

// Writes every message as one line to standard output, for example
//     INFO: Engine initalisiert (Engine.cpp:123)
// The system's texts are Windows-1252; the line is converted to UTF-8 here,
// the one place where they meet the terminal.
class ConsoleLogHandler : public LogHandler
{
public:
    explicit ConsoleLogHandler(Logger& logger);

    void flush() override;
    void log(LogLevel level, const std::string& message, const std::string& file, unsigned int line) override;
};
