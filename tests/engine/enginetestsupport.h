#pragma once

#include "workertestsupport.h"

#include "share/bus/eventbase.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QStringList>
#include <QThread>

#include <atomic>

class DbManager;

namespace EngineTest {

// Workers run in tests through ::WorkerThread (workertestsupport.h).
using ::WorkerThread;

// Publishes an event from the calling thread.
void publish(const EventBase& event);

// An account with incoming POP3 settings for 127.0.0.1:port (plain, user "joe", password "pw").
int addPop3Account(DbManager& db, const QString& email, quint16 port, int type = 2, bool active = true);

// Removes the accounts' data folders (received files) left by an earlier test.
void removeAccountFolders();

} // namespace EngineTest
