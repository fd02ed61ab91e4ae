#include "engine/backgroundthread.h"
#include "engine/storewriter.h"
#include "share/bus/eventbus.h"
#include "share/tools/threadpriority.h"
#include "threadexitwatch.h"
#include "trywait.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// What the probe workers did, and on which thread, in order.
struct Journal
{
    QMutex mutex;
    QStringList lines;
    QList<QThread*> threads;
    QList<int> nices;

    void add(const QString& line)
    {
        QMutexLocker locker(&mutex);
        lines << line;
        threads << QThread::currentThread();
        nices << ThreadPriority::currentNice();
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        lines.clear();
        threads.clear();
        nices.clear();
    }
};
Journal g_journal;

} // namespace

class PingEvent : public EventBase
{
    Q_OBJECT

public:
    EventBase* clone() const override { return new PingEvent(); }
};

// A worker as the engine's are: subscribed in start(), unsubscribed by its destructor. A
// ping keeps it busy for a moment, so a quit can arrive while its handler runs.
class ProbeWorker : public QObject
{
    Q_OBJECT

public:
    static inline std::atomic<bool> s_inHandler { false };

    ~ProbeWorker() override
    {
        m_subscription->unsubscribe();
        g_journal.add(QStringLiteral("delete %1").arg(m_number));
    }
    void start()
    {
        m_subscription = EventBus::instance()->subscribe<PingEvent>(this, SLOT(onPing(EventPtr)));
        g_journal.add(QStringLiteral("start %1").arg(m_number));
    }

public slots:
    void onPing(EventPtr)
    {
        s_inHandler = true;
        QThread::msleep(100);
        g_journal.add(QStringLiteral("ping %1").arg(m_number));
    }

protected:
    explicit ProbeWorker(int number)
        : m_number(number)
    {
        g_journal.add(QStringLiteral("create %1").arg(number));
    }

private:
    int m_number;
    SubscriptionManager* m_subscription = nullptr;
};

class FirstProbe : public ProbeWorker
{
public:
    FirstProbe()
        : ProbeWorker(1)
    {
    }
};

class SecondProbe : public ProbeWorker
{
public:
    SecondProbe()
        : ProbeWorker(2)
    {
    }
};

class ProbeThread : public BackgroundThread
{
public:
    ProbeThread()
    {
        addWorker(&m_first);
        addWorker(&m_second);
    }
    FirstProbe* m_first = nullptr;
    SecondProbe* m_second = nullptr;
};

class TestBackgroundThread : public QObject
{
    Q_OBJECT

private slots:
    void init() { g_journal.clear(); }

    // Workers are made, started, run and deleted on the thread itself, in the order they were
    // added, below the priority of the thread that started it; a command published once
    // workersStarted() has come reaches every one of them; a quit lets the running handler finish
    // first.
    void workersLiveInTheirThread()
    {
        ProbeThread thread;
        QSignalSpy ready(&thread, &BackgroundThread::workersStarted);
        thread.start();
        QVERIFY(ready.wait(kTryWaitMs));
        ProbeWorker::s_inHandler = false;
        EventBus::instance()->publish(PingEvent());
        QTRY_VERIFY(ProbeWorker::s_inHandler);
        thread.quit();
        QVERIFY(thread.wait(kTryWaitMs));

        // The handler running at the quit ended before any worker went; the other worker's
        // ping may or may not have been handled before the loop ended.
        QStringList lines = g_journal.lines;
        const int firstPing = lines.indexOf(QRegularExpression(QStringLiteral("ping .")));
        QVERIFY(firstPing >= 0 && firstPing < lines.indexOf(QStringLiteral("delete 1")));
        lines.removeAll(QStringLiteral("ping 1"));
        lines.removeAll(QStringLiteral("ping 2"));
        const QStringList expected { "create 1", "start 1", "create 2", "start 2", "delete 1", "delete 2" };
        QCOMPARE(lines, expected);
        for (QThread* where : qAsConst(g_journal.threads)) {
            QCOMPARE(where, static_cast<QThread*>(&thread));
        }
        for (const int nice : qAsConst(g_journal.nices)) {
            QCOMPARE(nice, ThreadPriority::lowered(ThreadPriority::currentNice()));
        }
        QVERIFY(!thread.m_first);
        QVERIFY(!thread.m_second);
    }

    // The store writer is joined as the engine goes, right before the process ends: its thread's
    // OpenSSL state (its connection's, a letter's encrypted files') goes with its run.
    void storeWriterLeavesNoOpenSslStateToItsExit()
    {
        {
            StoreWriter writer;
            writer.write(
                [](DbManager&) {
                    ThreadExit::watchCurrentThread();
                    return StoreWriter::Outcome();
                },
                [](const StoreWriter::Outcome&) {});
        }
        QVERIFY(ThreadExit::exited.tryAcquire(1, kTryWaitMs));
        QCOMPARE(ThreadExit::errorAtExit.load(), 0ul);
    }
};

QTEST_MAIN(TestBackgroundThread)
#include "tst_backgroundthread.moc"
