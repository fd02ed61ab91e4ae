// On-demand benchmark of removing many messages and of storing into a large store (not run by CI).
// bench_emailremoval [messages, default 100000] [--reuse] [--account | --stores | --part=PERCENT] [--ids]
// Point HOME and XDG_DATA_HOME at a scratch folder. Fills an account with that many messages
// (the search index complete and merged) beside a second account of 500, and keeps a copy of the
// file (--reuse starts from that copy). Then:
// - by default, Empty Trash as the cleaner finishes it: every message of the account (or that
//   percentage of them) removed for good, read back with removedEmails() (--ids: only their ids,
//   by a statement of their own) and deleted with removeEmails();
// - --account: the account's rows as Manager::removeProfile deletes them (removeEmailByProfileId,
//   then the account row);
// - --stores: 2,000 messages stored one by one as the receiver stores them, the upkeep's merge
//   steps run after every 50 as the background worker's check each second would find them.
// The removal runs on a thread and a connection of its own, as the cleaner's. During it other
// threads, each with a connection of its own, store a message with its addresses (as the receiver
// does), move ten messages of the other account (as the window's move) and write ten read states
// (as the read-state writer) every 200 ms, and one more begins a
// transaction, writes one row and commits every 20 ms: its longest wait is the longest time
// anyone else held the file's write lock; and the search index's upkeep runs as the background
// worker runs it. Afterwards the upkeep completes what the removal left. A commit's time in the
// trace leaves out the copy of the log into the file that may follow it; the time line after it
// lists every turn to write and every copy of the log of 200 ms or more (who, what, where), each
// single read, write or sync of the files of 100 ms or more, and each write that waited 500 ms or
// more (and how much of it for its turn).

#include "benchtiming.h"
#include "bulkemails.h"
#include "database/dbmanager.h"
#include "dbtestutils.h"
#include "turntrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

const int kAccount = 1;
const int kOtherAccount = 2;
const int kOtherMessages = 500;

// Peak resident memory in MB.
long peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
        }
    }
    return 0;
}

Email received(int profileId, int n)
{
    Email email;
    email.setProfileId(profileId);
    email.setType(Inbox);
    email.setFromAddress(QStringLiteral("Probe <probe%1@example.org>").arg(n));
    email.setSubject(QStringLiteral("probe message %1").arg(n));
    email.setEmailText(DbTest::bulkText(*QRandomGenerator::global(), 1500));
    email.setEmailHtml(QStringLiteral("<p>") + email.emailText() + QStringLiteral("</p>"));
    email.setSendingDate(QDateTime::currentDateTimeUtc());
    email.setReceivedDate(email.sendingDate());
    email.setMessageId(QStringLiteral("<probe%1.%2@example.org>").arg(n).arg(QRandomGenerator::global()->generate()));
    return email;
}

// Stores a message with three addresses in one transaction, as the receiver's store does.
bool storeReceived(DbManager& db, int profileId, int n)
{
    Email email = received(profileId, n);
    if (!db.beginTransaction(DbManager::Follow::Inline)) {
        return false;
    }
    bool ok = db.addEmail(&email);
    QList<Address> addresses;
    for (int a = 0; a < 3; ++a) {
        addresses << Address(
            email.id(), QStringLiteral("person%1@example.org").arg(a), QString(), a == 2 ? Address::Cc : Address::To);
    }
    ok = ok && db.addAddresses(addresses);
    if (!ok) {
        db.rollbackTransaction();
        return false;
    }
    return db.commitTransaction();
}

