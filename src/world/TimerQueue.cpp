#include "TimerQueue.h"

#include <algorithm>
#include <iterator>

namespace {

bool addedEarlier(const TimerQueue::Entry* a, const TimerQueue::Entry* b)
{
    return a->order < b->order;
}

// The heap's order: its top is the timer due first.
bool dueLater(const TimerQueue::Entry* a, const TimerQueue::Entry* b)
{
    if (a->interval != b->interval) return a->interval > b->interval;
    return a->order > b->order;
}

} // namespace

namespace {

// Spare cohorts kept at most: a pass needs two, the one that timers join
// and the one of those that start anew.
constexpr std::size_t sparesKept = 4;

} // namespace

TimerQueue::Cohort& TimerQueue::newCohort()
{
    if (spareCohorts.empty()) {
        cohorts.emplace_back();
    } else {
        cohorts.splice(cohorts.end(), spareCohorts, spareCohorts.begin());
        Cohort& spare = cohorts.back();
        spare.elapsed = 0;
        spare.heap.clear();
        spare.ended = 0;
    }
    Cohort& cohort = cohorts.back();
    cohort.self = std::prev(cohorts.end());
    return cohort;
}

void TimerQueue::retire(Cohort& cohort)
{
    if (spareCohorts.size() < sparesKept)
        spareCohorts.splice(spareCohorts.end(), cohorts, cohort.self);
    else
        cohorts.erase(cohort.self);
}

TimerQueue::Entry& TimerQueue::add(float interval)
{
    if (!joining) joining = &newCohort();
    entries.emplace_back();
    Entry& entry = entries.back();
    entry.self = std::prev(entries.end());
    entry.interval = interval;
    entry.order = nextOrder++;
    entry.cohort = joining;
    // Added during a pass, it counts that pass and comes after every timer
    // due in it.
    try {
        if (passing && entry.interval <= joining->elapsed)
            due.push_back(&entry);
        else
            queue(entry);
    } catch (...) {
        entries.pop_back();
        throw;
    }
    return entry;
}

void TimerQueue::queue(Entry& entry)
{
    std::vector<Entry*>& heap = entry.cohort->heap;
    heap.push_back(&entry);
    std::push_heap(heap.begin(), heap.end(), dueLater);
    entry.queued = true;
}

void TimerQueue::dequeue(Entry& entry)
{
    entry.queued = false;
    if (!entry.live && !entry.function.is_valid()) entries.erase(entry.self);
}

void TimerQueue::end(Entry& entry)
{
    // The interval stays: it is the entry's place in its cohort's heap.
    entry.live = false;
    if (entry.queued) ++entry.cohort->ended;
    ended.push_back(&entry);
}

void TimerQueue::restart(Entry& entry)
{
    if (!restarting) restarting = &newCohort();
    entry.cohort = restarting;
    queue(entry);
}

void TimerQueue::beginPass(float dt)
{
    // What ended since the last pass goes now; an entry still in a heap
    // goes when its cohort lets it go.
    for (Entry* entry : ended) {
        entry->function = luabind::object();
        if (!entry->queued) entries.erase(entry->self);
    }
    ended.clear();
    due.clear();
    passing = true;
    if (!joining) joining = &newCohort();

    for (auto it = cohorts.begin(); it != cohorts.end();) {
        Cohort& cohort = *it++;
        if (cohort.ended > 0 && cohort.ended * 2 >= cohort.heap.size()) compact(cohort);
        if (cohort.heap.empty() && &cohort != joining) {
            retire(cohort);
            continue;
        }
        cohort.elapsed += dt;
        std::vector<Entry*>& heap = cohort.heap;
        while (!heap.empty()) {
            Entry* entry = heap.front();
            if (entry->live && !(entry->interval <= cohort.elapsed)) break;
            std::pop_heap(heap.begin(), heap.end(), dueLater);
            heap.pop_back();
            if (entry->live)
                due.push_back(entry);
            else
                --cohort.ended;
            dequeue(*entry);
        }
    }
    std::sort(due.begin(), due.end(), addedEarlier);
}

void TimerQueue::endPass()
{
    passing = false;
    due.clear();
    // Timers added from now on wait with those that started anew in this
    // pass: both count from the next.
    joining = restarting;
    restarting = nullptr;
}

void TimerQueue::compact(Cohort& cohort)
{
    std::vector<Entry*>& heap = cohort.heap;
    std::size_t kept = 0;
    for (Entry* entry : heap) {
        if (entry->live)
            heap[kept++] = entry;
        else
            dequeue(*entry);
    }
    heap.resize(kept);
    std::make_heap(heap.begin(), heap.end(), dueLater);
    cohort.ended = 0;
}

void TimerQueue::clear()
{
    due.clear();
    ended.clear();
    cohorts.clear();
    spareCohorts.clear();
    joining = restarting = nullptr;
    passing = false;
    entries.clear();
}
