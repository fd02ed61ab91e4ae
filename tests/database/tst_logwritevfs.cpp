#include "database/ciphersqldriver.h"
#include "database/logwritevfs.h"
#include "watchedfilesystem.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A connection as the client opens one: through the layer, under a key, the log in use.
sqlite3* open(const QString& path, int cachePages = 2000)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
            LogWriteVfs::name())
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    const QByteArray setup = "PRAGMA key = 'layer'; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                             "PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = "
        + QByteArray::number(cachePages) + ";";
    sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr);
    return db;
}

int exec(sqlite3* db, const char* statement)
{
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
}

QString text(sqlite3* db, const char* statement)
{
    sqlite3_stmt* query = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(query);
    return result;
}

// Rows whose pages SQLite writes to the log while the transaction still runs (a small cache
// spills them), each over a page of its own.
const char kManyRows[] = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                         "INSERT INTO t(v) SELECT randomblob(900) FROM n";

// The system's layer under the client's, watched: the log's writes, and those a writer made after
// the barrier with which it tells the readers of its transaction, up to its giving up the lock.
sqlite3_vfs* s_system = nullptr;
const sqlite3_io_methods* s_logMethods = nullptr;
const sqlite3_io_methods* s_fileMethods = nullptr;
sqlite3_io_methods s_watchedLog;
sqlite3_io_methods s_watchedFile;
int s_logWrites = 0;
int s_logWritesAtBarrier = 0;
int s_lateLogWrites = 0;

int watchedLogWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    ++s_logWrites;
    return s_logMethods->xWrite(file, data, amount, offset);
}

void watchedBarrier(sqlite3_file* file)
{
    s_fileMethods->xShmBarrier(file);
    s_logWritesAtBarrier = s_logWrites;
}

int watchedShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    const int rc = s_fileMethods->xShmLock(file, offset, n, flags);
    if (offset == 0 && (flags & SQLITE_SHM_UNLOCK) && (flags & SQLITE_SHM_EXCLUSIVE)) {
        s_lateLogWrites += s_logWrites - s_logWritesAtBarrier;
    }
    return rc;
}

int watchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = s_system->xOpen(s_system, name, file, flags, outFlags);
    if (rc != SQLITE_OK || !file->pMethods) {
        return rc;
    }
    if (flags & SQLITE_OPEN_WAL) {
        if (!s_logMethods) {
            s_logMethods = file->pMethods;
            s_watchedLog = *file->pMethods;
            s_watchedLog.xWrite = watchedLogWrite;
        }
        file->pMethods = &s_watchedLog;
    } else if ((flags & SQLITE_OPEN_MAIN_DB) && file->pMethods->iVersion >= 2) {
        if (!s_fileMethods) {
            s_fileMethods = file->pMethods;
            s_watchedFile = *file->pMethods;
            s_watchedFile.xShmBarrier = watchedBarrier;
            s_watchedFile.xShmLock = watchedShmLock;
        }
        file->pMethods = &s_watchedFile;
    }
    return rc;
}

} // namespace

class TestLogWriteVfs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takenBackPagesNeverOverwriteAnotherWritersPages_data();
    void takenBackPagesNeverOverwriteAnotherWritersPages();
    void commitIsInTheLogBeforeReadersAreTold();
    void commitIsInTheLogWhenItReturns_data();
    void commitIsInTheLogWhenItReturns();
    void logWrittenInFewCalls();
    void pagesWrittenTwiceCommitInFewCalls();
    void readsOfAnEarlierTransactionsPagesLeaveCollectedOnes();
    void readAheadEndsWithTheLocksItWasReadUnder();

private:
    QTemporaryDir m_dir;
};

void TestLogWriteVfs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CipherSqlDriver::registerDriver();
    s_system = DbTest::watchFileSystem(watchedOpen);
    QVERIFY(s_system);
    QVERIFY(LogWriteVfs::name());
}

void TestLogWriteVfs::takenBackPagesNeverOverwriteAnotherWritersPages_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("rolled back") << false;
    // A statement refused half way takes its transaction back.
    QTest::newRow("refused") << true;
}

