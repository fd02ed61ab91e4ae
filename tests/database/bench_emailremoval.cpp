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
#include "benchwriters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QTextStream>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace BenchWriters;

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
    const auto otherAccount = [](DbTest::TestDbManager& db) {
        db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (%1, 'other', 'other@example.org')")
                    .arg(kOtherAccount));
        for (int n = 0; n < kOtherMessages; ++n) {
            storeReceived(db, kOtherAccount, n);
        }
        return DbTest::completeSearchIndex(db, 1000);
    };
    if (!benchStore(QStringLiteral("bench-removal-%1.dat").arg(count), count, kAccount, reuse, otherAccount, out)) {
        return 1;
    }
    DbTest::TestDbManager db;
    db.initDb();

    if (stores) {
        QList<double> times;
        QList<double> merging;
        DbTest::IndexSteps steps;
        for (int n = 0; n < 2000; ++n) {
            // A store changes a level above the first when it merges the first one after its commit
            // (bench_fetchstore tells that merge apart), or a whole level inside it.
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
            << times.last() << " ms; " << merging.size() << " changed a level above the first, the longest of them "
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
