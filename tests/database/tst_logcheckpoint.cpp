#include "database/logcheckpoint.h"
#include "database/writequeue.h"
#include "emailfixture.h"
#include "trywait.h"
#include "watchedfilesystem.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

using namespace EmailFixture;

namespace {

// The default file system of SQLite, watched: each checkpoint takes the log's checkpoint lock
// (the second lock of the shared index) exclusively, and is counted, and so is each one run
// while a connection has the turn to write and another waits for it. The writes to the file and
// to the log since each was last synced are counted too, and the most that one sync made by the
// thread that has the turn found of the writes made before it took the turn (what it writes in the
// turn itself, a copy's own pages, is its own work, not what others left it).
std::atomic<int> s_checkpoints { 0 };
std::atomic<int> s_checkpointsKeepingWriters { 0 };
std::atomic<int> s_unsynced[2] { { 0 }, { 0 } };
std::atomic<int> s_mostSyncedInTurn { 0 };
// The most pages one turn wrote to the file (writers write to the log: only a copy writes there).
std::atomic<int> s_mostCopiedInTurn { 0 };
thread_local int t_copiedInTurn = 0;
thread_local bool t_hasTurn = false;
// The writes not yet synced when this thread took the turn, of the file and of the log.
thread_local int t_unsyncedAtTurn[2] = { 0, 0 };
sqlite3_vfs* s_defaultVfs = nullptr;
const sqlite3_io_methods* s_fileMethods = nullptr;
// The log's own, which take no locks.
const sqlite3_io_methods* s_logMethods = nullptr;
sqlite3_io_methods s_watchedMethods;
sqlite3_io_methods s_watchedLogMethods;

// Run once by the next checkpoint of the test's thread: before it looks which pages the readers
// leave it, and once it knows which and copies them.
std::function<void()> s_beforeChoosing;
std::function<void()> s_whileCopying;
QThread* s_testThread = nullptr;

int watchedShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    const int exclusive = SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE;
    if (offset == 1 && n == 1 && flags == exclusive) {
        ++s_checkpoints;
        if (WriteQueue::taken() && WriteQueue::waiting() > 0) {
            ++s_checkpointsKeepingWriters;
        }
    }
    const int rc = s_fileMethods->xShmLock(file, offset, n, flags);
    // The checkpoint's own lock, taken first; the first reader's lock, taken by a checkpoint
    // before it copies the pages it chose.
    std::function<void()>* hook = offset == 1 ? &s_beforeChoosing : offset == 3 ? &s_whileCopying : nullptr;
    if (hook && n == 1 && flags == exclusive && rc == SQLITE_OK && *hook && QThread::currentThread() == s_testThread) {
        std::function<void()> run;
        run.swap(*hook);
        run();
    }
    return rc;
}

bool isLog(sqlite3_file* file)
{
    return file->pMethods == &s_watchedLogMethods;
}

std::atomic<int>& unsynced(sqlite3_file* file)
{
    return s_unsynced[isLog(file) ? 1 : 0];
}

const sqlite3_io_methods* base(sqlite3_file* file)
{
    return isLog(file) ? s_logMethods : s_fileMethods;
}

int watchedWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    ++unsynced(file);
    if (t_hasTurn && !isLog(file)) {
        const int copied = ++t_copiedInTurn;
        int most = s_mostCopiedInTurn;
        while (copied > most && !s_mostCopiedInTurn.compare_exchange_weak(most, copied)) { }
    }
    return base(file)->xWrite(file, data, amount, offset);
}

int watchedSync(sqlite3_file* file, int flags)
{
    const int synced = unsynced(file).exchange(0);
    if (t_hasTurn) {
        int& before = t_unsyncedAtTurn[isLog(file) ? 1 : 0];
        const int found = qMin(synced, std::exchange(before, 0));
        int most = s_mostSyncedInTurn;
        while (found > most && !s_mostSyncedInTurn.compare_exchange_weak(most, found)) { }
    }
    return base(file)->xSync(file, flags);
}

int watchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = s_defaultVfs->xOpen(s_defaultVfs, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && file->pMethods && file->pMethods->iVersion >= 2) {
        if (!s_fileMethods) {
            s_fileMethods = file->pMethods;
            s_watchedMethods = *s_fileMethods;
            s_watchedMethods.xShmLock = watchedShmLock;
            s_watchedMethods.xWrite = watchedWrite;
            s_watchedMethods.xSync = watchedSync;
        }
        if (file->pMethods == s_fileMethods) {
            file->pMethods = &s_watchedMethods;
        }
    } else if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && file->pMethods) {
        if (!s_logMethods) {
            s_logMethods = file->pMethods;
            s_watchedLogMethods = *s_logMethods;
            s_watchedLogMethods.xWrite = watchedWrite;
            s_watchedLogMethods.xSync = watchedSync;
        }
        if (file->pMethods == s_logMethods) {
            file->pMethods = &s_watchedLogMethods;
        }
    }
    return rc;
}

// A connection that can run a folder-wide change of its own statement.
class Writer : public DbTest::TestDbManager
{
public:
    using DbManager::changeFolder;
    using DbManager::execBatchInTransaction;
};

