#pragma once

#include <array>
#include <cstddef>
#include <string>

class Logger;
struct LevelLimits;

// The one door through which everything a level makes while it runs comes:
// moving objects (debris, shots, spawns), fixed ones (craters, scorches),
// particle emitters, floating texts, phone messages and script counters.
// Each kind has a bound of how many the level may hold, set by what one costs
// to hold and to tick, and of how many one tick may make, since a tick that
// makes hundreds of bodies on one spot pays for their first contacts at once.
//
// The level's start (its file and its script's first run) is no tick: only
// the bounds held apply there. What a tick may not make waits, where the
// caller can keep it (debris, texts, messages), and is made in the next
// ticks; what waits counts as held. Only a bound held refuses, with one
// WARNING a tick for each kind, the same words for all.
class LevelAdmission
{
public:
    enum Kind
    {
        Objects,      // moved, collided or thinking every tick
        FixedObjects, // scenery: neither moved nor thinking (fixed walls, craters)
        Emitters,
        Texts,
        Messages,
        Counters,
        kindCount
    };
    // What a tick cuts rather than refuses, each with its one WARNING a tick.
    enum Cut
    {
        Collisions,
        LongTexts,
        TextCharacters,
        cutCount
    };

    LevelAdmission(const LevelLimits& limits, Logger& logger, const std::string& levelName);

    // The start ends with the first tick's own work; a tick ends with its step.
    void setStarting(bool on) { starting = on; }
    bool isStarting() const { return starting; }
    void endTick() { ++tick; }

    // How many more of a kind the level may hold, `held` of it now (those
    // that wait included), and how many this tick may still make.
    std::size_t heldRoom(Kind kind, std::size_t held) const;
    std::size_t tickRoom(Kind kind) const;
    std::size_t room(Kind kind, std::size_t held) const;

    // One more of a kind made now: false when it finds no room, and the
    // first refusal of the kind in a tick says so.
    bool take(Kind kind, std::size_t held);
    // Counts `count` made now that the caller has found room for.
    void made(Kind kind, std::size_t count);
    // The WARNING of a refusal (once a tick for the kind).
    void refuse(Kind kind);
    // True the first time a cut of this sort is asked for in a tick.
    bool firstCut(Cut cut);

private:
    struct Bound
    {
        std::size_t held, perTick;
    };
    Bound bound(Kind kind) const;
    // The tick's number; the start has its own, 0.
    unsigned long long now() const { return starting ? 0 : tick; }

    const LevelLimits& limits;
    Logger& logger;
    std::string levelName;
    bool starting = false;
    unsigned long long tick = 1;
    std::array<std::size_t, kindCount> madeInTick{};
    // The tick each count or WARNING belongs to; none at first.
    std::array<unsigned long long, kindCount> madeTick, refusedTick;
    std::array<unsigned long long, cutCount> cutTick;
};
