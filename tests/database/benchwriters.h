#pragma once

// For benchmarks of writers side by side: threads that each write on a connection of their own,
// and the write-lock holds and slow statements of each connection, told afterwards.

#include "benchtiming.h"
#include "bulkemails.h"
#include "database/ciphersqldriver.h"
#include "database/dbmanager.h"
#include "dbtestutils.h"
#include "turntrace.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QTextStream>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace BenchWriters {

inline Email received(int profileId, int n)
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
inline bool storeReceived(DbManager& db, int profileId, int n)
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

// Replaces the file at `path` (and its log) with a copy of `kept`.
inline bool copyStore(const QString& kept, const QString& path)
{
    for (const char* log : { "", "-wal", "-shm" }) {
        QFile::remove(path + QLatin1String(log));
    }
    return QFile::copy(kept, path);
}

// The benchmark's plain store of an account of `count` messages (its search index complete and
// merged), with what `extra` adds, kept in the data folder as `name` (the database folder is
// removed by a new store) so that a later run (`reuse`) starts from a copy. Watches the turn to
// write; says on `out` what it did, or why it failed.
inline bool benchStore(const QString& name, int count, int profileId, bool reuse,
    const std::function<bool(DbTest::TestDbManager&)>& extra, QTextStream& out)
{
    if (!TurnTrace::install()) {
        out << "cannot watch the file layer\n";
        return false;
    }
    DbTest::setPasswords(QByteArray(), QByteArray());
    const QString kept = brevantDataDirPath() + name;
    if (reuse && QFile::exists(kept)) {
        out << count << " messages kept from an earlier run\n";
        return copyStore(kept, DbTest::databasePath());
    }
    DbTest::resetPlainDatabase();
    {
        DbTest::TestDbManager db;
        db.initDb();
        if (!DbTest::fillBenchAccount(db, count, profileId, 0, out) || !extra(db)) {
            return false;
        }
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QFile::remove(kept);
    return QFile::copy(DbTest::databasePath(), kept);
}

// The median, the 99th percentile and the longest of some milliseconds, as text.
inline QString spread(QList<double> times)
{
    if (times.isEmpty()) {
        return QStringLiteral("none");
    }
    std::sort(times.begin(), times.end());
    return QStringLiteral("%1: median %2 ms, 99th percentile %3 ms, longest %4 ms")
        .arg(times.size())
        .arg(times.at(times.size() / 2), 0, 'f', 1)
        .arg(times.at(times.size() * 99 / 100), 0, 'f', 1)
        .arg(times.last(), 0, 'f', 1);
}

inline sqlite3* handleOf(DbTest::TestDbManager& db)
{
    return static_cast<sqlite3*>(db.db().driver()->handle().value<void*>());
}

// Each connection's holds of the write lock (from the end of BEGIN IMMEDIATE to the end of the
// commit, which includes the checkpoint it runs), those of transactions that merged the search
// index's first level apart, and its statements that took 100 ms or more.
class SlowStatements
{
public:
    SlowStatements() { m_clock.start(); }
    void restart() { m_clock.restart(); }
    void watch(DbTest::TestDbManager& db, const QString& who)
    {
        QMutexLocker locker(&m_mutex);
        m_who.insert(handleOf(db), who);
        sqlite3_trace_v2(handleOf(db), SQLITE_TRACE_PROFILE, &SlowStatements::profiled, this);
    }
    void unwatch(DbTest::TestDbManager& db) { sqlite3_trace_v2(handleOf(db), 0, nullptr, nullptr); }
    // Watches as `who`'s the connections this thread opens from now on (those of code that keeps
    // its connection to itself, such as a worker); before any connection opens.
    void watchOpened(const QString& who)
    {
        t_opening = { this, who };
        installOpened();
    }
    // Watches the connections that threads of these classes open from now on, each as its
    // class's; the holds of their transactions are told apart by what they did (" merging" the
    // first level, a " merge step", a " dismantle" of an index set aside, a " fill"); before any
    // connection opens.
    void watchThreads(const QStringList& classNames)
    {
        s_threads = { this, classNames };
        installOpened();
    }
    // The connection's holds from now on count as `who`'s (one kind of write of a writer).
    void rename(DbTest::TestDbManager& db, const QString& who)
    {
        QMutexLocker locker(&m_mutex);
        m_who.insert(handleOf(db), who);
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
        for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
            holds
                << QStringLiteral("%1 %2 ms").arg(it.key()).arg(*std::max_element(it->cbegin(), it->cend()), 0, 'f', 1);
        }
        return holds.join(QStringLiteral(", "));
    }
    // The holds of the connection watched as `who`, of its first-level merges (`who` and
    // " merging") and of its other merges (" merge step").
    QList<double> holds(const QString& who)
    {
        QMutexLocker locker(&m_mutex);
        return m_holds.value(who);
    }

private:
    static void installOpened()
    {
        // As the client starts SQLite (TurnTrace::install()); this call starts it.
        CipherSqlDriver::registerDriver();
        static const bool installed
            = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&SlowStatements::opened)) == SQLITE_OK;
        Q_UNUSED(installed)
    }
    static int opened(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        SlowStatements* slow = t_opening.first;
        QString who = t_opening.second;
        QThread* thread = QThread::currentThread();
        const QString className = thread ? QString::fromLatin1(thread->metaObject()->className()) : QString();
        if (!slow && s_threads.first && s_threads.second.contains(className)) {
            slow = s_threads.first;
            who = className;
        }
        if (slow) {
            QMutexLocker locker(&slow->m_mutex);
            slow->m_who.insert(db, who);
            sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &SlowStatements::profiled, slow);
        }
        return SQLITE_OK;
    }
    static inline thread_local std::pair<SlowStatements*, QString> t_opening { nullptr, QString() };
    static inline std::pair<SlowStatements*, QStringList> s_threads { nullptr, QStringList() };
    static int profiled(unsigned, void* self, void* statement, void* nanoseconds)
    {
        auto* slow = static_cast<SlowStatements*>(self);
        const double ms = *static_cast<sqlite3_int64*>(nanoseconds) / 1e6;
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        const char* sql = sqlite3_sql(stmt);
        void* handle = sqlite3_db_handle(stmt);
        if (qstrcmp(sql, "BEGIN IMMEDIATE") == 0 || qstrcmp(sql, "COMMIT") == 0 || qstrcmp(sql, "ROLLBACK") == 0) {
            QMutexLocker locker(&slow->m_mutex);
            const double now = slow->m_clock.nsecsElapsed() / 1e6;
            if (sql[0] == 'B') {
                slow->m_began.insert(handle, now);
            } else if (slow->m_began.contains(handle)) {
                const QString who = slow->m_who.value(handle) + slow->m_merging.take(handle);
                slow->m_holds[who] << now - slow->m_began.take(handle);
            }
        } else if (std::strstr(sql, "'merge=")) {
            // The first level's merges (of its 8 segments and more), or the upkeep's steps.
            QMutexLocker locker(&slow->m_mutex);
            if (slow->m_began.contains(handle) && !slow->m_merging.value(handle).endsWith(QLatin1String("merging"))) {
                slow->m_merging.insert(handle,
                    std::strstr(sql, ",8')") ? QStringLiteral(" merging") : QStringLiteral(" merge step"));
            }
        } else if (std::strstr(sql, "_retired_") || std::strstr(sql, "_scan WHERE too_large = 0 ORDER BY")
            || std::strstr(sql, "search_listing")) {
            // The upkeep's other steps: an index set aside taken apart, rows listed or added.
            QMutexLocker locker(&slow->m_mutex);
            if (slow->m_began.contains(handle) && slow->m_merging.value(handle).isEmpty()) {
                slow->m_merging.insert(
                    handle, std::strstr(sql, "_retired_") ? QStringLiteral(" dismantle") : QStringLiteral(" fill"));
            }
        }
        if (ms >= 100) {
            QMutexLocker locker(&slow->m_mutex);
            slow->m_lines << QStringLiteral("%1 s, %2 %3 ms: %4")
                                 .arg((slow->m_clock.nsecsElapsed() / 1e6 - ms) / 1000, 0, 'f', 1)
                                 .arg(slow->m_who.value(handle))
                                 .arg(ms, 0, 'f', 1)
                                 .arg(QString::fromUtf8(sql).left(160));
        }
        return 0;
    }
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<void*, QString> m_who;
    QHash<void*, double> m_began;
    QHash<void*, QString> m_merging;
    QMap<QString, QList<double>> m_holds;
    QStringList m_lines;
};

