#pragma once

#include "CollisionBounds.h"

// How much one level may hold, so that a hostile level file or script cannot
// make a tick take seconds or the memory run out. The defaults lie far above
// anything the game's levels use (a few hundred objects, a few hundred wall
// edges); a test or a tool may set its own in the game context.
struct LevelLimits
{
    // Edges (capsules) of one wall, and of all the walls of a level: a wall
    // past either is refused with one ERROR line.
    unsigned wallEdges = 10000;
    unsigned levelEdges = 100000;
    // Edges of the level's moving (dynamic) walls, part of levelEdges: each
    // is moved and paired every tick, fixed edges are not. Set where that
    // many edges of walls on one spot still tick within 50 ms (bench_crowd:
    // one wall of 10,000 edges ticks in 4 ms, two on one spot in 54 ms).
    unsigned movingEdges = 10000;
    // Objects with a body a level holds (live and zombies, and debris that
    // waits to be made): the level file's objects past it are refused, debris
    // past it is not made, nor are shots and spawns. Set where the worst crowd
    // still ticks in time: as many erasers as this on one spot, or a pile of
    // debris of this many, tick within 50 ms (bench_crowd) while a tick's
    // contacts stay in the thousands; the game's levels hold some twenty.
    unsigned objects = 750;
    // Objects with a body made in one tick: their first contacts all come in
    // the tick after. Debris past it waits for the next ticks; shots and
    // spawns past it are not made, with one WARNING line in that tick.
    unsigned objectsPerTick = 375;
    // Objects without a body (fixed walls, craters, scorches, triggers): never
    // moved or collided with each other, each costs its update and, when
    // seen, its drawing; a fixed wall's edges are bounded on their own. Far
    // above a level of a thousand walls and the craters of its fights.
    unsigned fixedObjects = 20000;
    // The collision work of a tick.
    CollisionBounds collision;

    // What a level shows: particle emitters (of its particle system), floating
    // texts and phone messages, each bounded held and made in one tick (see
    // LevelAdmission). Texts and messages past a tick's bound wait for the
    // next ticks; past the bound held they are left out, with one WARNING line
    // in that tick; a longer text is cut at its bound. Each costs every drawn
    // frame (texts, emitters) or is kept until shown (messages), whatever made
    // it. A wall's smoke is one effect of many emitters: only the emitters held
    // bound it, and it leaves a tick's worth of them (emittersPerTick) to the
    // effects that follow, so that the smoke of a wall of 80 by 80 (6,400
    // emitters) and the blasts beside it are all made.
    unsigned emitters = 10000;
    unsigned emittersPerTick = 1000;
    // Floating texts are drawn every frame, character by character: the
    // characters of all texts held are bounded (as many as 200 texts of 256),
    // one text as a message is.
    unsigned texts = 200;
    unsigned textsPerTick = 50;
    unsigned textLength = 4096;
    unsigned textCharacters = 51200;
    unsigned messages = 100;
    unsigned messagesPerTick = 10;
    unsigned messageLength = 4096;

    // Script counters (Level::createCounter) held, made in one tick and
    // drawn in one frame. Each is updated every tick and a shown one is
    // printed every frame; a run-out counter stays until killed, so a
    // script that makes counters and forgets them keeps them. Past the
    // first two bounds the counter is not made (the script gets nil; the
    // level's start is bounded by the counters held alone), past
    // the third the rest are not drawn, each with one WARNING line. Set far
    // above the game's levels (one counter shown, a handful made) and where
    // the worst stays cheap: counters that make two each as they run out
    // reach the bound with no tick above 1 ms, and the 1,000 run out then
    // cost a tick 0.02 ms (bench_timers); a shown counter costs a frame some
    // 12 microseconds, so 50 cost 0.6 ms.
    unsigned counters = 1000;
    unsigned countersPerTick = 100;
    unsigned countersShown = 50;
};
