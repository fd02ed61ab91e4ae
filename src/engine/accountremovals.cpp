/*
 * Keeps one process-wide record, under one mutex, of removals, running work and changes not yet
 * written. A removal marks its account, which refuses new work and asks running work to stop, then
 * sleeps in begin() until that work and the older changes are done. Workers and the change writer
 * report their ends here, and each report wakes the sleepers to look again. Each mark() and each
 * begin() needs an end() of its own.
 */
#include "engine/accountremovals.h"

#include <QHash>
#include <QMultiHash>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <set>

namespace {
struct Mark
{
    int count = 0;
    // The last change asked when the account was first marked.
    quint64 changesBefore = 0;
};

struct Work
{
    const void* worker = nullptr;
    std::function<void()> stop;
};

struct State
{
    QMutex mutex;
    // Work ended or a change was written.
    QWaitCondition progressed;
    QHash<int, Mark> removing;
    QMultiHash<int, Work> work;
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
    // operator[] creates a missing entry with count 0, so only the first mark gets past the next
    // test. A second one raises the count from 1 to 2 and neither moves changesBefore nor calls
    // the stop functions again.
    Mark& mark = all.removing[profileId];
    if (mark.count++ > 0) {
        return;
    }
    // With tickets 1 to 5 handed out, 5 is kept here; a change asked later gets 6 and does not
    // hold up this removal.
    mark.changesBefore = all.lastChange;
    for (auto it = all.work.constFind(profileId); it != all.work.cend() && it.key() == profileId; ++it) {
        if (it->stop) {
            it->stop();
        }
    }
}

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}
} // namespace

void AccountRemovals::mark(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    markLocked(all, profileId);
}

bool AccountRemovals::begin(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    markLocked(all, profileId);
    const quint64 before = all.removing.value(profileId).changesBefore;
    // The set is sorted, so its first ticket is the oldest unwritten one; if that lies above the
    // limit, so do the rest.
    const auto changeBefore = [&all, before] { return !all.changes.empty() && *all.changes.begin() <= before; };
    bool counted = false;
    // Tested again after each wake-up, since progressed is shared by all accounts and may report
    // another one's progress.
    while ((all.work.contains(profileId) || changeBefore()) && !interrupted()) {
        // Counted once however often the loop wakes, and given back once after it.
        if (!counted && changeBefore()) {
            counted = true;
            ++all.waitingForChanges;
        }
        all.progressed.wait(&all.mutex);
    }
    if (counted) {
        --all.waitingForChanges;
    }
    // The mark stays on false too, so the caller still owes end().
    return !interrupted();
}

void AccountRemovals::end(int profileId)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    const auto it = all.removing.find(profileId);
    // With two marks the first end() leaves a count of 1 and the account stays marked; without a
    // mark nothing happens.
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

void AccountRemovals::wakeWaiters()
{
    State& all = state();
    // A waiter holds this lock from its interruption test until it sleeps, so the wake-up cannot
    // fall between the two and be lost.
    QMutexLocker locker(&all.mutex);
    all.progressed.wakeAll();
}

bool AccountRemovals::workStarted(int profileId, const void* worker, const std::function<void()>& stop)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    // Test and insert share one lock: work is either refused or already listed when a mark looks
    // for work to stop.
    if (all.removing.contains(profileId)) {
        return false;
    }
    all.work.insert(profileId, Work { worker, stop });
    return true;
}

void AccountRemovals::workEnded(int profileId, const void* worker)
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    for (auto it = all.work.find(profileId); it != all.work.end() && it.key() == profileId; ++it) {
        if (it->worker == worker) {
            // One entry goes per call, so a worker that started twice on an account must end
            // twice.
            all.work.erase(it);
            all.progressed.wakeAll();
            return;
        }
    }
}

quint64 AccountRemovals::changeAsked()
{
    State& all = state();
    QMutexLocker locker(&all.mutex);
    // Numbers start at 1, so a changesBefore of 0 waits for no change.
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
