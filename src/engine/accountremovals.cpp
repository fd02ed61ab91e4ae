#include "engine/accountremovals.h"

#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <set>

namespace {
struct Mark
{
    int count = 0;
    // The last change asked when the account was first marked.
    quint64 changesBefore = 0;
};

struct State
{
    QMutex mutex;
    // A fetch ended or a change was written.
    QWaitCondition progressed;
    QHash<int, Mark> removing;
    QHash<int, int> fetches;
    quint64 lastChange = 0;
    std::set<quint64> changes; // asked, not written yet
    int waitingForChanges = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// Under the state's lock.
void markLocked(State& all, int profileId)
{
    Mark& mark = all.removing[profileId];
    if (mark.count++ == 0) {
        mark.changesBefore = all.lastChange;
    }
}
} // namespace

void AccountRemovals::mark(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    markLocked(all, profileId);
}

void AccountRemovals::begin(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    markLocked(all, profileId);
    const quint64 before = all.removing.value(profileId).changesBefore;
    const auto changeBefore = [&all, before] { return !all.changes.empty() && *all.changes.begin() <= before; };
    bool counted = false;
    while (all.fetches.contains(profileId) || changeBefore()) {
        if (!counted && changeBefore()) {
            counted = true;
            ++all.waitingForChanges;
        }
        all.progressed.wait(&all.mutex);
    }
    if (counted) {
        --all.waitingForChanges;
    }
}

void AccountRemovals::end(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    const auto it = all.removing.find(profileId);
    if (it != all.removing.end() && --it.value().count <= 0) {
        all.removing.erase(it);
    }
}

bool AccountRemovals::isRemoving(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    return all.removing.contains(profileId);
}

bool AccountRemovals::fetchStarted(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    if (all.removing.contains(profileId)) {
        return false;
    }
    ++all.fetches[profileId];
    return true;
}

void AccountRemovals::fetchEnded(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    const auto it = all.fetches.find(profileId);
    if (it == all.fetches.end()) {
        return;
    }
    if (--it.value() <= 0) {
        all.fetches.erase(it);
        all.progressed.wakeAll();
    }
}

quint64 AccountRemovals::changeAsked()
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    all.changes.insert(++all.lastChange);
    return all.lastChange;
}

void AccountRemovals::changeWritten(quint64 ticket)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    all.changes.erase(ticket);
    all.progressed.wakeAll();
}

int AccountRemovals::waitingForChanges()
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    return all.waitingForChanges;
}
