// On-demand benchmark (not part of the test suite):
//   bench_pop3check [--sizes=20000,100000,300000] [--runs=5]
// Works in a temporary folder of its own. For each mailbox size N, a POP3 server on 127.0.0.1 in a
// thread of its own (UidlPop3Server: its UIDL answer is made once) lists N messages, and in the
// same run, turn about, the POP3 job (Pop3ProtocolManager, set up as the receiver and the
// delete-from-server worker set it up) and Python's poplib (poplibcheck.py, run by /usr/bin/python3)
// do the same work:
// - the check: log in, UIDL, the listed ids not among the N known ones (none), QUIT;
// - with 10 new messages listed after the N known ones: the time to the first RETR (as the server
//   received it);
// - deleting 20,000 of the N listed messages: the time to the first DELE, and to the QUIT after
//   the last one.
// Prints the medians, their ratios, how the check grows from the smallest size to the largest,
// and the machine's load. Then, in a store holding the N server ids, the delete-from-server
// worker's whole pass as the client runs it, for 20,000 messages of an emptied Trash recorded for
// deletion on the server: begun from the record (as at start and on its timer) and from the
// messages' ids (as the window asks when the Trash is emptied); the time to the first DELE and
// until every deleted id is marked in the store and no longer recorded. Last, the messages import
// (MessagesImporterWorker) of the same mailbox with every message imported already, beside
// poplib's check.
#include "accounttestutils.h"
#include "freshdb.h"
#include "uidlpop3server.h"
#include "workerfixture.h"

#include "engine/deletefromserverworker.h"
#include "importexport/messagesimporterworker.h"
#include "protocols/pop3protocolmanager.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kNew = 10;
constexpr int kDeleted = 20000;
// The mailbox's UIDVALIDITY, the second half of each id (ids as Dovecot makes them).
constexpr unsigned kValidity = 0x6581A2B3;
const char kHost[] = "127.0.0.1";

QByteArray uidOf(int number)
{
    return QString::asprintf("%08X%08X", unsigned(number), kValidity).toLatin1();
}

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

double median(QVector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : seconds(values.at(values.size() / 2));
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

bool writeIds(const QString& path, const QStringList& ids)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ids.join(QLatin1Char('\n')).toLatin1()) >= 0;
}

struct Times
{
    qint64 start = 0;
    qint64 end = 0;
};

// One session of the job on the server, started now; false when it failed.
bool runJob(quint16 port, Pop3ProtocolManager::Pop3ProtocolCommand command, const QStringList& known,
    const QStringList& toDelete, Times* times)
{
    times->start = UidlPop3Server::now();
    Pop3ProtocolManager job(1);
    job.setHost(QString::fromLatin1(kHost));
    job.setPort(port);
    job.setLogin(QStringLiteral("joe"));
    job.setPassword(QStringLiteral("pw"));
    job.setConnectionType(ProtocolManager::Plain);
    job.setUuidsList(known);
    job.setDeleteUidList(toDelete);
    job.setCommand(command);
    bool ended = false;
    bool failed = false;
    QEventLoop loop;
    QObject::connect(&job, &ProtocolManager::disconnected, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&job, &ProtocolManager::error, &loop, [&] {
        ended = true;
        failed = true;
        loop.quit();
    });
    job.start();
    if (!ended) {
        loop.exec();
    }
    times->end = UidlPop3Server::now();
    if (failed) {
        std::fprintf(stderr, "the job failed: %s\n", qPrintable(job.errorMessage()));
    }
    return !failed;
}

bool runPoplib(quint16 port, const char* mode, const QString& idsFile, Times* times)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(BREVANT_POPLIB_SCRIPT), QString::fromLatin1(kHost), QString::number(port),
            QString::fromLatin1(mode), idsFile });
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "poplib failed: %s\n", python.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> words = python.readAllStandardOutput().trimmed().split(' ');
    times->start = words.value(0).toLongLong();
    times->end = words.value(1).toLongLong();
    return times->start > 0 && times->end > times->start;
}

