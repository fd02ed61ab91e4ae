#pragma once

#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/progressevent.h"

#include <QAtomicPointer>
#include <QSqlDatabase>
#include <QStringList>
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
    bool startAndWait(int msec = 10000)
    {
        start();
        return QTest::qWaitFor([this] { return m_worker.loadAcquire() != nullptr; }, msec);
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

// Published by a test after the events it waits for: the bus keeps the order of one
// publisher's events, so once it arrives every event published before it has arrived.
class FlushEvent : public EventBase
{
    Q_OBJECT

public:
    EventBase* clone() const override { return new FlushEvent(); }
};

// Stands where the engine facade subscribes: records the workers' result events as short
// texts in arrival order and frees each Progress it is handed, as the facade does.
class BusRecorder : public QObject
{
    Q_OBJECT

public:
    BusRecorder()
    {
        EventBus* bus = EventBus::instance();
        bus->subscribe<ProgressEvent>(this, SLOT(onProgress(EventPtr)));
        bus->subscribe<AuthErrorEvent>(this, SLOT(onAuthError(EventPtr)));
        bus->subscribe<ConnectionCheckedResultEvent>(this, SLOT(onConnectionChecked(EventPtr)));
        bus->subscribe<MessageDecryptedResultEvent>(this, SLOT(onDecrypted(EventPtr)));
        bus->subscribe<FlushEvent>(this, SLOT(onFlush(EventPtr)));
    }

    // "out <account> started|finished|error <email id>[ <error text>]" for a Progress step;
    // "authError <account>"; "checked <error> <direction>"; "decrypted <account> <email id>".
    QStringList events;

    // Waits until every event published so far (from any thread that has returned) has arrived.
    bool flush(int msec = 10000)
    {
        const int wanted = ++m_flushesSent;
        EventBus::instance()->publish(FlushEvent());
        return QTest::qWaitFor([this, wanted] { return m_flushesSeen >= wanted; }, msec);
    }

    bool waitFor(const QString& event, int msec = 15000)
    {
        return QTest::qWaitFor([this, &event] { return events.contains(event); }, msec);
    }

    QStringList take()
    {
        const QStringList taken = events;
        events.clear();
        return taken;
    }

public slots:
    void onProgress(EventPtr event)
    {
        const QSharedPointer<ProgressEvent> step = event.objectCast<ProgressEvent>();
        Progress* progress = step ? step->progress() : nullptr;
        if (!progress) {
            events << QStringLiteral("progress without a record");
            return;
        }
        static const char* const kStates[] = { "started", "finished", "error", "percent" };
        QString text = QStringLiteral("%1 %2 %3 %4")
                           .arg(QLatin1String(progress->direction() == Progress::Outgoing ? "out" : "in"))
                           .arg(progress->profileId())
                           .arg(QLatin1String(kStates[qBound(0, int(progress->state()), 3)]))
                           .arg(progress->emailId());
        if (!progress->errorString().isEmpty()) {
            text += QLatin1Char(' ') + progress->errorString();
        }
        events << text;
        delete progress;
    }
    void onAuthError(EventPtr event)
    {
        if (auto error = event.objectCast<AuthErrorEvent>()) {
            events << QStringLiteral("authError %1").arg(error->profileId());
        }
    }
    void onConnectionChecked(EventPtr event)
    {
        if (auto result = event.objectCast<ConnectionCheckedResultEvent>()) {
            events << QStringLiteral("checked %1 %2").arg(int(result->error())).arg(int(result->direction()));
        }
    }
    void onDecrypted(EventPtr event)
    {
        if (auto result = event.objectCast<MessageDecryptedResultEvent>()) {
            events << QStringLiteral("decrypted %1 %2").arg(result->profileId()).arg(result->emailId());
        }
    }
    void onFlush(EventPtr) { ++m_flushesSeen; }

private:
    int m_flushesSent = 0;
    int m_flushesSeen = 0;
};