// Another connection that waits for its turn to write, asked for from inside a statement (the
// SQL function waiter()) while the writer has the turn, and holds it until the writer returns.
class Waiter
{
public:
    explicit Waiter(DbTest::TestDbManager& writer)
    {
        sqlite3_create_function(static_cast<sqlite3*>(writer.db().driver()->handle().value<void*>()), "waiter", 0,
            SQLITE_UTF8, this, &Waiter::queue, nullptr, nullptr);
    }
    ~Waiter() { release(); }

    // Gives the turn up, once the writer has returned; whether the waiter had it.
    bool release()
    {
        if (!m_thread) {
            return false;
        }
        m_writeReturned.release();
        m_thread->wait();
        m_thread.reset();
        return m_hadTurn;
    }

private:
    static void queue(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* self = static_cast<Waiter*>(sqlite3_user_data(context));
        self->m_hadTurn = false;
        self->m_thread.reset(QThread::create([self] {
            if (WriteQueue::enter(true, 30000)) {
                self->m_hadTurn = true;
                self->m_writeReturned.acquire();
                WriteQueue::leave();
            }
        }));
        self->m_thread->start();
        QDeadlineTimer deadline(30000);
        while (WriteQueue::waiting() == 0 && !deadline.hasExpired()) {
            QThread::yieldCurrentThread();
        }
        sqlite3_result_int(context, 1);
    }

    std::unique_ptr<QThread> m_thread;
    QSemaphore m_writeReturned;
    std::atomic<bool> m_hadTurn { false };
};

// A store with a blob of a little over kPages pages that each write replaces, its log empty, and
// the checkpoints counted from here.
struct Ballast
{
    Ballast()
    {
        ready = store.ready() && writer.exec(QStringLiteral("CREATE TABLE ballast(id INTEGER PRIMARY KEY, b BLOB)"))
            && writer.exec(QStringLiteral("INSERT INTO ballast(id, b) VALUES (1, NULL)"))
            && writer.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        pageSize = DbTest::scalar(writer.db(), QStringLiteral("PRAGMA page_size")).toInt();
        s_checkpoints = 0;
        s_checkpointsKeepingWriters = 0;
        s_mostSyncedInTurn = 0;
        s_mostCopiedInTurn = 0;
    }
    // The blob anew, `also` true as a condition of the statement.
    QString fill(const QString& also = QStringLiteral("1")) const
    {
        return QStringLiteral("UPDATE ballast SET b = zeroblob(%1) WHERE id = 1 AND %2")
            .arg(pages * pageSize)
            .arg(also);
    }
    // Whether the log's file never held more than `pages` pages and one write besides (each writes
    // the new blob's pages and about as many freed ones): the log started over.
    bool startedOver(int logPages = 0) const
    {
        return QFileInfo(DbTest::databasePath() + QStringLiteral("-wal")).size()
            < (logPages + 3 * pages) * (pageSize + 24);
    }

    Store store;
    Writer writer;
    bool ready = false;
    int pageSize = 0;
    const int pages = LogCheckpoint::kPages + 200;
};

// Without starting over, the log would hold more than kLargeLog pages after them.
const int kRounds = 20;

} // namespace

class TestLogCheckpoint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copiedOutsideTheTurn_data();
    void copiedOutsideTheTurn();
    void racedCopyStillStartsOver_data();
    void racedCopyStillStartsOver();
    void restartedLogCopied();
};

void TestLogCheckpoint::initTestCase()
{
    s_testThread = QThread::currentThread();
    s_defaultVfs = DbTest::watchFileSystem(watchedOpen);
    QVERIFY(s_defaultVfs);
    WriteQueue::setWatcher([](WriteQueue::Moment moment) {
        if (moment != WriteQueue::Moment::Asked) {
            t_hasTurn = moment == WriteQueue::Moment::Taken;
            t_copiedInTurn = 0;
            for (int i = 0; i < 2; ++i) {
                t_unsyncedAtTurn[i] = t_hasTurn ? s_unsynced[i].load() : 0;
            }
        }
    });
}

void TestLogCheckpoint::copiedOutsideTheTurn_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("transaction") << "transaction";
    QTest::newRow("write lock") << "write lock";
    QTest::newRow("folder-wide change") << "folder-wide change";
    QTest::newRow("folder-wide change, copied once answered") << "folder-wide change, copied once answered";
}

void TestLogCheckpoint::restartedLogCopied()
{
    // Each write is larger than the one before, so the log, started over at each, holds more pages
    // after it than it held before: it is copied all the same, after every write.
    Ballast ballast;
    QVERIFY(ballast.ready);
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(ballast.writer.beginTransaction());
        QVERIFY(ballast.writer.exec(QStringLiteral("UPDATE ballast SET b = zeroblob(%1) WHERE id = 1")
                                        .arg((ballast.pages + 20 * round) * ballast.pageSize)));
        QVERIFY(ballast.writer.commitTransaction());
    }
    QVERIFY2(s_checkpoints >= kRounds, qPrintable(QString::number(s_checkpoints)));
    QVERIFY(ballast.startedOver(20 * kRounds));
}

