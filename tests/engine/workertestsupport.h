#pragma once

#include "trywait.h"

#include <QAtomicPointer>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>

#include <openssl/crypto.h>

#include <functional>

// Runs one worker as the engine's background threads do: created, started and, after the
// event loop, deleted inside the thread, so its database connection and jobs belong there.
template<typename Worker> class WorkerThread : public QThread
{
public:
    // `setUp` runs in the thread on the new worker before its start().
    explicit WorkerThread(std::function<void(Worker*)> setUp = {})
        : m_setUp(std::move(setUp))
    { }
    ~WorkerThread() override { stopAndWait(); }

    // Starts the thread and waits until the worker has subscribed to its events.
    bool startAndWait(int msec = kTryWaitMs)
    {
        start();
        return TryWait::until([this] { return m_worker.loadAcquire() != nullptr; }, msec);
    }

    void stopAndWait()
    {
        quit();
        wait();
    }

    Worker* worker() const { return m_worker.loadAcquire(); }
    // The database connections the worker opened when it was made.
    QStringList connections() const { return m_connections; }
    // Each of them could be used from the worker's thread (Qt refuses a connection to other threads).
    bool connectionsUsableInThread() const { return m_usable; }

    // Runs `call` in the worker's thread, between two of its events, and waits for it.
    void inWorker(const std::function<void(Worker*)>& call)
    {
        Worker* target = worker();
        QMetaObject::invokeMethod(
            target, [target, &call] { call(target); }, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        const QStringList before = QSqlDatabase::connectionNames();
        auto* worker = new Worker();
        for (const QString& name : QSqlDatabase::connectionNames()) {
            if (!before.contains(name)) {
                m_connections << name;
            }
        }
        m_usable = !m_connections.isEmpty();
        for (const QString& name : qAsConst(m_connections)) {
            m_usable = m_usable && QSqlDatabase::database(name, false).isValid();
        }
        if (m_setUp) {
            m_setUp(worker);
        }
        worker->start();
        m_worker.storeRelease(worker);
        exec();
        m_worker.storeRelease(nullptr);
        delete worker;
        // As the engine's own threads do: the thread's OpenSSL state goes before wait() returns,
        // not in exit handlers that may still run when the test process ends.
        OPENSSL_thread_stop();
    }

private:
    std::function<void(Worker*)> m_setUp;
    QAtomicPointer<Worker> m_worker;
    QStringList m_connections;
    bool m_usable = false;
};
