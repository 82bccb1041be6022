#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <luabind/object.hpp>

// A level's script timers. Each waits for its interval: every pass adds the
// tick's length to its elapsed time, and once that reaches the interval the
// timer fires, in the order in which the timers were added (those added
// during a pass included). A timer fires again after a whole interval when
// its function asks for it, otherwise it ends, and the entry goes at the
// next pass.
//
// A level may hold millions of timers that wait a long time; a pass must
// not visit them all. Timers whose elapsed time started in the same pass
// have the same elapsed time for ever, so they share it, as a cohort: a pass
// adds the tick's length once per cohort, and the cohort keeps its timers in
// a heap by interval, so that the due ones are taken from its top. The
// elapsed times are those of one addition a pass per timer, to the bit.
class TimerQueue
{
public:
    struct Cohort;

    struct Entry
    {
        luabind::object function; // anchored on the level state's main thread
        float interval;           // as given: a negative one never fires
        std::uint64_t order;      // the order in which the timers were added
        bool live = true;         // false once ended or removed
        Cohort* cohort = nullptr; // the cohort whose elapsed time it counts on
        bool queued = false;      // in its cohort's heap
        std::list<Entry>::iterator self;
    };

    enum class Outcome
    {
        Again,   // starts its interval anew
        Ended,   // its function asked for no more, or failed
        Deferred // did not run (the tick's script budget is spent): due again
    };

    TimerQueue() = default;
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // A new timer, elapsed 0; when added during a pass it counts that pass.
    // The returned entry's function is empty: the caller sets it, so that a
    // reference that cannot be made leaves an entry that ends unfired.
    Entry& add(float interval);

    // Ends every live timer whose function `same` accepts and counts those
    // ended, also the ones ended before whose entries have not gone yet.
    template <class Same> int remove(Same same)
    {
        int count = 0;
        for (Entry& entry : entries) {
            if (!entry.function.is_valid() || !same(entry.function)) continue;
            if (entry.live) end(entry);
            ++count;
        }
        return count;
    }

    // One pass: `fire(entry)` runs each due timer in order and tells what
    // became of it.
    template <class Fire> void advance(float dt, Fire fire)
    {
        struct PassEnd
        {
            TimerQueue& queue;
            ~PassEnd() { queue.endPass(); }
        } passEnd{*this};
        beginPass(dt);
        for (std::size_t i = 0; i < due.size(); ++i) {
            Entry& entry = *due[i];
            if (!entry.live) continue;
            if (entry.interval < 0 || !entry.function.is_valid()) {
                end(entry);
                continue;
            }
            const Outcome outcome = fire(entry);
            // The function may have removed its own timer.
            if (!entry.live) continue;
            if (outcome == Outcome::Deferred)
                queue(entry);
            else if (outcome == Outcome::Again)
                restart(entry);
            else
                end(entry);
        }
    }

    std::size_t size() const { return entries.size(); }
    void clear();

private:
    Cohort& newCohort();
    // Lets go of a cohort without timers.
    void retire(Cohort& cohort);
    // Erases the timers ended since the last pass and gathers the due ones.
    void beginPass(float dt);
    void endPass();
    void end(Entry& entry);
    void restart(Entry& entry);
    // Takes the timer off its cohort's heap; one that ended and whose
    // reference went goes with it.
    void dequeue(Entry& entry);
    void queue(Entry& entry);
    // Drops the timers that ended from the cohort's heap.
    void compact(Cohort& cohort);

    std::list<Entry> entries;
    std::list<Cohort> cohorts;
    // Cohorts that have let all their timers go, kept with their heaps'
    // room for the next ones: timers of interval 0 start a cohort anew
    // every pass, and a level without timers still starts one.
    std::list<Cohort> spareCohorts;
    // The cohort that timers added now join, and the one of the timers that
    // start their interval anew in this pass (it counts from the next).
    Cohort* joining = nullptr;
    Cohort* restarting = nullptr;
    bool passing = false;
    std::uint64_t nextOrder = 0;
    // Ended since the last pass: their entries go at the next.
    std::vector<Entry*> ended;
    // The due timers of the pass, in order; timers added during the pass
    // that are due at once come last, as they were added last.
    std::vector<Entry*> due;
};

struct TimerQueue::Cohort
{
    float elapsed = 0;
    // A heap whose top is the timer due first (the shortest interval, then
    // the one added first); timers that ended stay until compacted.
    std::vector<Entry*> heap;
    std::size_t ended = 0;
    std::list<Cohort>::iterator self;
};
