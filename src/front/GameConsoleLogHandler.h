#pragma once

#include <string>

#include "LogHandler.h"
#include "Vec.h"

class Console;

// Mirrors the log lines of one logger onto the in-game console, in one
// colour per logger, formatted as the terminal shows them:
//     INFO: Level geladen (Level.cpp:42)
// Lines logged before a console is attached wait in the handler and reach
// the console together with the first line logged after it, in one print.
class GameConsoleLogHandler : public LogHandler
{
public:
    GameConsoleLogHandler(Logger& logger, const Vec<4, float>& colour);

    // Start-up attaches the console once it exists; the handler never owns it.
    void setConsole(Console* newConsole) { console = newConsole; }
    Console* getConsole() const { return console; }

    void flush() override;
    void log(LogLevel level, const std::string& message, const std::string& file, unsigned int line) override;

private:
    Console* console = nullptr;
    Vec<4, float> colour;
    std::string buffer;
};
