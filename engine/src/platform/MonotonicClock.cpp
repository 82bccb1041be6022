// The monotonic clock of POSIX in the place of the Windows performance
// counter: it never jumps with the wall clock, and its ticks are nanoseconds.
#include <time.h>

#include "HighResClock.h"

namespace {

class MonotonicClock : public HighResClock
{
public:
    unsigned long long getTicks() const override
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<unsigned long long>(now.tv_sec) * nanosecondsPerSecond +
               static_cast<unsigned long long>(now.tv_nsec);
    }

    unsigned long long getTicksPerSecond() const override { return nanosecondsPerSecond; }

private:
    static constexpr unsigned long long nanosecondsPerSecond = 1000000000ULL;
};

} // namespace

const HighResClock& HighResClock::monotonic()
{
    static const MonotonicClock clock;
    return clock;
}
