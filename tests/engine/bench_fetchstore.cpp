// On-demand benchmark of a large fetch stored into a large store (not run by CI).
// bench_fetchstore [messages, default 100000] [--fetch=N, default 20000] [--reuse]
// Point HOME and XDG_DATA_HOME at a scratch folder. Fills an account with that many messages (the
// search index complete and merged) and keeps a copy of the file in the data folder (--reuse
// starts from that copy). Then N received messages are stored one after another as the
// receiver's store does (ReceivedMessageRows::store: the message, its To and Cc rows, the
// collected addresses and its server id, one transaction each), while on threads and connections
// of their own the search index's upkeep runs (SearchIndexWorker, as the maintenance thread runs
// it), the window's writer moves ten messages into a folder, marks them, moves them to Trash and
// back to the Inbox or Sent, a write every 200 ms (as StoreWriter does), the cleaner removes two
// messages every second, and a probe takes the write lock every 20 ms. Prints the stores'
// transactions (the write lock held from the end of BEGIN IMMEDIATE to the end of COMMIT) and,
// apart, the merges of the index's first level that follow them; each thread's longest wait for
// its turn to write; each writer's calls; the window's writer's holds of each kind beside the
// sqlcipher shell running the same UPDATE on the store afterwards; the levels of both indexes as
// the fetch goes on and the most segments a level held. Then the sqlcipher shell inserts the same
// rows into another copy of the store, one transaction per message with the index entries written
// out as their terms: FTS4 then merges its own way (a whole level inside the write that fills it).

#include "benchtiming.h"
#include "benchwriters.h"
#include "database/email.h"
#include "database/uuid.h"
#include "engine/receivedmessagerows.h"
#include "engine/searchindexworker.h"
#include "mime/mimemessage.h"
#include "utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <ctime>
#include <memory>
#include <numeric>

namespace {

using namespace BenchWriters;

const int kAccount = 1;
const QStringList kIndexes { QStringLiteral("email_search"), QStringLiteral("address_search") };

MimeMessage fetched(QRandomGenerator& random, int n)
{
    MimeMessage message;
    message.setProfileId(kAccount);
    const int sender = random.bounded(500);
    message.setFromAddress(QStringLiteral("Sender %1 <sender%1@example.org>").arg(sender));
    message.setSubject(DbTest::bulkText(random, 60));
    message.setEmailText(DbTest::bulkText(random, 1500));
    message.setEmailHtml(
        QStringLiteral("<html><body><p>") + DbTest::bulkText(random, 3000) + QStringLiteral("</p></body></html>"));
    message.setToAddresses({ QStringLiteral("person%1@example.org").arg(random.bounded(2000)),
        QStringLiteral("person%1@example.org").arg(random.bounded(2000)) });
    message.setCcAddresses({ QStringLiteral("person%1@example.org").arg(random.bounded(2000)) });
    const QDateTime sent = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n * 60LL);
    message.setSentDate(sent);
    message.setReceivedDate(sent.addSecs(30));
    message.setMessageId(QStringLiteral("fetch%1.%2@example.org").arg(n).arg(random.generate()));
    message.setUuid(QStringLiteral("fetched-%1").arg(n));
    return message;
}

double threadCpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Each index's segments per level, lowest first ("0:3 1:8 2:12").
QString layout(DbTest::TestDbManager& db)
{
    QStringList indexes;
    for (const QString& index : kIndexes) {
        indexes << index + QLatin1Char(' ')
                + DbTest::rows(db.db(),
                    QStringLiteral("SELECT level || ':' || count(*) FROM %1_segdir GROUP BY level ORDER BY level")
                        .arg(index))
                      .join(QLatin1Char(' '));
    }
    return indexes.join(QStringLiteral(", "));
}

// The most segments each level of each index held, as looked after every store.
class Crowding
{
public:
    void look(DbTest::TestDbManager& db)
    {
        for (const QString& index : kIndexes) {
            for (const QString& row : DbTest::rows(
                     db.db(), QStringLiteral("SELECT level, count(*) FROM %1_segdir GROUP BY level").arg(index))) {
                const int level = row.section(QLatin1Char('|'), 0, 0).toInt();
                int& most = m_most[index][level];
                most = qMax(most, row.section(QLatin1Char('|'), 1).toInt());
            }
        }
    }
    QString text() const
    {
        QStringList indexes;
        for (auto it = m_most.cbegin(); it != m_most.cend(); ++it) {
            QStringList levels;
            for (auto level = it->cbegin(); level != it->cend(); ++level) {
                levels << QStringLiteral("%1:%2").arg(level.key()).arg(level.value());
            }
            indexes << it.key() + QLatin1Char(' ') + levels.join(QLatin1Char(' '));
        }
        return indexes.join(QStringLiteral(", "));
    }

private:
    QMap<QString, QMap<int, int>> m_most;
};

