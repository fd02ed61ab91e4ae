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
class SubscriptionManager;

namespace EngineTest {

// Workers run in tests through ::WorkerThread (workertestsupport.h).
using ::WorkerThread;

// Records the engine's reports on the bus as text, in arrival order, and frees the
// Progress of every ProgressEvent, as the engine facade does:
//   "progress in|out started|finished|error|percent <profile> <email>[ <error text>]",
//   "auth <profile>", "decrypted <profile> <email>".
class EventRecorder : public QObject
{
    Q_OBJECT

public:
    EventRecorder();
    ~EventRecorder() override;

    QStringList events() const { return m_events; }
    void clear() { m_events.clear(); }
    // Waits until `event` has been recorded `count` times.
    bool waitFor(const QString& event, int count = 1, int timeoutMs = 15000);
    // The Progress objects freed here.
    int progressFreed() const { return m_progressFreed; }

public slots:
    void onProgress(EventPtr event);
    void onAuthError(EventPtr event);
    void onDecryptedResult(EventPtr event);

private:
    QStringList m_events;
    QList<SubscriptionManager*> m_subscriptions;
    int m_progressFreed = 0;
};

// Publishes an event from the calling thread.
void publish(const EventBase& event);

// An account with incoming POP3 settings for 127.0.0.1:port (plain, user "joe", password "pw").
int addPop3Account(DbManager& db, const QString& email, quint16 port, int type = 2, bool active = true);

// Removes the accounts' data folders (received files) left by an earlier test.
void removeAccountFolders();

} // namespace EngineTest
