#pragma once

// For benchmarks: who held the turn to write and the write lock, who waited for the turn, and what
// the copies of the log into the file cost. Watches the turn (WriteQueue's watcher) and SQLite's
// file layer (a wrapper of the default one, installed before any connection opens): each thread's
// longest wait for its turn and longest hold of the write lock (a thread without a name given is
// named by its class), each turn's length and what it did (a transaction, a copy of the log), each
// copy's pages, time and sync time, and any single read, write or sync of the files that took
// long. Moments are seconds since restart().

#include "database/ciphersqldriver.h"
#include "database/writequeue.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace TurnTrace {

namespace Detail {

    // Turns, copies and single calls from this long on are listed.
    constexpr double kLongTurnMs = 200;
    constexpr double kLongCopyMs = 200;
    constexpr double kLongCallMs = 100;

    // This thread's processor time.
    inline double cpuMs()
    {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
    }

    // This thread's time on a processor and waiting for one (runnable, not running); the rest of
    // a span the thread was blocked (a lock, the disk). The processor time comes from the
    // thread's clock: the scheduler's count in schedstat moves only at a tick or a switch, so a
    // hold of a millisecond begun right after a wake-up read as no processor time at all (a
    // store's holds: 14.7 s on a processor by schedstat, about 22 s by the clock). The wait for a
    // processor is counted when the thread gets one, so it is exact at any moment it runs.
    struct Sched
    {
        double cpuMs = 0;
        double queuedMs = 0;
    };
    inline Sched sched()
    {
        Sched s;
        s.cpuMs = cpuMs();
        if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0;
            unsigned long long queued = 0;
            if (std::fscanf(file, "%llu %llu", &run, &queued) == 2) {
                s.queuedMs = queued / 1e6;
            }
            std::fclose(file);
        }
        return s;
    }

    struct Thread
    {
        QString name = QStringLiteral("other");
        bool named = false;
        double askedAt = -1;
        double turnAt = -1;
        double lastTurnAt = -1;
        bool wroteInTurn = false;
        bool holdsWriteLock = false;
        double lockedAt = -1;
        Sched lockedSched;
        double ioMsInHold = 0;
        int copiesInTurn = 0;
        double copyMsInTurn = 0;
        int syncsInTurn = 0;
        double syncMsInTurn = 0;
        bool startedOverInTurn = false;
        double copyAt = -1;
        int copyPages = 0;
        double copySyncMs = 0;
        int copySyncs = 0;
        double copyIoMs = 0;
        double copyCpuAt = 0;
        bool copyInTurn = false;
    };
    inline thread_local Thread t_thread;

    inline std::atomic<qint64> s_originNs { 0 };
    inline QMutex s_mutex;
    inline std::vector<std::pair<double, QString>> s_events;
    inline double s_longestTurn = 0;
    inline QString s_longestTurnText;
    inline double s_longestCopy = 0;
    inline QString s_longestCopyText;
    // Per thread: the longest wait for the turn and the longest hold of the write lock, and when
    // each began.
    inline QMap<QString, std::pair<double, double>> s_longestWaits;
    inline QMap<QString, std::pair<double, double>> s_longestHolds;
    // Per thread: how many turns and holds of the write lock, and their time together.
    struct Total
    {
        int count = 0;
        double ms = 0;
        void add(double more)
        {
            ++count;
            ms += more;
        }
    };
    inline QMap<QString, Total> s_waits;
    inline QMap<QString, Total> s_holds;
    // Per thread: of its holds of the write lock, the time on a processor, waiting for one, and
    // blocked; together, and of the holds from kLongTurnMs on.
    struct HoldTimes
    {
        double cpuMs = 0;
        double queuedMs = 0;
        double blockedMs = 0;
        double ioMs = 0;
        void add(double ms, double cpu, double queued, double io)
        {
            cpuMs += cpu;
            queuedMs += queued;
            blockedMs += qMax(0.0, ms - cpu - queued);
            ioMs += io;
        }
    };
    inline QMap<QString, HoldTimes> s_holdTimes;
    inline QMap<QString, HoldTimes> s_longHoldTimes;
    inline int s_copies = 0;
    inline int s_copiesInTurn = 0;
    inline double s_copyMs = 0;
    inline double s_copyMsInTurn = 0;
    // Per thread: copies, their time, and the longest.
    struct Copies
    {
        int count = 0;
        double ms = 0;
        double longest = 0;
    };
    inline QMap<QString, Copies> s_copiesBy;

    inline sqlite3_vfs s_vfs;
    inline sqlite3_vfs* s_default = nullptr;
    // Those of the file and of the log (which takes no locks of its own).
    inline const sqlite3_io_methods* s_methods = nullptr;
    inline const sqlite3_io_methods* s_logBase = nullptr;
    inline sqlite3_io_methods s_mainMethods;
    inline sqlite3_io_methods s_logMethods;

    // The name given to this thread, else its class (the client's own threads).
    inline QString threadName()
    {
        if (t_thread.named) {
            return t_thread.name;
        }
        QThread* thread = QThread::currentThread();
        return thread ? QString::fromLatin1(thread->metaObject()->className()) : t_thread.name;
    }

    inline qint64 clockNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    inline double now()
    {
        return (clockNs() - s_originNs) / 1e6;
    }

    // Syncs of the file and of the log: how many, and their time.
    inline int s_syncs[2] = { 0, 0 };
    inline double s_syncMs[2] = { 0, 0 };

    inline void event(double at, const QString& text)
    {
        QMutexLocker locker(&s_mutex);
        s_events.emplace_back(at, text);
    }

    inline QString at(double ms)
    {
        return QString::number(ms / 1000, 'f', 2) + QStringLiteral(" s");
    }

    // A turn or a copy that took `ms` from `began`: kept when the longest, listed when long.
    // Called holding s_mutex.
    inline void timed(
        double ms, double began, const QString& text, double longMs, double* longest, QString* longestText)
    {
        if (ms > *longest) {
            *longest = ms;
            *longestText = text + QStringLiteral(" at ") + at(began);
        }
        if (ms >= longMs) {
            s_events.emplace_back(began, text);
        }
    }

    inline void turn(WriteQueue::Moment moment)
    {
        Thread& t = t_thread;
        if (moment == WriteQueue::Moment::Asked) {
            t.askedAt = now();
            return;
        }
        if (moment == WriteQueue::Moment::Taken) {
            t.turnAt = now();
            if (t.askedAt >= 0) {
                QMutexLocker locker(&s_mutex);
                auto& longest = s_longestWaits[threadName()];
                s_waits[threadName()].add(t.turnAt - t.askedAt);
                if (t.turnAt - t.askedAt > longest.first) {
                    longest = { t.turnAt - t.askedAt, t.askedAt };
                }
                t.askedAt = -1;
            }
            t.lastTurnAt = t.turnAt;
            t.wroteInTurn = t.holdsWriteLock;
            t.copiesInTurn = 0;
            t.copyMsInTurn = 0;
            t.syncsInTurn = 0;
            t.syncMsInTurn = 0;
            t.startedOverInTurn = false;
            return;
        }
        if (t.turnAt < 0) {
            return;
        }
        const double ms = now() - t.turnAt;
        QString what = t.wroteInTurn ? QStringLiteral("a transaction") : QStringLiteral("no transaction");
        if (t.startedOverInTurn) {
            what += QStringLiteral(" that started the log over");
        }
        if (t.syncsInTurn > 0) {
            what += QStringLiteral(", %1 syncs (%2 ms)").arg(t.syncsInTurn).arg(t.syncMsInTurn, 0, 'f', 1);
        }
        if (t.copiesInTurn > 0) {
            what += QStringLiteral(" and %1 copies of the log (%2 ms)").arg(t.copiesInTurn).arg(t.copyMsInTurn, 0, 'f', 1);
        }
        const QString text = QStringLiteral("turn of %1: %2 ms, %3").arg(threadName()).arg(ms, 0, 'f', 1).arg(what);
        // Called under the queue's lock: only what is cheap.
        QMutexLocker locker(&s_mutex);
        timed(ms, t.turnAt, text, kLongTurnMs, &s_longestTurn, &s_longestTurnText);
        t.turnAt = -1;
    }

    inline bool isLog(sqlite3_file* file)
    {
        return file->pMethods == &s_logMethods;
    }

    inline const sqlite3_io_methods* base(sqlite3_file* file)
    {
        return isLog(file) ? s_logBase : s_methods;
    }

    inline void longCall(const char* call, sqlite3_file* file, double start, double ms)
    {
        if (t_thread.lockedAt >= 0) {
            t_thread.ioMsInHold += ms;
        }
        if (t_thread.copyAt >= 0 && call[0] != 's') {
            t_thread.copyIoMs += ms;
        }
        if (ms >= kLongCallMs) {
            event(start,
                QStringLiteral("%1 of the %2 by %3: %4 ms%5")
                    .arg(QLatin1String(call))
                    .arg(isLog(file) ? QStringLiteral("log") : QStringLiteral("file"))
                    .arg(threadName())
                    .arg(ms, 0, 'f', 1)
                    .arg(t_thread.copyAt >= 0 ? QStringLiteral(" (in a copy)") : QString()));
        }
    }

    inline int shmLock(sqlite3_file* file, int offset, int n, int flags)
    {
        const int rc = s_methods->xShmLock(file, offset, n, flags);
        if (rc != SQLITE_OK || n != 1 || !(flags & SQLITE_SHM_EXCLUSIVE)) {
            return rc;
        }
        Thread& t = t_thread;
        const bool lock = flags & SQLITE_SHM_LOCK;
        if (offset == 0) {
            // The log's write lock: a transaction.
            t.holdsWriteLock = lock;
            if (lock && t.turnAt >= 0) {
                t.wroteInTurn = true;
            }
            if (lock) {
                t.lockedAt = now();
                t.lockedSched = sched();
                t.ioMsInHold = 0;
            } else if (t.lockedAt >= 0) {
                const double ms = now() - t.lockedAt;
                const Sched end = sched();
                const double cpu = end.cpuMs - t.lockedSched.cpuMs;
                const double queued = end.queuedMs - t.lockedSched.queuedMs;
                QMutexLocker locker(&s_mutex);
                auto& longest = s_longestHolds[threadName()];
                s_holds[threadName()].add(ms);
                s_holdTimes[threadName()].add(ms, cpu, queued, t.ioMsInHold);
                if (ms > longest.first) {
                    longest = { ms, t.lockedAt };
                }
                if (ms >= kLongTurnMs) {
                    s_longHoldTimes[threadName()].add(ms, cpu, queued, t.ioMsInHold);
                    s_events.emplace_back(t.lockedAt,
                        QStringLiteral("write lock held by %1: %2 ms (on a processor %3 ms, waiting for one %4 ms, "
                                       "blocked %5 ms; reads, writes and syncs %6 ms)")
                            .arg(threadName())
                            .arg(ms, 0, 'f', 1)
                            .arg(cpu, 0, 'f', 1)
                            .arg(queued, 0, 'f', 1)
                            .arg(qMax(0.0, ms - cpu - queued), 0, 'f', 1)
                            .arg(t.ioMsInHold, 0, 'f', 1));
                }
                t.lockedAt = -1;
            }
        } else if (offset == 1 && lock) {
            // The checkpoint lock: a copy begins.
            t.copyAt = now();
            t.copyPages = 0;
            t.copySyncMs = 0;
            t.copySyncs = 0;
            t.copyIoMs = 0;
            t.copyCpuAt = cpuMs();
            t.copyInTurn = t.turnAt >= 0;
        } else if (offset == 1 && t.copyAt >= 0) {
            const double ms = now() - t.copyAt;
            // SQLite ends the transaction before its commit's hook runs: a copy after a commit in
            // the same turn is the one of a log past the bound.
            const QString where = t.holdsWriteLock ? QStringLiteral("inside a commit")
                : !t.copyInTurn                    ? QStringLiteral("outside the turn")
                : t.wroteInTurn                    ? QStringLiteral("after a commit in its turn")
                                                   : QStringLiteral("in a turn of its own");
            const QString text = QStringLiteral("copy of the log by %1 %2: %3 ms (processor %8 ms), %4 pages, %5 syncs %6 ms, reads and writes %7 ms")
                                     .arg(threadName())
                                     .arg(where)
                                     .arg(ms, 0, 'f', 1)
                                     .arg(t.copyPages)
                                     .arg(t.copySyncs)
                                     .arg(t.copySyncMs, 0, 'f', 1)
                                     .arg(t.copyIoMs, 0, 'f', 1)
                                     .arg(cpuMs() - t.copyCpuAt, 0, 'f', 1);
            if (t.turnAt >= 0) {
                ++t.copiesInTurn;
                t.copyMsInTurn += ms;
            }
            QMutexLocker locker(&s_mutex);
            ++s_copies;
            s_copyMs += ms;
            Copies& by = s_copiesBy[threadName()];
            ++by.count;
            by.ms += ms;
            by.longest = qMax(by.longest, ms);
            if (t.turnAt >= 0) {
                ++s_copiesInTurn;
                s_copyMsInTurn += ms;
            }
            timed(ms, t.copyAt, text, kLongCopyMs, &s_longestCopy, &s_longestCopyText);
            t.copyAt = -1;
        }
        return rc;
    }

    inline int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        const double start = now();
        const int rc = base(file)->xWrite(file, data, amount, offset);
        longCall("write", file, start, now() - start);
        if (!isLog(file) && t_thread.copyAt >= 0) {
            ++t_thread.copyPages;
        }
        // The log's header, written when it starts over.
        if (isLog(file) && offset == 0) {
            t_thread.startedOverInTurn = true;
        }
        return rc;
    }

    inline int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
    {
        const double start = now();
        const int rc = base(file)->xRead(file, data, amount, offset);
        longCall("read", file, start, now() - start);
        return rc;
    }

    inline int sync(sqlite3_file* file, int flags)
    {
        const double start = now();
        const int rc = base(file)->xSync(file, flags);
        const double ms = now() - start;
        longCall("sync", file, start, ms);
        if (t_thread.copyAt >= 0) {
            t_thread.copySyncMs += ms;
            ++t_thread.copySyncs;
        }
        {
            QMutexLocker locker(&s_mutex);
            ++s_syncs[isLog(file) ? 1 : 0];
            s_syncMs[isLog(file) ? 1 : 0] += ms;
        }
        if (t_thread.turnAt >= 0) {
            ++t_thread.syncsInTurn;
            t_thread.syncMsInTurn += ms;
        }
        return rc;
    }

    inline int truncate(sqlite3_file* file, sqlite3_int64 size)
    {
        const double start = now();
        const int rc = base(file)->xTruncate(file, size);
        longCall("truncate", file, start, now() - start);
        return rc;
    }

    inline int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int rc = s_default->xOpen(s_default, name, file, flags, outFlags);
        if (rc != SQLITE_OK || !file->pMethods || !(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL))) {
            return rc;
        }
        const bool log = flags & SQLITE_OPEN_WAL;
        const sqlite3_io_methods*& base = log ? s_logBase : s_methods;
        sqlite3_io_methods& watched = log ? s_logMethods : s_mainMethods;
        if (!base && (log || file->pMethods->iVersion >= 2)) {
            base = file->pMethods;
            watched = *base;
            if (!log) {
                watched.xShmLock = shmLock;
            }
            watched.xWrite = write;
            watched.xRead = read;
            watched.xSync = sync;
            watched.xTruncate = truncate;
        }
        if (base && file->pMethods == base) {
            file->pMethods = &watched;
        }
        return rc;
    }

} // namespace Detail

