/*
 * Ties a handler to its logger's list: it registers when built and unregisters at most once, by
 * disconnect or destruction.
 */
#include "LogHandler.h"

#include "Logger.h"

LogHandler::LogHandler(Logger& logger) : logger(logger), connected(true)
{
    logger.addLogHandler(this);
}

LogHandler::~LogHandler()
{
    disconnect();
}

void LogHandler::disconnect()
{
    if (!connected) return;
    logger.removeLogHandler(this);
    connected = false;
}
