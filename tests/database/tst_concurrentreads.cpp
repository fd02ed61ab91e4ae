/*
 * Checks that database reads on one thread are not held up by writers on others, in two
 * data-driven tests. Semaphores put the threads into the wanted order: a writer or lock holder
 * reports its state, the main thread then runs a reader with a time limit, and only afterwards
 * lets the holder finish. The threads open their own DbManager inside their lambdas and share
 * results through locals of the test, which the main thread checks after joining them. The first
 * test leaves a transaction open during the read; the second makes a writer wait for SQLite's
 * write lock.
 */
#include "emailfixture.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <functional>

using namespace EmailFixture;

namespace {

// A new value needs a case in seen(), which otherwise returns -1, and a row in the first test's
// data.
enum class Read { Message, Count, GroupedCount, GroupedPage, Addresses, Search, TrashPage, SpamPage, BlockedSender };

// The sender the store's transaction blocks (the check the receiver makes of every message).
const QString kBlockedSender = QStringLiteral("later@example.org");

// A message of the folder the read looks at.
Email ofFolder(Email email, Read read)
{
    // Both flags are set for each read, so the two stored messages land in the same folder, and a
    // Trash or Spam page finds them where a plain count would not.
    email.setDeleted(read == Read::TrashPage);
    email.setSpam(read == Read::SpamPage);
    return email;
}

// How many messages of its folder the read saw (the message read: whether the later one exists).
int seen(DbManager& db, Read read, int laterId, bool* ok)
{
    // The cases share one scale: 1 while only the first message is committed, 2 once the second
    // is. Counts and page sizes give this directly; yes-or-no lookups are mapped onto it.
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
    case Read::Search:
        return db.searchEmailsCount(kAccount, Inbox, QStringLiteral("sender"), ok);
    case Read::TrashPage:
        return db.deletedEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, ok).size();
    case Read::SpamPage:
        return db.spamEmailsListGrouped(kAccount, 0, Qt::AscendingOrder, 1, ok).size();
    // This lookup reports no status, so ok is set by hand to satisfy the caller's check.
    case Read::BlockedSender:
        *ok = true;
        return db.containsSpamAddress(kBlockedSender) ? 2 : 1;
    }
    return -1;
}

using Write = std::function<bool(DbTest::TestDbManager&, int emailId)>;

// Releases the semaphore when the connection starts its first statement.
int firstStatement(unsigned, void* started, void*, void*)
{
    // SQLite hands back the context pointer given at registration as the second argument. Later
    // statements release again, which does no harm because the test acquires once.
    static_cast<QSemaphore*>(started)->release();
    return 0;
}

} // namespace

// QTest::addColumn and QFETCH carry values in a QVariant, which needs these types declared.
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Write)

class TestConcurrentReads : public QObject
{
    Q_OBJECT
private slots:
    void readDoesNotWaitForOtherThreadsTransaction_data();
    void readDoesNotWaitForOtherThreadsTransaction();
    void waitingWriterHoldsNothing_data();
    void waitingWriterHoldsNothing();
};

void TestConcurrentReads::readDoesNotWaitForOtherThreadsTransaction_data()
{
    QTest::addColumn<Read>("read");
    QTest::newRow("message") << Read::Message;
    QTest::newRow("count") << Read::Count;
    QTest::newRow("grouped count") << Read::GroupedCount;
    QTest::newRow("grouped page") << Read::GroupedPage;
    QTest::newRow("addresses") << Read::Addresses;
    QTest::newRow("search") << Read::Search;
    QTest::newRow("grouped Trash page") << Read::TrashPage;
    QTest::newRow("grouped Spam page") << Read::SpamPage;
    QTest::newRow("blocked sender") << Read::BlockedSender;
}