// The figures of one kind of work: each run's time for the job and for poplib.
struct Figures
{
    QVector<qint64> ours;
    QVector<qint64> poplib;
    QString line() const
    {
        const double a = median(ours);
        const double b = median(poplib);
        return QStringLiteral("%1 s  %2 s  %3").arg(a, 7, 'f', 3).arg(b, 7, 'f', 3).arg(b > 0 ? a / b : 0, 5, 'f', 2);
    }
};

struct Size
{
    Figures check;
    Figures firstRetr;
    Figures firstDele;
    Figures allDeleted;
    QVector<qint64> workerFirstDele;
    QVector<qint64> workerDone;
    QVector<qint64> trashFirstDele;
    QVector<qint64> trashDone;
    QVector<qint64> import;
};

bool measureJobs(UidlPop3Server& server, int count, int runs, const QString& folder, Size* size)
{
    QList<QByteArray> listed;
    QStringList known;
    QStringList toDelete;
    const int step = count / kDeleted;
    for (int i = 1; i <= count + kNew; ++i) {
        listed << uidOf(i);
        if (i <= count) {
            known << QString::fromLatin1(listed.last());
            if (i % step == 0) {
                toDelete << known.last();
            }
        }
    }
    const QString knownFile = folder + QStringLiteral("/known");
    const QString deleteFile = folder + QStringLiteral("/delete");
    if (!writeIds(knownFile, known) || !writeIds(deleteFile, toDelete)) {
        std::fprintf(stderr, "cannot write the id files\n");
        return false;
    }
    const QList<QByteArray> mailbox = listed.mid(0, count);
    for (int run = 0; run < runs; ++run) {
        Times ours;
        Times theirs;
        // The check: every listed id known.
        server.setUids(mailbox);
        if (!runJob(server.port(), Pop3ProtocolManager::FetchNew, known, {}, &ours)
            || !runPoplib(server.port(), "check", knownFile, &theirs)) {
            return false;
        }
        size->check.ours << ours.end - ours.start;
        size->check.poplib << theirs.end - theirs.start;

        // Ten new messages after the known ones.
        server.setUids(listed);
        server.clearMarks();
        if (!runJob(server.port(), Pop3ProtocolManager::FetchNew, known, {}, &ours) || server.firstRetr() == 0) {
            return false;
        }
        size->firstRetr.ours << server.firstRetr() - ours.start;
        // The receiver parses and removes what the job retrieved.
        QDir(getProfileDataDirPath(1)).removeRecursively();
        server.clearMarks();
        if (!runPoplib(server.port(), "fetch", knownFile, &theirs) || server.firstRetr() == 0) {
            return false;
        }
        size->firstRetr.poplib << server.firstRetr() - theirs.start;

        // Deleting 20,000 of them.
        server.setUids(mailbox);
        server.clearMarks();
        if (!runJob(server.port(), Pop3ProtocolManager::DeleteFromServer, {}, toDelete, &ours)
            || server.deleCount() != toDelete.size()) {
            std::fprintf(stderr, "the job sent %d DELE of %d\n", server.deleCount(), int(toDelete.size()));
            return false;
        }
        size->firstDele.ours << server.firstDele() - ours.start;
        size->allDeleted.ours << ours.end - ours.start;
        server.clearMarks();
        if (!runPoplib(server.port(), "delete", deleteFile, &theirs) || server.deleCount() != toDelete.size()) {
            return false;
        }
        size->firstDele.poplib << server.firstDele() - theirs.start;
        size->allDeleted.poplib << theirs.end - theirs.start;
    }
    return true;
}

// The id of message i in SQL, as uidOf() makes it.
QString uidSql()
{
    return QStringLiteral("printf('%08X%08X', i, ") + QString::number(kValidity) + QLatin1Char(')');
}

// A store holding the account's `count` server ids, every `count / kDeleted`-th of them a message
// in the Trash recorded for deletion on the server.
bool fillStore(DbTest::TestDbManager& db, int profileId, int count)
{
    const QString numbers
        = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
    const QString deleted = QStringLiteral("i % %1 = 0").arg(count / kDeleted);
    const QString uid = uidSql();
    const QStringList statements {
        QStringLiteral("BEGIN"),
        numbers
            + QStringLiteral("INSERT INTO email(id, profile_id, type, is_deleted) SELECT i, %1, 0, 1 FROM n WHERE %2")
                  .arg(profileId)
                  .arg(deleted),
        numbers
            + QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid, download_date) SELECT %1, CASE WHEN %2 "
                             "THEN i END, %3, '2026-01-01T00:00:00.000Z' FROM n")
                  .arg(profileId)
                  .arg(deleted, uid),
        QStringLiteral("COMMIT"),
    };
    for (const QString& statement : statements) {
        if (!db.exec(statement)) {
            std::fprintf(stderr, "cannot fill the store: %s\n", qPrintable(statement.left(120)));
            return false;
        }
    }
    return true;
}

