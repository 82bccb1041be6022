/*
 * Counts per kind what the level makes and refuses, and warns at most once a tick per kind or cut.
 * Every count and WARNING is stamped with the tick it belongs to, so one from an earlier tick
 * reads as zero or absent and nothing has to be reset when a tick ends; the start uses tick 0, and
 * ticks count from 1.
 */
#include "LevelAdmission.h"

#include <algorithm>
#include <limits>

#include "LevelLimits.h"
#include "Logger.h"

namespace {

// Matches no value of now(), so a fresh record counts as belonging to no tick.
const unsigned long long noTick = std::numeric_limits<unsigned long long>::max();

const char* const kindNames[LevelAdmission::kindCount] = {
    "Objekte", "unbewegte Objekte", "Partikel-Emitter", "schwebende Texte", "SMS", "Z\xE4hler"};

} // namespace

LevelAdmission::LevelAdmission(const LevelLimits& limits, Logger& logger, const std::string& levelName)
    : limits(limits), logger(logger), levelName(levelName)
{
    madeTick.fill(noTick);
    refusedTick.fill(noTick);
    cutTick.fill(noTick);
}

LevelAdmission::Bound LevelAdmission::bound(Kind kind) const
{
    switch (kind) {
    case Objects:
        return {limits.objects, limits.objectsPerTick};
    case FixedObjects:
        // No bound of its own per tick: one tick may make as many as the level may hold.
        return {limits.fixedObjects, limits.fixedObjects};
    case Emitters:
        return {limits.emitters, limits.emittersPerTick};
    case Texts:
        return {limits.texts, limits.textsPerTick};
    case Messages:
        return {limits.messages, limits.messagesPerTick};
    case Counters:
        return {limits.counters, limits.countersPerTick};
    // Any other value gets {0, 0}, so there is no room and take refuses.
    case kindCount:
        break;
    }
    return {0, 0};
}

std::size_t LevelAdmission::heldRoom(Kind kind, std::size_t held) const
{
    const std::size_t most = bound(kind).held;
    return held < most ? most - held : 0;
}

std::size_t LevelAdmission::tickRoom(Kind kind) const
{
    // At the start only the held bound applies; the maximum leaves the min in room to heldRoom.
    if (starting) return std::numeric_limits<std::size_t>::max();
    const std::size_t perTick = bound(kind).perTick;
    // With perTick 10 and 4 made this tick, room is 6; once 10 or more are made, room is 0 rather
    // than wrapping below zero.
    const std::size_t made = madeTick[kind] == now() ? madeInTick[kind] : 0;
    return made < perTick ? perTick - made : 0;
}

std::size_t LevelAdmission::room(Kind kind, std::size_t held) const
{
    return std::min(heldRoom(kind, held), tickRoom(kind));
}

bool LevelAdmission::take(Kind kind, std::size_t held)
{
    if (room(kind, held) == 0) {
        refuse(kind);
        return false;
    }
    made(kind, 1);
    return true;
}

void LevelAdmission::made(Kind kind, std::size_t count)
{
    // The first count in a new tick restarts from zero.
    if (madeTick[kind] != now()) {
        madeTick[kind] = now();
        madeInTick[kind] = 0;
    }
    madeInTick[kind] += count;
}

void LevelAdmission::refuse(Kind kind)
{
    // A second refusal in the same tick stays silent.
    if (refusedTick[kind] == now()) return;
    refusedTick[kind] = now();
    const Bound most = bound(kind);
    logger.warning(levelName + ": zu viele " + kindNames[kind] +
                       " (h\xF6"
                       "chstens " +
                       std::to_string(most.held) + " im Level, " + std::to_string(most.perTick) +
                       " je Tick), in diesem Tick entstehen keine weiteren",
                   __FILE_NAME__, __LINE__);
}

bool LevelAdmission::firstCut(Cut cut)
{
    if (cutTick[cut] == now()) return false;
    cutTick[cut] = now();
    return true;
}