// Installs the watchers; before any connection opens.
inline bool install()
{
    using namespace Detail;
    // As the client starts SQLite (without its memory counts, which every allocation of every
    // connection would count under one mutex): the first call below starts it.
    CipherSqlDriver::registerDriver();
    s_originNs = clockNs();
    s_default = sqlite3_vfs_find(nullptr);
    if (!s_default) {
        return false;
    }
    s_vfs = *s_default;
    s_vfs.zName = "turntrace";
    s_vfs.xOpen = open;
    WriteQueue::setWatcher(turn);
    return sqlite3_vfs_register(&s_vfs, 1) == SQLITE_OK;
}

// Names this thread's turns, copies and calls.
inline void name(const QString& name)
{
    Detail::t_thread.name = name;
    Detail::t_thread.named = true;
}

// Forgets what was seen; moments count from now.
inline void restart()
{
    using namespace Detail;
    QMutexLocker locker(&s_mutex);
    s_originNs = clockNs();
    s_events.clear();
    s_longestTurn = s_longestCopy = s_copyMs = s_copyMsInTurn = 0;
    s_longestTurnText.clear();
    s_longestCopyText.clear();
    s_copies = s_copiesInTurn = 0;
    s_copiesBy.clear();
    s_longestWaits.clear();
    s_longestHolds.clear();
    s_waits.clear();
    s_holds.clear();
    s_holdTimes.clear();
    s_longHoldTimes.clear();
    s_syncs[0] = s_syncs[1] = 0;
    s_syncMs[0] = s_syncMs[1] = 0;
}

