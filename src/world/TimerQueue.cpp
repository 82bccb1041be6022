#include "TimerQueue.h"

#include <algorithm>
#include <iterator>

namespace {

bool addedEarlier(const TimerQueue::Entry* a, const TimerQueue::Entry* b)
{
    return a->order < b->order;
}

bool dueEarlier(const TimerQueue::Entry* a, const TimerQueue::Entry* b)
{
    if (a->interval != b->interval) return a->interval < b->interval;
    return a->order < b->order;
}

} // namespace

TimerQueue::Cohort& TimerQueue::newCohort()
{
    cohorts.emplace_back();
    Cohort& cohort = cohorts.back();
    cohort.self = std::prev(cohorts.end());
    return cohort;
}

TimerQueue::Entry& TimerQueue::add(float interval)
{
    if (!joining) joining = &newCohort();
    entries.emplace_back();
    Entry& entry = entries.back();
    entry.self = std::prev(entries.end());
    entry.interval = interval;
    entry.order = nextOrder++;
    try {
        join(entry, *joining);
    } catch (...) {
        entries.pop_back();
        throw;
    }
    // Added during a pass, it counts that pass and comes after every timer
    // due in it.
    if (passing && entry.interval <= joining->elapsed) due.push_back(&entry);
    return entry;
}

void TimerQueue::join(Entry& entry, Cohort& cohort)
{
    cohort.members.push_back(&entry);
    ++entry.places;
    entry.cohort = &cohort;
}

void TimerQueue::end(Entry& entry)
{
    entry.live = false;
    entry.interval = -1;
    ++entry.cohort->left;
    ended.push_back(&entry);
}

void TimerQueue::restart(Entry& entry)
{
    if (!restarting) restarting = &newCohort();
    Cohort& from = *entry.cohort;
    join(entry, *restarting);
    ++from.left;
}

void TimerQueue::beginPass(float dt)
{
    // What ended since the last pass goes now; the entries themselves go
    // with the places their cohorts keep of them.
    for (Entry* entry : ended)
        entry->function = luabind::object();
    ended.clear();
    due.clear();
    passing = true;
    if (!joining) joining = &newCohort();

    for (auto it = cohorts.begin(); it != cohorts.end();) {
        Cohort& cohort = *it++;
        if (cohort.left > 0 && cohort.left * 2 >= cohort.members.size()) compact(cohort);
        if (cohort.members.empty() && &cohort != joining) {
            cohorts.erase(cohort.self);
            continue;
        }
        cohort.elapsed += dt;
        if (cohort.sorted < cohort.members.size()) {
            const auto added = cohort.members.begin() + static_cast<std::ptrdiff_t>(cohort.sorted);
            std::sort(added, cohort.members.end(), dueEarlier);
            std::inplace_merge(cohort.members.begin() + static_cast<std::ptrdiff_t>(cohort.start), added,
                               cohort.members.end(), dueEarlier);
            cohort.sorted = cohort.members.size();
        }
        // The due timers are the first of the cohort; one that left it keeps
        // its place until the cohort is compacted.
        for (std::size_t i = cohort.start; i < cohort.members.size(); ++i) {
            Entry* entry = cohort.members[i];
            if (entry->cohort != &cohort || !entry->live) {
                if (i == cohort.start) ++cohort.start;
                continue;
            }
            if (!(entry->interval <= cohort.elapsed)) break;
            due.push_back(entry);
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
    std::size_t kept = 0;
    std::size_t keptSorted = 0;
    for (std::size_t i = 0; i < cohort.members.size(); ++i) {
        Entry* entry = cohort.members[i];
        if (entry->cohort == &cohort && entry->live) {
            cohort.members[kept++] = entry;
            if (i < cohort.sorted) ++keptSorted;
            continue;
        }
        if (--entry->places == 0) entries.erase(entry->self);
    }
    cohort.members.resize(kept);
    cohort.sorted = keptSorted;
    cohort.start = 0;
    cohort.left = 0;
}

void TimerQueue::clear()
{
    due.clear();
    ended.clear();
    cohorts.clear();
    joining = restarting = nullptr;
    passing = false;
    entries.clear();
}
