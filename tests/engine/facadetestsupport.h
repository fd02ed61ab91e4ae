#pragma once

#include "engine/backgroundtasksthread.h"
#include "engine/manager.h"
#include "trywait.h"

#include <QSignalSpy>

// The facade of a fresh run, once it has started and the cleaner's first run (what earlier runs
// left, such as messages removed for good) is over; null when that did not come in time.
inline Manager* startedManager(int msec = kTryWaitMs)
{
    Manager* manager = Manager::instance();
    QSignalSpy started(manager, &Manager::started);
    if (!started.wait(msec)) {
        return nullptr;
    }
    for (QThread* thread : manager->backgroundThreads()) {
        auto* tasks = qobject_cast<BackgroundTasksThread*>(thread);
        if (tasks && !tasks->isEarlierRunsCleaned()) {
            QSignalSpy cleaned(tasks, &BackgroundTasksThread::earlierRunsCleaned);
            if (!tasks->isEarlierRunsCleaned() && !cleaned.wait(msec)) {
                return nullptr;
            }
        }
    }
    return manager;
}
