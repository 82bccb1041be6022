/*
 * Holds a sound's creation facts and the 3-D distances that System::playSound copies into each
 * channel it starts.
 */
#include "Sound.h"

#include <utility>

#include "System.h"

namespace audio {

Sound::Sound(System& system, std::string path, Mode mode, int channels, int rate, std::uint64_t length)
    : system(&system), path(std::move(path)), mode(mode), channels(channels), rate(rate), length(length)
{
}

Result Sound::release()
{
    return system->release(*this);
}

Result Sound::set3DMinMaxDistance(float min, float max)
{
    // Negated so NaN fails too; min 0 or max below min is refused, max equal to min is accepted.
    if (!(min > 0) || !(max >= min)) return Result::InvalidParam;
    minDistance = min;
    maxDistance = max;
    return Result::Ok;
}

void Sound::get3DMinMaxDistance(float& min, float& max) const
{
    min = minDistance;
    max = maxDistance;
}

} // namespace audio