qint64 countOf(DbTest::TestDbManager& db, const QString& sql)
{
    return DbTest::scalar(db.db(), sql).toLongLong();
}

// The messages import of the same mailbox into the account, every message imported already: one
// pass that finds nothing new, from reading the account's ids to its end.
bool measureImport(UidlPop3Server& server, DbTest::TestDbManager& db, int profileId, int count, int runs, Size* size)
{
    ConnectionSettings settings(profileId, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QString::fromLatin1(kHost), server.port(), QStringLiteral("joe"), QStringLiteral("pw"),
        ConnectionSettings::Plain);
    const QString mailbox = QStringLiteral("joe@%1:%2").arg(QString::fromLatin1(kHost)).arg(server.port());
    const QString numbers
        = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
    if (!db.exec(numbers
            + QStringLiteral("INSERT INTO uuid(profile_id, uuid, download_date) SELECT %1, '%2' || %3, "
                             "'2026-01-01T00:00:00.000Z' FROM n")
                  .arg(profileId)
                  .arg(Uuid::importedPrefix(mailbox), uidSql()))) {
        std::fprintf(stderr, "cannot store the imported ids\n");
        return false;
    }
    for (int run = 0; run < runs; ++run) {
        server.clearMarks();
        MessagesImporterWorker importer;
        importer.setConnectionSettings(settings);
        bool success = false;
        QEventLoop loop;
        QObject::connect(&importer, &MessagesImporterWorker::importFinished, &loop, [&](bool done) {
            success = done;
            loop.quit();
        });
        const qint64 start = UidlPop3Server::now();
        importer.startProcessing();
        loop.exec();
        const qint64 end = UidlPop3Server::now();
        if (!success || server.firstRetr() != 0) {
            std::fprintf(stderr, "the import did not end as it should\n");
            return false;
        }
        size->import << end - start;
    }
    return true;
}