// Milliseconds since restart().
inline double now()
{
    return Detail::now();
}

// When this thread last took the turn (ms since restart(), -1 before).
inline double lastTurnAt()
{
    return Detail::t_thread.lastTurnAt;
}

// The thread's turns to write since restart(): how many, and the milliseconds it waited for them
// together; the same of its holds of the write lock, and of its copies of the log.
inline Detail::Total waits(const QString& thread)
{
    QMutexLocker locker(&Detail::s_mutex);
    return Detail::s_waits.value(thread);
}

inline Detail::Total holds(const QString& thread)
{
    QMutexLocker locker(&Detail::s_mutex);
    return Detail::s_holds.value(thread);
}

inline Detail::Total copies(const QString& thread)
{
    QMutexLocker locker(&Detail::s_mutex);
    const Detail::Copies copies = Detail::s_copiesBy.value(thread);
    return { copies.count, copies.ms };
}

// Adds a line to the time line.
inline void event(double at, const QString& text)
{
    Detail::event(at, text);
}

// The longest wait for the turn and hold of the write lock of each thread, the longest turn and
// copy, the copies' totals, then the time line.
inline QStringList lines()
{
    using namespace Detail;
    QMutexLocker locker(&s_mutex);
    QStringList lines;
    for (const auto& longest : { std::make_pair(QStringLiteral("wait for the turn"), &s_longestWaits),
             std::make_pair(QStringLiteral("hold of the write lock"), &s_longestHolds) }) {
        QStringList each;
        for (auto it = longest.second->cbegin(); it != longest.second->cend(); ++it) {
            each << QStringLiteral("%1 %2 ms (at %3)").arg(it.key()).arg(it.value().first, 0, 'f', 1).arg(at(it.value().second));
        }
        lines << QStringLiteral("longest %1: %2").arg(longest.first, each.join(QStringLiteral(", ")));
    }
    for (const auto& kind : { std::make_pair(QStringLiteral("all"), &s_holdTimes),
             std::make_pair(QStringLiteral("those of %1 ms and more").arg(kLongTurnMs), &s_longHoldTimes) }) {
        QStringList each;
        for (auto it = kind.second->cbegin(); it != kind.second->cend(); ++it) {
            each << QStringLiteral("%1 on a processor %2 s, waiting for one %3 s, blocked %4 s (reads, writes and "
                                   "syncs %5 s)")
                        .arg(it.key())
                        .arg(it->cpuMs / 1000, 0, 'f', 2)
                        .arg(it->queuedMs / 1000, 0, 'f', 2)
                        .arg(it->blockedMs / 1000, 0, 'f', 2)
                        .arg(it->ioMs / 1000, 0, 'f', 2);
        }
        lines << QStringLiteral("holds of the write lock (%1): %2").arg(kind.first, each.join(QStringLiteral("; ")));
    }
    lines << QStringLiteral("longest turn: %1").arg(s_longestTurnText);
    lines << QStringLiteral("longest copy of the log: %1").arg(s_longestCopyText);
    lines << QStringLiteral("copies of the log: %1 in %2 s, %3 of them in a turn (%4 s)")
                 .arg(s_copies)
                 .arg(s_copyMs / 1000, 0, 'f', 2)
                 .arg(s_copiesInTurn)
                 .arg(s_copyMsInTurn / 1000, 0, 'f', 2);
    QStringList by;
    for (auto it = s_copiesBy.cbegin(); it != s_copiesBy.cend(); ++it) {
        by << QStringLiteral("%1 %2 (%3 s, the longest %4 ms)")
                  .arg(it.key())
                  .arg(it.value().count)
                  .arg(it.value().ms / 1000, 0, 'f', 2)
                  .arg(it.value().longest, 0, 'f', 1);
    }
    lines << QStringLiteral("copies by: %1").arg(by.join(QStringLiteral(", ")));
    lines << QStringLiteral("syncs: of the file %1 in %2 s, of the log %3 in %4 s")
                 .arg(s_syncs[0])
                 .arg(s_syncMs[0] / 1000, 0, 'f', 2)
                 .arg(s_syncs[1])
                 .arg(s_syncMs[1] / 1000, 0, 'f', 2);
    std::vector<std::pair<double, QString>> events = s_events;
    std::stable_sort(events.begin(), events.end(),
        [](const std::pair<double, QString>& a, const std::pair<double, QString>& b) { return a.first < b.first; });
    for (const auto& e : events) {
        lines << at(e.first) + QStringLiteral(": ") + e.second;
    }
    return lines;
}

} // namespace TurnTrace
