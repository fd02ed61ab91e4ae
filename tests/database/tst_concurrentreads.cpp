#include "emailfixture.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

using namespace EmailFixture;

namespace {

enum class Read { Message, Count, GroupedCount, GroupedPage, Addresses };

// How many Inbox messages the read saw (the message read: whether the later one exists).
int seen(DbManager& db, Read read, int laterId, bool* ok)
{
    switch (read) {
    case Read::Message:
        return db.email(laterId, ok).id() == laterId ? 2 : 1;
    case Read::Count:
        return db.emailsCount(kAccount, Inbox, ok);
    case Read::GroupedCount:
        return db.emailsCountGrouped(kAccount, Inbox, ok);
    case Read::GroupedPage:
        return db.emailsListGrouped(kAccount, Inbox, 0, Qt::AscendingOrder, 1, ok).size();
    case Read::Addresses:
        return db.addressesList(laterId, ok).isEmpty() ? 1 : 2;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Read)

class TestConcurrentReads : public QObject
{
    Q_OBJECT
private slots:
    void readDoesNotWaitForOtherThreadsTransaction_data();
    void readDoesNotWaitForOtherThreadsTransaction();
};

void TestConcurrentReads::readDoesNotWaitForOtherThreadsTransaction_data()
{
    QTest::addColumn<Read>("read");
    QTest::newRow("message") << Read::Message;
    QTest::newRow("count") << Read::Count;
    QTest::newRow("grouped count") << Read::GroupedCount;
    QTest::newRow("grouped page") << Read::GroupedPage;
    QTest::newRow("addresses") << Read::Addresses;
}

// A store holds its transaction open on another thread (as a long one does for seconds): a read
// meanwhile completes at once and sees the last commit, and the commit once it is made.
void TestConcurrentReads::readDoesNotWaitForOtherThreadsTransaction()
{
    QFETCH(Read, read);
    Store store;
    QVERIFY(store.ready());
    QVERIFY(store.add(threaded(Inbox, QStringLiteral("<a@example.org>"), {}, 1)) > 0);

    QSemaphore began;
    QSemaphore finish;
    int laterId = 0;
    bool stored = false;
    QThread* writer = QThread::create([&] {
        DbManager db;
        if (db.beginTransaction()) {
            Email email = threaded(Inbox, QStringLiteral("<b@example.org>"), {}, 2);
            stored = db.addEmail(&email);
            laterId = email.id();
            Address to(laterId, QStringLiteral("to@example.org"), QString(), Address::To);
            stored = stored && db.addAddress(&to);
            began.release();
            finish.acquire();
            stored = db.commitTransaction() && stored;
        } else {
            began.release();
        }
    });
    writer->start();
    began.acquire();

    int during = -1;
    bool readOk = false;
    QThread* reader = QThread::create([&] {
        DbManager db;
        during = seen(db, read, laterId, &readOk);
    });
    reader->start();
    const bool readAtOnce = reader->wait(10000);
    finish.release();
    QVERIFY(writer->wait(10000));
    QVERIFY(reader->wait(10000));
    delete writer;
    delete reader;

    QVERIFY2(readAtOnce, "the read waited for the other thread's transaction");
    QVERIFY(stored);
    QVERIFY(readOk);
    QCOMPARE(during, 1);
    DbManager db;
    QCOMPARE(seen(db, read, laterId, &readOk), 2);
    QVERIFY(readOk);
}

QTEST_GUILESS_MAIN(TestConcurrentReads)
#include "tst_concurrentreads.moc"