// One pass of a new delete-from-server worker over the 20,000 recorded deletions, begun by
// `begin`: the time to the first DELE and until every deletion is marked and no longer recorded.
bool workerPass(UidlPop3Server& server, DbTest::TestDbManager& db,
    const std::function<void(DeleteFromServerWorker&)>& begin, QVector<qint64>* firstDele, QVector<qint64>* done)
{
    if (!db.exec(QStringLiteral("UPDATE uuid SET deleted_from_server = 0"))
        || !db.exec(QStringLiteral(
            "INSERT INTO server_deletion_pending(uuid_id) SELECT id FROM uuid WHERE email_id IS NOT NULL"))) {
        return false;
    }
    server.clearMarks();
    DeleteFromServerWorker worker;
    const qint64 start = UidlPop3Server::now();
    begin(worker);
    QEventLoop loop;
    QTimer poll;
    qint64 end = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (countOf(db, QStringLiteral("SELECT count(*) FROM server_deletion_pending")) == 0) {
            end = UidlPop3Server::now();
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    const qint64 marked = countOf(db, QStringLiteral("SELECT count(*) FROM uuid WHERE deleted_from_server = 1"));
    if (server.deleCount() != kDeleted || marked != kDeleted) {
        std::fprintf(
            stderr, "the worker sent %d DELE and marked %lld of %d\n", server.deleCount(), marked, kDeleted);
        return false;
    }
    *firstDele << server.firstDele() - start;
    *done << end - start;
    return true;
}

bool measureWorker(UidlPop3Server& server, int count, int runs, Size* size)
{
    QList<QByteArray> mailbox;
    for (int i = 1; i <= count; ++i) {
        mailbox << uidOf(i);
    }
    server.setUids(mailbox);
    DbTest::removeDatabase();
    auto db = DbTest::freshDatabase();
    const int profileId = DbTest::addAccount(*db, QStringLiteral("bench@example.org"));
    OtherSettings settings(profileId, false, 14, true);
    if (profileId == 0 || !WorkerFixture::addIncoming(*db, profileId, server.port())
        || !db->addOtherSettings(&settings) || !fillStore(*db, profileId, count)) {
        return false;
    }
    // The messages that emptying the Trash removed, as the window hands them on.
    QList<int> trashed;
    for (int i = count / kDeleted; i <= count; i += count / kDeleted) {
        trashed << i;
    }
    for (int run = 0; run < runs; ++run) {
        if (!workerPass(
                server, *db, [profileId](DeleteFromServerWorker& worker) { worker.deletePending(profileId); },
                &size->workerFirstDele, &size->workerDone)
            || !workerPass(
                server, *db,
                [profileId, &trashed](DeleteFromServerWorker& worker) { worker.deleteFromServer(profileId, trashed); },
                &size->trashFirstDele, &size->trashDone)) {
            return false;
        }
    }
    return measureImport(server, *db, profileId, count, runs, size);
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing of this reaches the user's own folders.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    // The log folder too (it is made where the program runs).
    QDir::setCurrent(home.path());
    QList<int> sizes { 20000, 100000, 300000 };
    int runs = 5;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            for (const QString& size : argument.mid(8).split(QLatin1Char(','))) {
                sizes << qMax(kDeleted, size.toInt());
            }
        } else if (argument.startsWith(QLatin1String("--runs="))) {
            runs = qMax(1, argument.mid(7).toInt());
        }
    }
    UidlPop3Server server;
    if (!server.start()) {
        std::fprintf(stderr, "the server does not listen\n");
        return 1;
    }
    const double loadBefore = loadAverage();
    QMap<int, Size> results;
    for (int count : qAsConst(sizes)) {
        std::fprintf(stderr, "%d messages...\n", count);
        if (!measureJobs(server, count, runs, home.path(), &results[count])
            || !measureWorker(server, count, runs, &results[count])) {
            return 1;
        }
    }
    const double loadAfter = loadAverage();

    std::printf("POP3 server on %s (own thread, UIDL answer made once), median of %d runs; "
                "load average (1 min) %.1f before, %.1f after\n",
        kHost, runs, loadBefore, loadAfter);
    std::printf("columns: the job (Pop3ProtocolManager), Python's poplib, ratio job/poplib\n");
    std::printf("%8s | %-27s | %-27s | %-27s | %-27s\n", "N", "check, all known", "first RETR, 10 new",
        "first DELE, 20000 of N", "last DELE and QUIT");
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        std::printf("%8d | %s | %s | %s | %s\n", it.key(), qPrintable(it->check.line()),
            qPrintable(it->firstRetr.line()), qPrintable(it->firstDele.line()), qPrintable(it->allDeleted.line()));
    }
    if (results.size() > 1) {
        const Size& first = results.first();
        const Size& last = results.last();
        std::printf("the check at %d costs %.1f times the check at %d (poplib: %.1f times)\n", results.lastKey(),
            median(last.check.ours) / median(first.check.ours), results.firstKey(),
            median(last.check.poplib) / median(first.check.poplib));
    }
    std::printf("the delete-from-server worker's pass over 20000 recorded deletions in a store of N server ids "
                "(the store's reads, a sync of the\nfile system, the job, the rows marked), from its record and from "
                "the emptied Trash's messages; the time to the first DELE, and until every\ndeletion is marked "
                "in the store:\n");
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        std::printf("%8d | recorded: first DELE %.3f s, done %.3f s | Trash: first DELE %.3f s, done %.3f s\n",
            it.key(), median(it->workerFirstDele), median(it->workerDone), median(it->trashFirstDele),
            median(it->trashDone));
    }
    std::printf("the messages import of the N messages, all imported already (one pass: the account's ids read, "
                "UIDL, nothing new, QUIT),\nbeside poplib's check:\n");
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const double import = median(it->import);
        const double check = median(it->check.poplib);
        std::printf("%8d | import %.3f s, poplib %.3f s, ratio %.2f\n", it.key(), import, check, import / check);
    }
    return 0;
}
