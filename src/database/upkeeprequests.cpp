/*
 * Keeps one listener slot per kind of work, guarded by a mutex. ask() sets the slot's flag and
 * wakes the listener, and take() reads and clears it, so requests made in between merge into one.
 */
#include "database/upkeeprequests.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
struct Listener
{
    const void* owner = nullptr;
    std::function<void()> wake;
    bool asked = false;
};

QMutex s_mutex;
Listener s_listeners[2];
} // namespace

void UpkeepRequests::listen(Work work, const void* listener, const std::function<void()>& wake)
{
    QMutexLocker locker(&s_mutex);
    Listener& l = s_listeners[work];
    l.owner = listener;
    l.wake = wake;
    // A listener that replaces another inherits a request not taken yet and is woken for it at
    // once.
    if (l.asked) {
        l.wake();
    }
}

void UpkeepRequests::stopListening(Work work, const void* listener)
{
    QMutexLocker locker(&s_mutex);
    Listener& l = s_listeners[work];
    // The owner check keeps a late stop by a replaced listener from removing its successor.
    if (l.owner == listener) {
        l = Listener();
    }
}

bool UpkeepRequests::ask(Work work)
{
    QMutexLocker locker(&s_mutex);
    Listener& l = s_listeners[work];
    if (!l.wake) {
        return false;
    }
    // Under the lock: the listener cannot go meanwhile. Waking costs microseconds.
    if (!l.asked) {
        l.asked = true;
        l.wake();
    }
    return true;
}

bool UpkeepRequests::take(Work work)
{
    QMutexLocker locker(&s_mutex);
    Listener& l = s_listeners[work];
    const bool asked = l.asked;
    l.asked = false;
    return asked;
}