// Each connection's longest hold of the write lock, and its statements that took 100 ms or more (a
// commit's time includes the checkpoint it runs), told afterwards.
class SlowStatements
{
public:
    SlowStatements() { m_clock.start(); }
    void restart() { m_clock.restart(); }
    void watch(DbTest::TestDbManager& db, const QString& who)
    {
        QMutexLocker locker(&m_mutex);
        m_who.insert(db.db().driver()->handle().value<void*>(), who);
        sqlite3_trace_v2(static_cast<sqlite3*>(db.db().driver()->handle().value<void*>()), SQLITE_TRACE_PROFILE,
            &SlowStatements::profiled, this);
    }
    void unwatch(DbTest::TestDbManager& db)
    {
        sqlite3_trace_v2(static_cast<sqlite3*>(db.db().driver()->handle().value<void*>()), 0, nullptr, nullptr);
    }
    QStringList lines()
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    QString longestHolds()
    {
        QMutexLocker locker(&m_mutex);
        QStringList holds;
        for (auto it = m_longestHold.cbegin(); it != m_longestHold.cend(); ++it) {
            holds << QStringLiteral("%1 %2 ms").arg(it.key()).arg(it.value(), 0, 'f', 1);
        }
        return holds.join(QStringLiteral(", "));
    }

private:
    static int profiled(unsigned, void* self, void* statement, void* nanoseconds)
    {
        auto* slow = static_cast<SlowStatements*>(self);
        const double ms = *static_cast<sqlite3_int64*>(nanoseconds) / 1e6;
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        // The write lock is held from the end of BEGIN IMMEDIATE to the end of the commit.
        const char* sql = sqlite3_sql(stmt);
        if (qstrcmp(sql, "BEGIN IMMEDIATE") == 0 || qstrcmp(sql, "COMMIT") == 0 || qstrcmp(sql, "ROLLBACK") == 0) {
            QMutexLocker locker(&slow->m_mutex);
            void* handle = sqlite3_db_handle(stmt);
            const double now = slow->m_clock.nsecsElapsed() / 1e6;
            if (sql[0] == 'B') {
                slow->m_began.insert(handle, now);
            } else if (slow->m_began.contains(handle)) {
                double& longest = slow->m_longestHold[slow->m_who.value(handle)];
                longest = qMax(longest, now - slow->m_began.take(handle));
            }
        }
        if (ms >= 100) {
            QMutexLocker locker(&slow->m_mutex);
            slow->m_lines << QStringLiteral("%1 s, %2 %3 ms: %4")
                                 .arg((slow->m_clock.nsecsElapsed() / 1e6 - ms) / 1000, 0, 'f', 1)
                                 .arg(slow->m_who.value(sqlite3_db_handle(stmt)))
                                 .arg(ms, 0, 'f', 1)
                                 .arg(QString::fromUtf8(sqlite3_sql(stmt)).left(160));
        }
        return 0;
    }
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<void*, QString> m_who;
    QHash<void*, double> m_began;
    QMap<QString, double> m_longestHold;
    QStringList m_lines;
};

// Work of a thread of its own, on a connection of its own whose slow statements are watched under
// the work's name, until stopped.
class Background
{
public:
    virtual ~Background() = default;

    void start(SlowStatements* slow)
    {
        m_thread.reset(QThread::create([this, slow] {
            TurnTrace::name(m_name);
            DbTest::TestDbManager db;
            slow->watch(db, m_name);
            run(db);
            slow->unwatch(db);
        }));
        m_thread->start();
    }

    void stop()
    {
        m_stop = true;
        m_thread->wait();
    }

protected:
    explicit Background(QString name)
        : m_name(std::move(name))
    { }
    virtual void run(DbTest::TestDbManager& db) = 0;

    const QString m_name;
    std::atomic<bool> m_stop { false };

private:
    std::unique_ptr<QThread> m_thread;
};

// Latencies of one kind of write issued from a thread of its own, every `pause` milliseconds.
class Writer : public Background
{
public:
    Writer(QString name, int pause, std::function<bool(DbTest::TestDbManager&, int)> write)
        : Background(std::move(name))
        , m_pause(pause)
        , m_write(std::move(write))
    { }

