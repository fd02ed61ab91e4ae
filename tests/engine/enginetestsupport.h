#pragma once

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

// Runs one worker as its background thread does: the worker (and with it its database
// connection) is created inside the thread, started, served by the thread's event loop,
// and deleted inside the thread once the loop has ended.
template<typename Worker> class WorkerThread : public QThread
{
public:
    ~WorkerThread() override { finish(); }

    // Returns once the worker exists and has been started.
    void begin()
    {
        start();
        m_ready.acquire();
    }
    void finish()
    {
        quit();
        wait();
    }

    // For queued calls only: the worker lives in this thread.
    Worker* worker() const { return m_worker.load(); }
    // The database connections the worker opened when it was made.
    QStringList connections() const { return m_connections; }
    // Each of them could be used from the worker's thread (Qt refuses a connection to other threads).
    bool connectionsUsableInThread() const { return m_usable; }

protected:
    void run() override
    {
        const QStringList before = QSqlDatabase::connectionNames();
        auto* worker = new Worker(nullptr);
        for (const QString& name : QSqlDatabase::connectionNames()) {
            if (!before.contains(name)) {
                m_connections << name;
            }
        }
        m_usable = !m_connections.isEmpty();
        for (const QString& name : qAsConst(m_connections)) {
            m_usable = m_usable && QSqlDatabase::database(name, false).isValid();
        }
        m_worker.store(worker);
        worker->start();
        m_ready.release();
        exec();
        m_worker.store(nullptr);
        delete worker;
    }

private:
    QSemaphore m_ready;
    std::atomic<Worker*> m_worker { nullptr };
    QStringList m_connections;
    bool m_usable = false;
};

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
