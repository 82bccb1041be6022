/*
 * Passes each message whose level is within the threshold to the registered handlers in order of
 * registration. The level helpers only fix the level, and flush goes to every handler, also when
 * the logger is destroyed.
 */
#include "Logger.h"

#include <algorithm>

#include "LogHandler.h"

Logger::Logger() = default;

Logger::~Logger()
{
    // Handlers still registered at this point get a last flush.
    flush();
}

void Logger::log(LogLevel level, const std::string& message, const std::string& file, unsigned int line)
{
    // Levels compare by their enum values: a message passes only when its level's value is not
    // above the threshold's.
    if (static_cast<int>(level) > static_cast<int>(threshold)) return;
    // By index: a handler that attaches another one while logging must not
    // leave this loop with a dangling iterator.
    for (std::size_t i = 0; i < handlers.size(); ++i)
        handlers[i]->log(level, message, file, line);
}

void Logger::error(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::ERROR, message, file, line);
}

void Logger::warning(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::WARNING, message, file, line);
}

void Logger::info(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::INFO, message, file, line);
}

void Logger::fine(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::FINE, message, file, line);
}

void Logger::finer(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::FINER, message, file, line);
}

void Logger::finest(const std::string& message, const std::string& file, unsigned int line)
{
    log(LogLevel::FINEST, message, file, line);
}

void Logger::flush()
{
    // By index, as in log.
    for (std::size_t i = 0; i < handlers.size(); ++i)
        handlers[i]->flush();
}

void Logger::addLogHandler(LogHandler* handler)
{
    // Duplicates are not checked, so a handler added twice gets each message twice.
    handlers.push_back(handler);
}

void Logger::removeLogHandler(LogHandler* handler)
{
    // Erase-remove drops every occurrence of the handler; one that is not registered leaves the
    // list unchanged.
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}
