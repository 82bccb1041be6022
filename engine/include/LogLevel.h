#pragma once

// Severity of a log message, ordered by verbosity. A message passes a logger
// when its level is at most the logger's threshold.
enum class LogLevel : int
{
    ERROR = 0,
    WARNING = 1,
    INFO = 2,
    FINE = 3,
    FINER = 4,
    FINEST = 5,
};
