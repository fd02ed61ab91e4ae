#include "database/writequeue.h"
#include "emailfixture.h"
#include "trywait.h"

#include <QMutex>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace EmailFixture;

class TestWriteQueue : public QObject
{
    Q_OBJECT
private slots:
    void longestWaiterWritesFirst();
};

void TestWriteQueue::longestWaiterWritesFirst()
{
    // A connection that takes the write lock again right after its commit, as a removal's next
    // step or the index's upkeep does, does not get it before the connections that waited
    // meanwhile; those write in the order they asked.
    Store store;
    QMutex mutex;
    QStringList order;
    auto write = [&](DbTest::TestDbManager& db, const QString& name) {
        if (db.beginTransaction() && db.exec(QStringLiteral("UPDATE app_settings SET check_inbox_time = "
                                                            "check_inbox_time"))) {
            QMutexLocker locker(&mutex);
            order << name;
        }
        return db.commitTransaction();
    };
    QVERIFY(store.db.beginTransaction());
    QList<std::shared_ptr<QThread>> writers;
    for (const QString& name : { QStringLiteral("first"), QStringLiteral("second") }) {
        writers << std::shared_ptr<QThread>(QThread::create([&write, name] {
            DbTest::TestDbManager own;
            write(own, name);
        }));
        writers.last()->start();
        QTRY_COMPARE(WriteQueue::waiting(), writers.size());
    }
    QVERIFY(store.db.commitTransaction());
    QVERIFY(write(store.db, QStringLiteral("again")));
    for (const auto& writer : writers) {
        QVERIFY(writer->wait(30000));
    }
    QCOMPARE(order, QStringList({ "first", "second", "again" }));
}

QTEST_MAIN(TestWriteQueue)
#include "tst_writequeue.moc"