// A write of ten messages as the client's call makes it, for the sqlcipher shell: its kind ("move",
// "flag", "Trash") and its UPDATE with the values written in.
struct ShellWrite
{
    QString kind;
    QString statement;
};

// The statement with its "%1" the ids and its bound values written in (a null value as NULL).
inline QString shellStatement(QString statement, const QList<int>& ids, const QVariantMap& binds = {})
{
    QStringList idTexts;
    for (int id : ids) {
        idTexts << QString::number(id);
    }
    statement.replace(QStringLiteral("%1"), idTexts.join(QLatin1Char(',')));
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        const QVariant& value = it.value();
        statement.replace(QRegularExpression(QRegularExpression::escape(it.key()) + QStringLiteral("\\b")),
            value.isNull() ? QStringLiteral("NULL")
                           : value.type() == QVariant::Bool ? QString::number(value.toBool() ? 1 : 0)
                                                            : value.toString());
    }
    return statement;
}

// The writes run by the sqlcipher shell on the file (`key` its password, null for a plain one),
// `rounds` times in turn, each in a transaction of its own, as the client runs them: per kind,
// the milliseconds from the end of BEGIN IMMEDIATE to the end of COMMIT.
inline QMap<QString, QList<double>> shellHolds(
    const QString& path, const QString& key, const QList<ShellWrite>& writes, int rounds)
{
    QString script = QStringLiteral("PRAGMA synchronous = NORMAL;\n");
    for (int round = 0; round < rounds; ++round) {
        for (const ShellWrite& write : writes) {
            script += QStringLiteral("BEGIN IMMEDIATE;\n.print hold %1\n.timer on\n%2;\nCOMMIT;\n.timer off\n")
                          .arg(write.kind, write.statement);
        }
    }
    QMap<QString, QList<double>> holds;
    QList<double>* current = nullptr;
    // Started without copying the bench (see BenchTiming::runShell).
    for (const QString& line : BenchTiming::runShell(path, key, script, 3600 * 1000)) {
        if (line.startsWith(QLatin1String("hold "))) {
            current = &holds[line.mid(5)];
            *current << 0;
        } else if (line.startsWith(QLatin1String("Run Time: real ")) && current) {
            current->last() += line.section(QLatin1Char(' '), 3, 3).toDouble() * 1000;
        }
    }
    return holds;
}