// A store holds its transaction open on another thread (as a long one does for seconds): a read
// meanwhile completes at once and sees the last commit, and the commit once it is made.
void TestConcurrentReads::readDoesNotWaitForOtherThreadsTransaction()
{
    QFETCH(Read, read);
    Store store;
    QVERIFY(store.ready());
    QVERIFY(store.add(ofFolder(threaded(Inbox, QStringLiteral("<a@example.org>"), {}, 1), read)) > 0);

    QSemaphore began;
    QSemaphore finish;
    int laterId = 0;
    bool stored = false;
    QThread* writer = QThread::create([&] {
        DbManager db;
        if (db.beginTransaction()) {
            Email email = ofFolder(threaded(Inbox, QStringLiteral("<b@example.org>"), {}, 2), read);
            stored = db.addEmail(&email);
            laterId = email.id();
            // Gives the later message an address row, so the address read turns from empty (1) to
            // filled (2) at the commit.
            Address to(laterId, QStringLiteral("to@example.org"), QString(), Address::To);
            stored = stored && db.addAddress(&to);
            if (read == Read::BlockedSender) {
                stored = stored && db.addSpamAddresses({ kBlockedSender });
            }
            // Released only after the writes, so the rows are pending and laterId is set before
            // the main thread starts the reader.
            began.release();
            finish.acquire();
            // The commit comes first in the expression so that it runs even if an earlier write
            // failed.
            stored = db.commitTransaction() && stored;
        } else {
            // Without this release a failed begin would leave the main thread blocked in acquire()
            // for good; stored stays false and fails the test instead.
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
    // The result is kept, not verified here: a failing QVERIFY returns at once, and the writer
    // would stay blocked on a semaphore of this stack frame.
    const bool readAtOnce = reader->wait(10000);
    finish.release();
    QVERIFY(writer->wait(10000));
    QVERIFY(reader->wait(10000));
    delete writer;
    delete reader;

    QVERIFY2(readAtOnce, "the read waited for the other thread's transaction");
    QVERIFY(stored);
    QVERIFY(readOk);
    // During the transaction only the first message may show, so 1; after the commit the same read
    // must give 2.
    QCOMPARE(during, 1);
    DbManager db;
    QCOMPARE(seen(db, read, laterId, &readOk), 2);
    QVERIFY(readOk);
}

void TestConcurrentReads::waitingWriterHoldsNothing_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("stored"); // counts 1 once the write is stored
    QTest::newRow("flag") << Write([](DbTest::TestDbManager& db, int id) {
        return db.setEmailsReadState({ id }, true);
    }) << "SELECT count(*) FROM email WHERE is_read = 1";
    QTest::newRow("message") << Write([](DbTest::TestDbManager& db, int) {
        Email email = threaded(Inbox, QStringLiteral("<w@example.org>"), {}, 5);
        return db.addEmail(&email);
    }) << "SELECT count(*) FROM email WHERE hdr_message_id = '<w@example.org>'";
    QTest::newRow("transaction") << Write([](DbTest::TestDbManager& db, int id) {
        if (!db.beginTransaction()) {
            return false;
        }
        // The 1 passed here is what the row's query looks for in custom_folder_id.
        const bool moved = db.editEmails({ id }, kAccount, 1, Inbox, false, false);
        return db.commitTransaction() && moved;
    }) << "SELECT count(*) FROM email WHERE custom_folder_id = 1";
    QTest::newRow("batch") << Write([](DbTest::TestDbManager& db, int) {
        return db.addSpamAddresses({ QStringLiteral("spam@example.org") });
    }) << "SELECT count(*) FROM spam_address";
    // The folder holds just the one message added by the test, so the change marks exactly one
    // row.
    QTest::newRow("folder-wide change") << Write([](DbTest::TestDbManager& db, int) {
        return db.setEmailsDeletedStateOfFolderStandartGrouped(kAccount, Inbox, true);
    }) << "SELECT count(*) FROM email WHERE is_deleted = 1";
}

// Another connection holds the file's write lock (as a folder-wide change does for a minute): a
// write of this process waits for it holding nothing, so that reads of other threads, those that
// take the process-wide lock too, go on meanwhile. The write is stored once the lock is free.
void TestConcurrentReads::waitingWriterHoldsNothing()
{
    QFETCH(Write, write);
    QFETCH(QString, stored);
    Store store;
    QVERIFY(store.ready());
    const int id = store.add(threaded(Inbox, QStringLiteral("<a@example.org>"), {}, 1));
    QVERIFY(id > 0);

    QSemaphore holding;
    QSemaphore release;
    QScopedPointer<QThread> holder(QThread::create([&] {
        DbTest::TestDbManager db;
        QSqlQuery query(db.db());
        // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
        // hold nothing yet.
        const bool held = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        holding.release();
        if (held) {
            release.acquire();
            query.exec(QStringLiteral("COMMIT"));
        }
    }));
    holder->start();
    holding.acquire();

    QSemaphore started;
    bool written = false;
    QScopedPointer<QThread> writer(QThread::create([&] {
        DbTest::TestDbManager db;
        auto* handle = static_cast<sqlite3*>(db.db().driver()->handle().value<void*>());
        // Tracing is set per connection, and only after the DbManager is built, so statements run
        // while opening it do not signal too early.
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, firstStatement, &started);
        written = write(db, id);
        // An empty mask removes the callback, so the connection keeps no pointer to the local
        // semaphore.
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }));
    writer->start();
    // The writer has begun and waits for the lock.
    started.acquire();

    QStringList blocked;
    bool readOk = false;
    QScopedPointer<QThread> reader(QThread::create([&] {
        DbManager db;
        bool listed = false;
        blocked = db.uuidsList(kAccount, &listed);
        // The && order matters: listed is read for the list first, then overwritten by email() and
        // read again for the message.
        readOk = listed && db.email(id, &listed).id() == id && listed;
    }));
    reader->start();
    const bool readAtOnce = reader->wait(10000);
    // Frees the lock before any check can return, so the holder and the waiting writer can both
    // end.
    release.release();
    QVERIFY(holder->wait(30000));
    QVERIFY(writer->wait(30000));
    QVERIFY(reader->wait(30000));

    QVERIFY2(readAtOnce, "the read waited for a writer that waited for the file");
    QVERIFY(readOk);
    QVERIFY(written);
    // Read after all threads have ended, so a count of 1 shows that the delayed write was
    // committed.
    QCOMPARE(store.scalar(stored).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestConcurrentReads)
#include "tst_concurrentreads.moc"