void TestLogCheckpoint::copiedOutsideTheTurn()
{
    // A write large enough to have the log copied back into the file commits while another
    // connection waits for its turn: the copy waits until the turn has passed on, and the log is
    // still copied after every write, so that it starts over instead of growing.
    QFETCH(QString, write);
    Ballast ballast;
    QVERIFY(ballast.ready);
    Writer& writer = ballast.writer;
    const QString fill = ballast.fill(QStringLiteral("waiter()"));
    Waiter waiter(writer);
    for (int round = 0; round < kRounds; ++round) {
        bool ok = false;
        if (write == QLatin1String("transaction")) {
            QVERIFY(writer.beginTransaction());
            ok = writer.exec(fill);
            ok = writer.commitTransaction() && ok;
        } else if (write == QLatin1String("write lock")) {
            ok = writer.execBatchInTransaction(
                QString(fill).replace(QStringLiteral("id = 1"), QStringLiteral("id = :id")),
                { { QStringLiteral(":id"), QVariantList { 1 } } }, QStringLiteral("batch"));
        } else {
            // The window's writer hands the change's answer on first, and then has the log copied.
            const bool later = write == QLatin1String("folder-wide change, copied once answered");
            writer.setLogCopiedLater(later);
            const int copies = s_checkpoints;
            ok = writer.changeFolder(fill, {}, QStringLiteral("change"), 0);
            if (later) {
                QCOMPARE(s_checkpoints.load(), copies);
                writer.copyLeftLog();
            }
        }
        QVERIFY(ok);
        QVERIFY(waiter.release());
    }
    QCOMPARE(s_checkpointsKeepingWriters.load(), 0);
    QVERIFY2(s_checkpoints >= kRounds, qPrintable(QString::number(s_checkpoints)));
    QVERIFY(ballast.startedOver());
}

void TestLogCheckpoint::racedCopyStillStartsOver_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("a row") << false;
    // As many pages as the copy's own write: copied again outside the turn, not in it.
    QTest::newRow("as large") << true;
}

void TestLogCheckpoint::racedCopyStillStartsOver()
{
    // Another writer commits while each large write's pages are copied, so no copy leaves the log
    // copied whole, which the log needs to start over. It still starts over once it is large, and
    // no copy keeps a writer waiting. The copy that finishes the log in a turn syncs the files
    // there: it finds written to the disk what the copies before it left, a few pages at most; and
    // it copies only what came during the last copy outside the turn.
    QFETCH(bool, large);
    Ballast ballast;
    QVERIFY(ballast.ready);
    QVERIFY(ballast.writer.exec(QStringLiteral("INSERT INTO ballast(id, b) VALUES (2, NULL)")));
    const QString otherWrite = large
        ? QString(ballast.fill()).replace(QStringLiteral("id = 1"), QStringLiteral("id = 2"))
        : QStringLiteral("UPDATE app_settings SET check_inbox_time = check_inbox_time + 1");
    int tails = 0;
    for (int round = 0; round < kRounds; ++round) {
        QSemaphore began;
        QSemaphore write;
        QSemaphore committed;
        std::unique_ptr<QThread> other(QThread::create([&] {
            DbTest::TestDbManager own;
            if (own.beginTransaction()) {
                began.release();
                write.acquire();
                own.exec(otherWrite);
                own.commitTransaction();
            }
            committed.release();
        }));
        QVERIFY(ballast.writer.beginTransaction());
        QVERIFY(ballast.writer.exec(ballast.fill()));
        other->start();
        QTRY_COMPARE(WriteQueue::waiting(), 1);
        bool otherBegan = false;
        s_beforeChoosing = [&] {
            // Inside the turn (a checkpoint in the commit) the other writer has not begun. Else it
            // has begun before the copy looks which pages the readers leave it: a transaction
            // beginning at that very moment can hold a reader's mark at the log's earlier end, and
            // the copy stops there as it would for a reader.
            otherBegan = !(WriteQueue::taken() && WriteQueue::waiting() > 0) && began.tryAcquire(1, 30000);
        };
        s_whileCopying = [&] {
            if (otherBegan) {
                write.release();
                tails += committed.tryAcquire(1, 30000) ? 1 : 0;
            }
        };
        QVERIFY(ballast.writer.commitTransaction());
        s_beforeChoosing = nullptr;
        s_whileCopying = nullptr;
        write.release();
        QVERIFY(other->wait(30000));
    }
    QCOMPARE(s_checkpointsKeepingWriters.load(), 0);
    QCOMPARE(tails, kRounds);
    QVERIFY(ballast.startedOver(LogCheckpoint::kLargeLog));
    QVERIFY2(s_mostSyncedInTurn < 100, qPrintable(QString::number(s_mostSyncedInTurn)));
    QVERIFY2(s_mostCopiedInTurn < 100, qPrintable(QString::number(s_mostCopiedInTurn)));
}

QTEST_MAIN(TestLogCheckpoint)
#include "tst_logcheckpoint.moc"