// A transaction taken back leaves its spilled pages in the first connection's buffer; another
// connection, on another thread, then writes its own at the same place of the log. The first
// connection's next read must not write the taken-back pages over them.
void TestLogWriteVfs::takenBackPagesNeverOverwriteAnotherWritersPages()
{
    QFETCH(bool, refused);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".db");
    sqlite3* first = open(path, 10);
    sqlite3* second = open(path);
    QVERIFY(first && second);
    QCOMPARE(exec(first, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)"), SQLITE_OK);
    QCOMPARE(exec(first, "INSERT INTO t(v) VALUES (x'00')"), SQLITE_OK);

    QCOMPARE(exec(first, "BEGIN IMMEDIATE"), SQLITE_OK);
    QCOMPARE(exec(first, kManyRows), SQLITE_OK);
    if (!refused) {
        QCOMPARE(exec(first, "ROLLBACK"), SQLITE_OK);
    } else {
        QCOMPARE(exec(first, "INSERT OR ROLLBACK INTO t(id, v) VALUES (1, 0)"), SQLITE_CONSTRAINT);
        QVERIFY(sqlite3_get_autocommit(first));
    }

    // More pages than the first one spilled: over every place of the log the first one wrote.
    int written = SQLITE_ERROR;
    std::thread other([&] {
        written = exec(second, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                               "INSERT INTO t(v) SELECT zeroblob(900) FROM n");
    });
    other.join();
    QCOMPARE(written, SQLITE_OK);
    QCOMPARE(text(first, "SELECT count(*) || ' ' || sum(length(v)) FROM t"), QStringLiteral("1201 1080001"));
    QCOMPARE(text(first, "PRAGMA integrity_check"), QStringLiteral("ok"));
    sqlite3_close(first);
    sqlite3_close(second);

    sqlite3* again = open(path);
    QCOMPARE(text(again, "SELECT count(*) || ' ' || sum(length(v)) FROM t"), QStringLiteral("1201 1080001"));
    QCOMPARE(text(again, "PRAGMA integrity_check"), QStringLiteral("ok"));
    sqlite3_close(again);
}

// A reader that learns of a transaction finds every page of it in the log: a writer writes the
// log's pages before the barrier with which it tells its readers, none after.
void TestLogWriteVfs::commitIsInTheLogBeforeReadersAreTold()
{
    sqlite3* db = open(m_dir.filePath(QStringLiteral("told.db")));
    QVERIFY(db);
    QCOMPARE(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)"), SQLITE_OK);
    const int writesBefore = s_logWrites;
    s_lateLogWrites = 0;
    for (const char* statement : { kManyRows, "INSERT INTO t(v) VALUES (x'01')" }) {
        QCOMPARE(exec(db, statement), SQLITE_OK);
    }
    QVERIFY(s_logWrites > writesBefore);
    QCOMPARE(s_lateLogWrites, 0);
    sqlite3_close(db);
}

void TestLogWriteVfs::commitIsInTheLogWhenItReturns_data()
{
    QTest::addColumn<int>("cachePages");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pages written once") << 2000 << QString() << QStringLiteral("601 540001 0");
    // Spilled pages changed again: the commit writes new checksums into every frame after the first
    // of them, and a start after the kill finds the transaction only if each one is right.
    QTest::newRow("pages written twice") << 10 << QStringLiteral("UPDATE t SET v = zeroblob(900)")
                                         << QStringLiteral("601 540001 600");
}

