/*
 * Hands out one turn at a time, in ticket order. enter() takes the turn at once when it is free
 * and nobody waits; otherwise it may queue a ticket and sleep until that ticket is first and the
 * turn is free. A successful enter() needs one leave(), which wakes the waiters to look again.
 */
#include "database/writequeue.h"

#include "database/writegate.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <list>

namespace {
QMutex s_mutex;
QWaitCondition s_changed;
// The waiting connections, first come first; and whether one has the turn.
std::list<quint64> s_waiting;
quint64 s_lastTicket = 0;
bool s_taken = false;
// How often a waiter looks whether a folder-wide change runs (its time is not counted).
const int kLookMs = 100;
std::atomic<void (*)(WriteQueue::Moment)> s_watcher { nullptr };

// Runs with s_mutex held, which is not recursive, so a watcher that calls taken() or waiting()
// would deadlock.
void watch(WriteQueue::Moment moment)
{
    if (auto* watcher = s_watcher.load(std::memory_order_relaxed)) {
        watcher(moment);
    }
}

void turnTaken()
{
    s_taken = true;
    watch(WriteQueue::Moment::Taken);
}
} // namespace

bool WriteQueue::enter(bool wait, int timeoutMs)
{
    QMutexLocker locker(&s_mutex);
    watch(Moment::Asked);
    if (!s_taken && s_waiting.empty()) {
        turnTaken();
        return true;
    }
    if (!wait) {
        return false;
    }
    const quint64 ticket = ++s_lastTicket;
    s_waiting.push_back(ticket);
    int waited = 0;
    while (s_taken || s_waiting.front() != ticket) {
        QElapsedTimer timer;
        timer.start();
        s_changed.wait(&s_mutex, kLookMs);
        // The gate is looked at after each wait of about 100 ms at most, and that slice counts
        // only if no other thread's change runs then.
        if (!WriteGate::closedElsewhere()) {
            waited += static_cast<int>(timer.elapsed());
        }
        // A waiter whose turn came during its last slice takes it, even past the time limit.
        if (waited >= timeoutMs && (s_taken || s_waiting.front() != ticket)) {
            s_waiting.remove(ticket);
            s_changed.wakeAll();
            return false;
        }
    }
    s_waiting.pop_front();
    turnTaken();
    return true;
}

void WriteQueue::leave()
{
    QMutexLocker locker(&s_mutex);
    watch(Moment::Left);
    s_taken = false;
    s_changed.wakeAll();
}

int WriteQueue::waiting()
{
    QMutexLocker locker(&s_mutex);
    return static_cast<int>(s_waiting.size());
}

bool WriteQueue::taken()
{
    QMutexLocker locker(&s_mutex);
    return s_taken;
}

void WriteQueue::setWatcher(void (*watcher)(Moment moment))
{
    s_watcher = watcher;
}