// The search index's upkeep as the maintenance thread runs it: its worker on an event loop.
class UpkeepThread : public QThread
{
public:
    explicit UpkeepThread(SlowStatements* slow)
        : m_slow(slow)
    { }

protected:
    void run() override
    {
        TurnTrace::name(QStringLiteral("upkeep"));
        m_slow->watchOpened(QStringLiteral("upkeep"));
        SearchIndexWorker worker;
        worker.start();
        exec();
    }

private:
    SlowStatements* m_slow;
};

// The rows stored for the messages after `lastBefore`, as the shell inserts them: one transaction
// per message, the index entries written out as the terms the client computed. The contacts the
// fetch collected go first, in one transaction.
bool writeShellScript(DbTest::TestDbManager& db, int lastBefore, int contactsBefore, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // A row of the table as a literal INSERT.
    QHash<QString, QString> values;
    auto inserts = [&db, &values](const QString& table, const QString& where) {
        if (!values.contains(table)) {
            QStringList columns;
            for (const QString& row : DbTest::rows(db.db(), QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
                columns << QStringLiteral("quote(%1)").arg(row.section(QLatin1Char('|'), 1, 1));
            }
            values.insert(table, columns.join(QStringLiteral(" || ',' || ")));
        }
        return DbTest::rows(db.db(),
            QStringLiteral("SELECT 'INSERT INTO %1 VALUES(' || %2 || ');' FROM %1 WHERE %3")
                .arg(table, values.value(table), where));
    };
    // The entries of the rows of the index's table, as the client computes them.
    auto entries = [&db](const QString& index, const QString& where) {
        const bool email = index == QLatin1String("email_search");
        return DbTest::rows(db.db(),
            QStringLiteral("SELECT 'INSERT INTO %1(docid, terms) VALUES(' || id || ',' || quote(search_terms(%2)) || "
                           "');' FROM %3 WHERE %4")
                .arg(index, email ? QStringLiteral("from_address, subject, email_text") : QStringLiteral("address"),
                    email ? QStringLiteral("email") : QStringLiteral("address"), where));
    };
    QTextStream script(&file);
    script.setCodec("UTF-8");
    script << "PRAGMA synchronous = NORMAL;\n.timer on\n.print transaction\nBEGIN;\n"
           << inserts(QStringLiteral("contact"), QStringLiteral("id > %1").arg(contactsBefore)).join(QLatin1Char('\n'))
           << "\nCOMMIT;\n";
    for (const QString& id :
        DbTest::rows(db.db(), QStringLiteral("SELECT id FROM email WHERE id > %1 ORDER BY id").arg(lastBefore))) {
        const QString addresses = QStringLiteral("SELECT id FROM address WHERE email_id = %1").arg(id);
        script << ".print transaction\nBEGIN;\n"
               << inserts(QStringLiteral("email"), QStringLiteral("id = %1").arg(id)).join(QLatin1Char('\n')) << "\n"
               << entries(QStringLiteral("email_search"), QStringLiteral("id = %1").arg(id)).join(QLatin1Char('\n'))
               << "\nDELETE FROM email_search_scan WHERE id = " << id << ";\n"
               << inserts(QStringLiteral("address"), QStringLiteral("email_id = %1").arg(id)).join(QLatin1Char('\n'))
               << "\n"
               << entries(QStringLiteral("address_search"), QStringLiteral("email_id = %1").arg(id))
                      .join(QLatin1Char('\n'))
               << "\nDELETE FROM address_search_scan WHERE id IN (" << addresses << ");\n"
               << inserts(QStringLiteral("uuid"), QStringLiteral("email_id = %1").arg(id)).join(QLatin1Char('\n'))
               << "\nCOMMIT;\n";
    }
    script << ".timer off\n";
    for (const QString& index : kIndexes) {
        script << "SELECT '" << index
               << "', group_concat(level || ':' || n, ' ') FROM (SELECT level, count(*) AS n FROM " << index
               << "_segdir GROUP BY level ORDER BY level);\n";
    }
    script.flush();
    return file.error() == QFileDevice::NoError;
}

// Runs the script in the shell on the file: its output lines, and the process's wall milliseconds.
QStringList runShell(const QString& database, const QString& scriptPath, double* ms)
{
    QProcess shell;
    shell.setStandardInputFile(scriptPath);
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlcipher"), { QStringLiteral("-batch"), database });
    shell.waitForFinished(4 * 3600 * 1000);
    *ms = timer.elapsed();
    return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The window's writes as the shell runs them, in the writer's turn: into the folder, read, Trash,
// into Sent; into the folder, unread, Trash, into the Inbox.
QList<ShellWrite> windowShellWrites(const QList<int>& window)
{
    QList<ShellWrite> writes;
    for (EmailType back : { Sent, Inbox }) {
        writes << ShellWrite { QStringLiteral("move"),
            shellStatement(Email::m_updateManyQuery, window,
                { { ":profile_id", kAccount }, { ":custom_folder_id", 77 }, { ":type", int(Inbox) },
                    { ":is_deleted", false }, { ":is_spam", false } }) }
               << ShellWrite { QStringLiteral("flag"),
                      shellStatement(Email::m_updateReadManyQuery, window, { { ":is_read", back == Sent } }) }
               << ShellWrite { QStringLiteral("Trash"), shellStatement(Email::m_updateDeletedManyQuery, window) }
               << ShellWrite { QStringLiteral("move"),
                      shellStatement(Email::m_updateManyQuery, window,
                          { { ":profile_id", kAccount }, { ":custom_folder_id", QVariant(QVariant::Int) },
                              { ":type", int(back) }, { ":is_deleted", false }, { ":is_spam", false } }) };
    }
    return writes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QStringList numbers = arguments.filter(QRegularExpression(QStringLiteral("^\\d+$")));
    const int count = numbers.isEmpty() ? 100000 : numbers.first().toInt();
    const QStringList fetchArgument = arguments.filter(QRegularExpression(QStringLiteral("^--fetch=\\d+$")));
    const int fetch = fetchArgument.isEmpty() ? 20000 : fetchArgument.first().section(QLatin1Char('='), 1).toInt();
    const bool reuse = arguments.contains(QStringLiteral("--reuse"));
    QTextStream out(stdout);
    // The conversation lists follow every message, as in a store the client filled.
    const QString name = QStringLiteral("bench-fetch-%1.dat").arg(count);
    const auto followed = [](DbTest::TestDbManager& db) { return db.followConversations(); };
    if (!benchStore(name, count, kAccount, reuse, followed, out)) {
        out << "cannot make the store\n";
        return 1;
    }
    DbTest::TestDbManager db;
    db.initDb();
    const int lastBefore = DbTest::scalar(db.db(), QStringLiteral("SELECT max(id) FROM email")).toInt();
    const int contactsBefore
        = DbTest::scalar(db.db(), QStringLiteral("SELECT coalesce(max(id), 0) FROM contact")).toInt();
    QList<int> window;
    for (const QString& id :
        DbTest::rows(db.db(), QStringLiteral("SELECT id FROM email WHERE id % 1000 = 7 LIMIT 10"))) {
        window << id.toInt();
    }
    QList<int> removable;
    for (const QString& id :
        DbTest::rows(db.db(), QStringLiteral("SELECT id FROM email WHERE id % 100 = 50 ORDER BY id"))) {
        removable << id.toInt();
    }
    db.exec(QStringLiteral("INSERT INTO custom_folder(id, profile_id, name) VALUES (77, %1, 'Folder')").arg(kAccount));
    out << "before the fetch: " << layout(db) << "\n";

    SlowStatements slow;
    // The window's writer in turn moves the ten messages into a folder, marks them read or unread,
    // moves them to Trash and back to the Inbox or Sent (a move that changes their type, which
    // the conversation lists follow); each kind's holds of the write lock are told apart.
    const QString windowName = QStringLiteral("window's writer");
    const auto windowWrite = [&slow, window, windowName](DbTest::TestDbManager& own, int n) {
        return turnWrite(slow, own, windowName, window, n, [&own, window, n](bool first) {
            return first ? own.editEmails(window, kAccount, 77, Inbox, false, false)
                         : own.editEmails(window, kAccount, 0, n % 8 == 3 ? Sent : Inbox, false, false);
        });
    };
    Writer windowWriter(windowName, 200, windowWrite);
    Writer cleaner(QStringLiteral("cleaner"), 1000, [removable](DbTest::TestDbManager& own, int n) {
        QList<Email> gone;
        for (int id : removable.mid(2 * n, 2)) {
            Email email;
            email.setId(id);
            gone << email;
        }
        return own.removeEmails(gone);
    });
    Writer probe(QStringLiteral("lock probe"), 20, [](DbTest::TestDbManager& own, int) {
        if (!own.beginTransaction()) {
            return false;
        }
        const bool ok = own.exec(QStringLiteral("UPDATE app_settings SET check_inbox_time = check_inbox_time"));
        return own.commitTransaction() && ok;
    });
    const QList<Writer*> writers { &windowWriter, &cleaner, &probe };
    UpkeepThread upkeep(&slow);
    upkeep.start();
    for (Writer* writer : writers) {
        writer->start(&slow);
    }
    slow.restart();
    TurnTrace::restart();

    // The receiver's store, on a thread and a connection of its own.
    const QString load = BenchTiming::loadAverage();
    QList<double> calls;
    QStringList layouts;
    Crowding crowding;
    int failed = 0;
    // The bench's own work on the store's thread (making each message, looking at the levels),
    // left out of the fetch's time: the shell's script has its rows made beforehand.
    double ownMs = 0;
    // The processor time of the store's thread (the bench's own work in it included).
    double storeCpuMs = 0;
    QElapsedTimer fetching;
    fetching.start();
    const double cpu = BenchTiming::cpuNow();
    std::unique_ptr<QThread> receiver(QThread::create([&] {
        TurnTrace::name(QStringLiteral("store"));
        DbTest::TestDbManager own;
        slow.watch(own, QStringLiteral("store"));
        QRandomGenerator random(17);
        QElapsedTimer benchWork;
        const double threadCpu = threadCpuNow();
        for (int n = 0; n < fetch; ++n) {
            benchWork.start();
            const MimeMessage message = fetched(random, n);
            ownMs += benchWork.nsecsElapsed() / 1e6;
            Email email;
            email.setProfileId(kAccount);
            ReceivedMessageRows::fillEmail(&email, message);
            email.setSpam(ReceivedMessageRows::isBlockedSender(&own, message));
            QElapsedTimer timer;
            timer.start();
            const bool stored = ReceivedMessageRows::store(&own, &email, message,
                ReceivedMessageRows::serverIdRow(kAccount, message.uuid()),
                ReceivedMessageRows::addressStrings(message));
            calls << timer.nsecsElapsed() / 1e6;
            failed += stored ? 0 : 1;
            benchWork.start();
            crowding.look(own);
            ownMs += benchWork.nsecsElapsed() / 1e6;
            if ((n + 1) % (fetch / 10) == 0) {
                layouts << QStringLiteral("after %1 stores (%2 s, load %3): %4")
                               .arg(n + 1)
                               .arg(fetching.elapsed() / 1000.0, 0, 'f', 1)
                               .arg(BenchTiming::loadAverage(), layout(own));
            }
        }
        storeCpuMs = threadCpuNow() - threadCpu;
        slow.unwatch(own);
    }));
    receiver->start();
    receiver->wait();
    const double fetchMs = fetching.elapsed() - ownMs;
    const double fetchCpu = BenchTiming::cpuNow() - cpu;
    for (Writer* writer : writers) {
        writer->stop();
    }
    upkeep.quit();
    upkeep.wait();

    out << fetch << " messages fetched into " << count << " in " << fetchMs / 1000 << " s (process CPU "
        << fetchCpu / 1000 << " s), " << failed << " not stored; load " << load << " at the start, "
        << BenchTiming::loadAverage() << " at the end\n";
    out << "  store transactions (write lock held): " << spread(slow.holds(QStringLiteral("store"))) << "\n";
    out << "  first-level merges after them: " << spread(slow.holds(QStringLiteral("store merging"))) << "\n";
    out << "  the receiver's store calls (turn waited for, transaction, merge): " << spread(calls) << "\n";
    // Where the store's thread spent the fetch.
    const auto total = [](const QList<double>& times) { return std::accumulate(times.cbegin(), times.cend(), 0.0); };
    const double transactionsMs = total(slow.holds(QStringLiteral("store")));
    const double mergesMs = total(slow.holds(QStringLiteral("store merging")));
    const auto storeCopies = TurnTrace::copies(QStringLiteral("store"));
    const auto storeWaits = TurnTrace::waits(QStringLiteral("store"));
    const auto upkeepHolds = TurnTrace::holds(QStringLiteral("upkeep"));
    const auto upkeepCopies = TurnTrace::copies(QStringLiteral("upkeep"));
    out << "  the store's thread: transactions " << transactionsMs / 1000 << " s, first-level merges "
        << slow.holds(QStringLiteral("store merging")).size() << " in " << mergesMs / 1000 << " s, copies of the log "
        << storeCopies.count << " in " << storeCopies.ms / 1000 << " s, waits for the turn " << storeWaits.count
        << " in " << storeWaits.ms / 1000 << " s, the rest "
        << (fetchMs - transactionsMs - mergesMs - storeCopies.ms - storeWaits.ms) / 1000
        << " s (the bench's own work, " << ownMs / 1000 << " s, left out); its processor time " << storeCpuMs / 1000
        << " s\n";
    out << "  the upkeep: holds of the write lock " << upkeepHolds.count << " in " << upkeepHolds.ms / 1000
        << " s, copies of the log " << upkeepCopies.count << " in " << upkeepCopies.ms / 1000 << " s\n";
    for (const QString& kind : { QStringLiteral("upkeep merging"), QStringLiteral("upkeep merge step"), QStringLiteral("upkeep") }) {
        const QList<double> holds = slow.holds(kind);
        out << "    " << kind << ": " << spread(holds) << ", together " << total(holds) / 1000 << " s\n";
    }
    for (Writer* writer : writers) {
        out << "  " << writer->summary() << "\n";
    }
    out << "  longest write-lock holds: " << slow.longestHolds() << "\n";
    const QString holdsLoad = BenchTiming::loadAverage();
    tellHolds(out, slow, windowName, window.size(),
        shellHolds(DbTest::databasePath(), QString(), windowShellWrites(window), 20), holdsLoad);
    for (const QString& line : qAsConst(layouts)) {
        out << "  " << line << "\n";
    }
    out << "  the most segments a level held: " << crowding.text() << "\n";
    for (const QString& line : slow.lines()) {
        out << "  slow: " << line << "\n";
    }
    for (const QString& line : TurnTrace::lines()) {
        out << "  " << line << "\n";
    }
    out.flush();

    // The same rows by the shell, on another copy of the store as it was before the fetch.
    const QString scriptPath = brevantDataDirPath() + QStringLiteral("bench-fetch.sql");
    const QString shellCopy = brevantDataDirPath() + QStringLiteral("bench-fetch-shell.dat");
    if (!writeShellScript(db, lastBefore, contactsBefore, scriptPath)
        || !copyStore(brevantDataDirPath() + name, shellCopy)) {
        out << "cannot write the shell's script or copy the store\n";
        return 1;
    }
    double shellMs = 0;
    const QString shellLoad = BenchTiming::loadAverage();
    const QStringList lines = runShell(shellCopy, scriptPath, &shellMs);
    QList<double> transactions;
    QStringList other;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (line == QLatin1String("transaction")) {
            transactions << 0;
        } else if (line.startsWith(QLatin1String("Run Time: real ")) && parts.size() >= 4 && !transactions.isEmpty()) {
            transactions.last() += parts.at(3).toDouble() * 1000;
        } else {
            other << line;
        }
    }
    // The first transaction writes the collected contacts.
    const QList<double> stores = transactions.mid(1);
    out << "the sqlcipher shell, the same rows: " << shellMs / 1000 << " s (load " << shellLoad << "), "
        << stores.size() << " transactions: " << spread(stores) << ", together "
        << std::accumulate(stores.cbegin(), stores.cend(), 0.0) / 1000 << " s\n";
    out << "  the client's fetch / the shell's: " << fetchMs / shellMs << "\n";
    for (const QString& line : other.mid(0, 20)) {
        out << "  shell: " << line << "\n";
    }
    QFile::remove(scriptPath);
    for (const char* log : { "", "-wal", "-shm" }) {
        QFile::remove(shellCopy + QLatin1String(log));
    }
    return failed == 0 ? 0 : 1;
}
