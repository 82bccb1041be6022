#pragma once

#include <time.h>

// The processor time of the calling thread: what the work costs, without the
// time the machine gave to other programs meanwhile.
inline double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double threadMilliseconds()
{
    return threadSeconds() * 1e3;
}

inline double threadMicroseconds()
{
    return threadSeconds() * 1e6;
}