// The kinds of a user's writes of a few messages.
const QStringList kWriteKinds { QStringLiteral("move"), QStringLiteral("flag"), QStringLiteral("Trash") };

// The n-th write of a user's turn over the same messages: a move (`move(true)`), the read state
// (read, unread the next time), Trash, and a move out of Trash (`move(false)`). Its holds of the
// write lock count as `who`'s of its kind ("who: move").
inline bool turnWrite(SlowStatements& slow, DbTest::TestDbManager& db, const QString& who, const QList<int>& ids,
    int n, const std::function<bool(bool first)>& move)
{
    const int step = n % 4;
    slow.rename(db, who + QStringLiteral(": ") + kWriteKinds.at(step == 3 ? 0 : step));
    switch (step) {
    case 1:
        return db.setEmailsReadState(ids, n % 8 == 1);
    case 2:
        return db.setEmailsDeletedState(ids, true);
    default:
        return move(step == 0);
    }
}

// Each kind's holds of `who`'s writes of `messages` messages beside the shell's for the same UPDATE.
inline void tellHolds(QTextStream& out, SlowStatements& slow, const QString& who, int messages,
    const QMap<QString, QList<double>>& shell, const QString& shellLoad)
{
    for (const QString& kind : kWriteKinds) {
        QList<double> client = slow.holds(who + QStringLiteral(": ") + kind);
        QList<double> reference = shell.value(kind);
        std::sort(reference.begin(), reference.end());
        std::sort(client.begin(), client.end());
        const double ratio = client.isEmpty() || reference.isEmpty()
            ? 0
            : client.at(client.size() / 2) / reference.at(reference.size() / 2);
        out << "  " << who << ", " << kind << " of " << messages << " messages, write lock held: " << spread(client)
            << "\n    the sqlcipher shell, the same UPDATE (load " << shellLoad << "): " << spread(reference)
            << "; medians client / shell: " << ratio << "\n";
    }
}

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
        if (m_times.isEmpty()) {
            return m_name + QStringLiteral(": none");
        }
        return QStringLiteral("%1: writes %2, %3 failed (the longest issued %4 s after the start)")
            .arg(m_name)
            .arg(spread(m_times))
            .arg(m_failures)
            .arg(m_longestAt, 0, 'f', 1);
    }
    // The writes issued from `fromMs` to `toMs` (TurnTrace's moments): each whole, and its wait
    // for the turn.
    QString summary(double fromMs, double toMs) const
    {
        QList<double> times;
        QList<double> waits;
        for (int i = 0; i < m_times.size(); ++i) {
            if (m_issuedAt.at(i) >= fromMs && m_issuedAt.at(i) <= toMs) {
                times << m_times.at(i);
                waits << m_waits.at(i);
            }
        }
        return QStringLiteral("%1: writes %2; their waits for the turn %3").arg(m_name, spread(times), spread(waits));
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
            const double turnAt = TurnTrace::lastTurnAt();
            m_issuedAt << issued;
            m_waits << (turnAt >= issued ? turnAt - issued : 0.0);
            if (ms >= kLongWaitMs) {
                const double turn = TurnTrace::lastTurnAt();
                TurnTrace::event(issued,
                    QStringLiteral("%1 took %2 ms%3")
                        .arg(m_name)
                        .arg(ms, 0, 'f', 1)
                        .arg(turn >= issued
                                ? QStringLiteral(", its turn came after %1 ms").arg(turn - issued, 0, 'f', 1)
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
    QList<double> m_issuedAt;
    QList<double> m_waits;
    double m_longestAt = 0;
    int m_failures = 0;
};

} // namespace BenchWriters