// A process killed right after its commit returned loses nothing of it.
void TestLogWriteVfs::commitIsInTheLogWhenItReturns()
{
    QFETCH(int, cachePages);
    QFETCH(QString, again);
    QFETCH(QString, expected);
    const QString path
        = m_dir.filePath(QStringLiteral("killed-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    sqlite3* db = open(path);
    QVERIFY(db);
    QCOMPARE(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)"), SQLITE_OK);
    sqlite3_close(db);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        sqlite3* writer = open(path, cachePages);
        const bool ok = writer && exec(writer, "BEGIN IMMEDIATE") == SQLITE_OK && exec(writer, kManyRows) == SQLITE_OK
            && (again.isEmpty() || exec(writer, again.toUtf8().constData()) == SQLITE_OK)
            && exec(writer, "INSERT INTO t(v) VALUES (x'01')") == SQLITE_OK && exec(writer, "COMMIT") == SQLITE_OK;
        if (ok) {
            ::kill(getpid(), SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child's transaction failed");

    sqlite3* reader = open(path);
    QCOMPARE(text(reader, "SELECT count(*) || ' ' || sum(length(v)) || ' ' || sum(v = zeroblob(900)) FROM t"),
        expected);
    QCOMPARE(text(reader, "PRAGMA integrity_check"), QStringLiteral("ok"));
    sqlite3_close(reader);
}

namespace {
// The process's calls so far of one kind ("syscr" reads, "syscw" writes).
qint64 ioCalls(const QByteArray& kind)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith(kind + ':')) {
            return line.mid(kind.size() + 1).trimmed().toLongLong();
        }
    }
    return -1;
}

qint64 writeCalls()
{
    return ioCalls("syscw");
}
} // namespace

// SQLite writes a page of the log in two calls; through the client's connections a transaction of
// 600 pages takes a few dozen.
void TestLogWriteVfs::logWrittenInFewCalls()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE_CIPHER"), QStringLiteral("calls"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("calls.db")));
        db.setPassword(QStringLiteral("layer"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)")));
        const qint64 before = writeCalls();
        if (before < 0) {
            QSKIP("The system does not count a process's write calls.");
        }
        QVERIFY(query.exec(QString::fromLatin1(kManyRows)));
        const qint64 calls = writeCalls() - before;
        QVERIFY2(calls < 100, qPrintable(QStringLiteral("%1 write calls").arg(calls)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("calls"));
}

// A transaction whose spilled pages changed again reads every frame after the first of them at
// its commit and writes each one's header anew: a call each through SQLite's own layer, a few
// dozen in all through the client's for 1,200 frames.
void TestLogWriteVfs::pagesWrittenTwiceCommitInFewCalls()
{
    sqlite3* db = open(m_dir.filePath(QStringLiteral("twice.db")), 10);
    QVERIFY(db);
    QCOMPARE(exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)"), SQLITE_OK);
    QCOMPARE(exec(db, "BEGIN IMMEDIATE"), SQLITE_OK);
    QCOMPARE(exec(db, kManyRows), SQLITE_OK);
    QCOMPARE(exec(db, "UPDATE t SET v = zeroblob(900)"), SQLITE_OK);
    const qint64 reads = ioCalls("syscr");
    const qint64 writes = ioCalls("syscw");
    if (reads < 0 || writes < 0) {
        sqlite3_close(db);
        QSKIP("The system does not count a process's calls.");
    }
    QCOMPARE(exec(db, "COMMIT"), SQLITE_OK);
    const qint64 calls = ioCalls("syscr") - reads + ioCalls("syscw") - writes;
    QVERIFY2(calls < 200, qPrintable(QStringLiteral("%1 calls").arg(calls)));
    QCOMPARE(text(db, "SELECT count(*) || ' ' || sum(v = zeroblob(900)) FROM t"), QStringLiteral("600 600"));
    sqlite3_close(db);
}

// A writer that reads pages an earlier transaction left in the log (its cache too small for them)
// goes on collecting its own: a read elsewhere in the log needs none of them written.
void TestLogWriteVfs::readsOfAnEarlierTransactionsPagesLeaveCollectedOnes()
{
    sqlite3* db = open(m_dir.filePath(QStringLiteral("earlier.db")), 100);
    QVERIFY(db);
    // Rows a page each, visited through the index in an order their pages are not in.
    QCOMPARE(exec(db, "CREATE TABLE u(id INTEGER PRIMARY KEY, k INTEGER NOT NULL, v BLOB NOT NULL)"), SQLITE_OK);
    QCOMPARE(exec(db, "CREATE INDEX u_k ON u(k)"), SQLITE_OK);
    QCOMPARE(exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                      "INSERT INTO u(k, v) SELECT (i * 7919) % 600, randomblob(900) FROM n"),
        SQLITE_OK);
    QCOMPARE(exec(db, "BEGIN IMMEDIATE"), SQLITE_OK);
    const qint64 before = writeCalls();
    if (before < 0) {
        sqlite3_close(db);
        QSKIP("The system does not count a process's write calls.");
    }
    QCOMPARE(exec(db, "UPDATE u INDEXED BY u_k SET v = zeroblob(900) WHERE k >= 0"), SQLITE_OK);
    const qint64 calls = writeCalls() - before;
    QCOMPARE(exec(db, "COMMIT"), SQLITE_OK);
    QVERIFY2(calls < 100, qPrintable(QStringLiteral("%1 write calls").arg(calls)));
    QCOMPARE(text(db, "SELECT count(*) || ' ' || sum(v = zeroblob(900)) FROM u"), QStringLiteral("600 600"));
    QCOMPARE(text(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    sqlite3_close(db);
}

// A connection reads a stretch of the log ahead only under the locks it holds: once they are given
// up another writer may start the log over, and the next read finds that writer's pages where the
// stretch had the old ones.
void TestLogWriteVfs::readAheadEndsWithTheLocksItWasReadUnder()
{
    const QString path = m_dir.filePath(QStringLiteral("ahead.db"));
    sqlite3* writer = open(path);
    sqlite3* reader = open(path, 10);
    QVERIFY(reader && writer);
    // Rows a page each, their pages in the log in order, from one commit.
    QCOMPARE(exec(writer, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB NOT NULL)"), SQLITE_OK);
    QCOMPARE(exec(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                          "INSERT INTO t(v) SELECT zeroblob(900) FROM n"),
        SQLITE_OK);
    // Read in turn, and ahead.
    QCOMPARE(text(reader, "SELECT sum(v = zeroblob(900)) FROM t WHERE id BETWEEN 20 AND 40"), QStringLiteral("21"));

    // Copied whole, the log starts over: the other connection writes its pages where the reader's were.
    int written = SQLITE_ERROR;
    std::thread other([&] {
        written = exec(writer, "PRAGMA wal_checkpoint(PASSIVE)");
        written = written == SQLITE_OK ? exec(writer, "UPDATE t SET v = randomblob(900)") : written;
    });
    other.join();
    QCOMPARE(written, SQLITE_OK);
    // The reader's first read of the log lies where it had read ahead.
    QCOMPARE(text(reader, "SELECT (v = zeroblob(900)) || ' ' || length(v) FROM t WHERE id = 36"),
        QStringLiteral("0 900"));
    QCOMPARE(text(reader, "SELECT sum(v = zeroblob(900)) || ' ' || sum(length(v)) FROM t"),
        QStringLiteral("0 540000"));
    QCOMPARE(text(reader, "PRAGMA integrity_check"), QStringLiteral("ok"));
    sqlite3_close(reader);
    sqlite3_close(writer);
}

QTEST_GUILESS_MAIN(TestLogWriteVfs)
#include "tst_logwritevfs.moc"