    QString summary() const
    {
        QList<double> times = m_times;
        std::sort(times.begin(), times.end());
        if (times.isEmpty()) {
            return m_name + QStringLiteral(": none");
        }
        return QStringLiteral(
            "%1: %2 writes, %3 failed; median %4 ms, 99th percentile %5 ms, longest %6 ms (issued %7 s after the start)")
            .arg(m_name)
            .arg(times.size())
            .arg(m_failures)
            .arg(times.at(times.size() / 2), 0, 'f', 1)
            .arg(times.at(times.size() * 99 / 100), 0, 'f', 1)
            .arg(times.last(), 0, 'f', 1)
            .arg(m_longestAt, 0, 'f', 1);
    }

private:
    void run(DbTest::TestDbManager& db) override
    {
        QElapsedTimer since;
        since.start();
        for (int n = 0; !m_stop; ++n) {
            QElapsedTimer timer;
            timer.start();
            const double issued = TurnTrace::now();
            const bool ok = m_write(db, n);
            const double ms = timer.nsecsElapsed() / 1e6;
            if (ms >= kLongWaitMs) {
                const double turn = TurnTrace::lastTurnAt();
                TurnTrace::event(issued,
                    QStringLiteral("%1 took %2 ms%3")
                        .arg(m_name)
                        .arg(ms, 0, 'f', 1)
                        .arg(turn >= issued ? QStringLiteral(", its turn came after %1 ms").arg(turn - issued, 0, 'f', 1)
                                            : QStringLiteral(", without a turn")));
            }
            if (m_times.isEmpty() || ms > *std::max_element(m_times.cbegin(), m_times.cend())) {
                m_longestAt = (since.elapsed() - ms) / 1000.0;
            }
            m_times << ms;
            m_failures += ok ? 0 : 1;
            QThread::msleep(m_pause);
        }
    }

    static constexpr double kLongWaitMs = 500;
    int m_pause;
    std::function<bool(DbTest::TestDbManager&, int)> m_write;
    QList<double> m_times;
    double m_longestAt = 0;
    int m_failures = 0;
};

// The search index's upkeep on a thread of its own, as the background worker runs it: a merge step,
// or else a step of listing and adding rows, a pause after each, and a look each second once
// nothing is left.
class Upkeep : public Background
{
public:
    static constexpr int kStepRows = 50;
    static constexpr int kInterval = 1000;

    Upkeep()
        : Background(QStringLiteral("upkeep"))
    { }

    QString summary() const
    {
        return QStringLiteral("upkeep meanwhile: %1 steps, %2 s, the longest %3 ms, %4 failed")
            .arg(m_steps)
            .arg(m_ms / 1000, 0, 'f', 1)
            .arg(m_longest, 0, 'f', 1)
            .arg(m_failures);
    }

private:
    void run(DbTest::TestDbManager& db) override
    {
        while (!m_stop) {
            QElapsedTimer timer;
            timer.start();
            bool ok = false;
            bool done = db.mergeSearchIndex(&ok);
            if (done && ok) {
                done = db.fillSearchIndex(kStepRows, &ok);
            }
            const qint64 ns = timer.nsecsElapsed();
            m_failures += ok ? 0 : 1;
            if (!done || !ok) {
                ++m_steps;
                m_longest = qMax(m_longest, ns / 1e6);
                m_ms += ns / 1e6;
            }
            for (int waited = 0; !m_stop && waited < (done ? kInterval : DbManager::pauseAfterStep(ns / 1000000));
                 waited += 10) {
                QThread::msleep(10);
            }
        }
    }

    int m_steps = 0;
    int m_failures = 0;
    double m_ms = 0;
    double m_longest = 0;
};

} // namespace

