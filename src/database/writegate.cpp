#include "database/writegate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {
QMutex s_mutex;
QWaitCondition s_opened;
int s_closed = 0;
} // namespace

WriteGate::Closed::Closed()
{
    QMutexLocker locker(&s_mutex);
    ++s_closed;
}

WriteGate::Closed::~Closed()
{
    QMutexLocker locker(&s_mutex);
    if (--s_closed == 0) {
        s_opened.wakeAll();
    }
}

void WriteGate::pass()
{
    QMutexLocker locker(&s_mutex);
    while (s_closed > 0) {
        s_opened.wait(&s_mutex);
    }
}
