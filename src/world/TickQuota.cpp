/*
 * Counts one more thing made while both the held bound and this tick's count allow it, and refuses
 * otherwise.
 */
#include "TickQuota.h"

TickQuota::Answer TickQuota::take(float time, std::size_t held, unsigned maxHeld, unsigned perTick)
{
    // A new level time starts a new tick, so the tick's count begins again at 0.
    if (madeTime != time) {
        madeTime = time;
        made = 0;
    }
    if (held < maxHeld && made < perTick) {
        ++made;
        return Answer::Granted;
    }
    return refusal.first(time) ? Answer::RefusedFirst : Answer::Refused;
}

bool OncePerTick::first(float time)
{
    if (last == time) return false;
    last = time;
    return true;
}
