#pragma once

#include "engine/manager.h"

#include <QSignalSpy>

// The facade of a fresh run, once it has started; null when it did not start in time.
inline Manager* startedManager(int msec = 20000)
{
    Manager* manager = Manager::instance();
    QSignalSpy started(manager, &Manager::started);
    return started.wait(msec) ? manager : nullptr;
}