using namespace BenchTiming;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QStringList numbers = arguments.filter(QRegularExpression(QStringLiteral("^\\d+$")));
    const int count = numbers.isEmpty() ? 100000 : numbers.first().toInt();
    const bool reuse = arguments.contains(QStringLiteral("--reuse"));
    const bool account = arguments.contains(QStringLiteral("--account"));
    const bool stores = arguments.contains(QStringLiteral("--stores"));
    const bool ids = arguments.contains(QStringLiteral("--ids"));
    const QStringList parts = arguments.filter(QRegularExpression(QStringLiteral("^--part=\\d+$")));
    const int part = parts.isEmpty() ? 100 : parts.first().section(QLatin1Char('='), 1).toInt();
    QTextStream out(stdout);
    if (!TurnTrace::install()) {
        out << "cannot watch the file layer\n";
        return 1;
    }
    DbTest::setPasswords(QByteArray(), QByteArray());
    // Beside the database folder, which a new store starts by removing.
    const QString kept = brevantDataDirPath() + QStringLiteral("bench-removal-%1.dat").arg(count);
    if (!reuse || !QFile::exists(kept)) {
        DbTest::resetPlainDatabase();
        {
            DbTest::TestDbManager db;
            db.initDb();
            if (!DbTest::fillBenchAccount(db, count, kAccount, 0, out)) {
                return 1;
            }
            db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (%1, 'other', "
                                   "'other@example.org')")
                        .arg(kOtherAccount));
            for (int n = 0; n < kOtherMessages; ++n) {
                storeReceived(db, kOtherAccount, n);
            }
            DbTest::completeSearchIndex(db, 1000);
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        QFile::remove(kept);
        QFile::copy(DbTest::databasePath(), kept);
    } else {
        QFile::remove(DbTest::databasePath());
        QFile::remove(DbTest::databasePath() + QStringLiteral("-wal"));
        QFile::remove(DbTest::databasePath() + QStringLiteral("-shm"));
        QFile::copy(kept, DbTest::databasePath());
        out << count << " messages kept from an earlier run\n";
    }
    DbTest::TestDbManager db;
    db.initDb();

    if (stores) {
        QList<double> times;
        QList<double> merging;
        DbTest::IndexSteps steps;
        for (int n = 0; n < 2000; ++n) {
            // A store that merges a level of the index inside itself changes a level above 0.
            const QStringList before = DbTest::rows(db.db(),
                QStringLiteral("SELECT level, count(*) FROM email_search_segdir WHERE level > 0 GROUP BY level"));
            QElapsedTimer timer;
            timer.start();
            storeReceived(db, kAccount, 1000000 + n);
            const double ms = timer.nsecsElapsed() / 1e6;
            times << ms;
            if (DbTest::rows(db.db(),
                    QStringLiteral("SELECT level, count(*) FROM email_search_segdir WHERE level > 0 GROUP BY level"))
                != before) {
                merging << ms;
            }
            if (n % 50 == 49) {
                DbTest::completeSearchIndex(db, 1000, &steps);
            }
        }
        std::sort(times.begin(), times.end());
        std::sort(merging.begin(), merging.end());
        out << "2000 stores: median " << times.at(1000) << " ms, 99th percentile " << times.at(1980) << " ms, longest "
            << times.last() << " ms; " << merging.size() << " merged a level of the index inside, the longest of them "
            << (merging.isEmpty() ? 0.0 : merging.last()) << " ms\n";
        out << "upkeep between them: " << steps.merges << " merge steps, " << steps.mergeMs << " ms, the longest "
            << steps.longestMerge << " ms\n";
        return 0;
    }

    QList<int> others;
    for (const QString& id : DbTest::rows(
             db.db(), QStringLiteral("SELECT id FROM email WHERE profile_id = %1 LIMIT 10").arg(kOtherAccount))) {
        others << id.toInt();
    }
    db.exec(
        QStringLiteral("INSERT INTO custom_folder(id, profile_id, name) VALUES (77, %1, 'Folder')").arg(kOtherAccount));
    Writer store(QStringLiteral("store"), 200,
        [](DbTest::TestDbManager& own, int n) { return storeReceived(own, kOtherAccount, 2000000 + n); });
    Writer move(QStringLiteral("move"), 200, [others](DbTest::TestDbManager& own, int n) {
        return own.editEmails(others, kOtherAccount, n % 2 ? 77 : 0, Inbox, false, false);
    });
    Writer read(QStringLiteral("read state"), 200,
        [others](DbTest::TestDbManager& own, int n) { return own.setEmailsReadState(others, n % 2); });
    Writer lock(QStringLiteral("lock probe"), 20, [](DbTest::TestDbManager& own, int) {
        if (!own.beginTransaction()) {
            return false;
        }
        const bool ok = own.exec(QStringLiteral("UPDATE app_settings SET check_inbox_time = check_inbox_time"));
        return own.commitTransaction() && ok;
    });
    const QList<Writer*> writers { &store, &move, &read, &lock };

    if (!account) {
        // Empty Trash: removed for good by the window, then the cleaner's pass.
        db.exec(QStringLiteral("UPDATE email SET is_completely_removed = 1 WHERE profile_id = %1 AND id % 100 < %2")
                    .arg(kAccount)
                    .arg(part));
    }
    // Starts the log over, so that its file's size tells the longest the log grew in the removal.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    QElapsedTimer removal;
    removal.start();
    // The cleaner's read takes a snapshot and no lock: the writers start with the deletion.
    QList<Email> removed;
    bool ok = true;
    if (!account && ids) {
        for (const QString& id : DbTest::rows(db.db(),
                 QStringLiteral("SELECT id FROM email WHERE profile_id = %1 AND is_completely_removed = 1 ORDER BY id")
                     .arg(kAccount))) {
            Email email;
            email.setId(id.toInt());
            removed << email;
        }
        out << removed.size() << " removed messages' ids read in " << removal.elapsed() / 1000.0 << " s\n";
    } else if (!account) {
        removed = db.removedEmails(kAccount, &ok);
        out << removed.size() << " removed messages read in " << removal.elapsed() / 1000.0 << " s (peak memory "
            << peakMb() << " MB)\n";
    }
    SlowStatements slow;
    Upkeep upkeep;
    upkeep.start(&slow);
    for (Writer* writer : writers) {
        writer->start(&slow);
    }
    removal.restart();
    slow.restart();
    TurnTrace::restart();
    const double cpu = cpuNow();
    // On a worker thread and a connection of its own, as the cleaner and account removal run.
    std::unique_ptr<QThread> remover(QThread::create([&] {
        TurnTrace::name(QStringLiteral("removal"));
        DbTest::TestDbManager own;
        slow.watch(own, QStringLiteral("removal"));
        ok = ok
            && (account ? own.removeEmailByProfileId(kAccount) && own.removeProfileById(kAccount)
                        : own.removeEmails(removed));
        slow.unwatch(own);
    }));
    remover->start();
    remover->wait();
    out << (account ? QStringLiteral("account of %1 messages removed").arg(count) : QStringLiteral("deleted"));
    out << (ok ? "" : " (FAILED)") << " in " << removal.elapsed() / 1000.0 << " s (CPU " << (cpuNow() - cpu) / 1000
        << " s)\n";
    for (Writer* writer : writers) {
        writer->stop();
    }
    upkeep.stop();
    for (Writer* writer : writers) {
        out << "  " << writer->summary() << "\n";
    }
    out << "  " << upkeep.summary() << "\n";
    out << "  longest write-lock holds (BEGIN IMMEDIATE to the end of COMMIT): " << slow.longestHolds() << "\n";
    // The log's file keeps the size of the longest the log was (it starts over from its head).
    out << "  the log's file: " << QFileInfo(DbTest::databasePath() + QStringLiteral("-wal")).size() / 1000000
        << " MB\n";
    for (const QString& line : slow.lines()) {
        out << "  slow: " << line << "\n";
    }
    for (const QString& line : TurnTrace::lines()) {
        out << "  " << line << "\n";
    }
    removal.restart();
    DbTest::IndexSteps steps;
    DbTest::completeSearchIndex(db, 1000, &steps);
    out << "upkeep afterwards: " << steps.merges << " merge steps, " << steps.mergeMs / 1000 << " s, the longest "
        << steps.longestMerge << " ms\n";
    out << "left: "
        << DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM email WHERE profile_id = 1")).toInt()
        << " messages of the account, "
        << DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM email_search_old")).toInt()
        << " kept texts; index "
        << DbTest::scalar(db.db(), QStringLiteral("SELECT sum(length(block)) FROM email_search_segments")).toLongLong()
            / 1000000
        << " MB\n";
    return 0;
}
