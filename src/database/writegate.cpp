/*
 * Counts the running folder-wide changes in total and per thread, and makes a thread wait while
 * other threads' changes run.
 */
#include "database/writegate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {
QMutex s_mutex;
QWaitCondition s_opened;
int s_closed = 0;
// The changes that the calling thread runs.
thread_local int t_closedHere = 0;
} // namespace

WriteGate::Closed::Closed()
{
    QMutexLocker locker(&s_mutex);
    ++s_closed;
    // With one change running, its own thread compares 1 > 1 and passes, while another compares 1
    // > 0 and waits.
    ++t_closedHere;
}

WriteGate::Closed::~Closed()
{
    QMutexLocker locker(&s_mutex);
    --t_closedHere;
    if (--s_closed == 0) {
        s_opened.wakeAll();
    }
}

void WriteGate::pass()
{
    QMutexLocker locker(&s_mutex);
    // A change's own writes pass.
    while (s_closed > t_closedHere) {
        s_opened.wait(&s_mutex);
    }
}

bool WriteGate::closedElsewhere()
{
    QMutexLocker locker(&s_mutex);
    return s_closed > t_closedHere;
}
