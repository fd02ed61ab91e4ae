// On-demand benchmark of the first start over a store of the previous release (not run by CI).
// bench_update [messages, default 100000] [--reuse]
// Builds (--reuse: takes the copy a former run kept beside the data folder) the store the release
// of schema 27 could have left (DbTest::buildReleaseOfSchema27: the benchmark account's messages,
// that release's search index complete, without the anchor that came later). Point
// HOME/XDG_DATA_HOME at a scratch folder and QT_QPA_PLATFORM=offscreen without a display. Then
// starts the client over it as main() does, the password typed into the dialog, and times from the
// dialog's answer: the rest of the start-up password check, the window shown, each step of the
// update begun, the engine started with the account's Inbox page and counts, and the search index
// built anew by the upkeep. Meanwhile a connection of its own writes as the window's writer does
// (ten messages moved into the Inbox, marked, moved to Trash, moved into Sent: a write every 200
// ms) from the password typed until the index is built: how long its writes waited, and whether
// any was refused; each kind's holds of the write lock, beside the sqlcipher shell running the
// same UPDATE on the file afterwards; and each thread's longest hold of the write lock (the
// migration's is the update's). Fails loudly when the update
// fails. Then the stock sqlcipher shell runs the statements the client's migration thread ran, on
// another copy of the store.
#include "benchtiming.h"
#include "benchwriters.h"
#include "database/ciphersqldriver.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "secure/passwordkeeper.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/startuppasswordcheck.h"
#include "utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {
const int kAccount = 1;
const QByteArray kAppPassword = "bench password";

QString keptStorePath(int count)
{
    return brevantDataDirPath() + QStringLiteral("../update-store-%1.dat").arg(count);
}

// A statement the client's migration thread ran, with its values written in, and its time.
struct Ran
{
    QString text;
    double ms = 0;
};

// The statements the client's migration thread runs, in order, with their values written in, as
// the shell can run them again; those FTS4 runs inside them for itself (on "'main'." tables) and
// those of triggers (SQLite names the trigger in a comment instead of the statement's text) are
// left out: they run inside the statement that fired them, in the shell too.
class MigrationStatements
{
public:
    // Before any connection opens: every connection traces its statements.
    static void watch()
    {
        // As the client starts SQLite (TurnTrace::install()); this call starts it.
        CipherSqlDriver::registerDriver();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&MigrationStatements::connected));
    }
    static QList<Ran> statements()
    {
        QMutexLocker locker(&s_mutex);
        return s_statements;
    }
    // Every thread's statements that took 200 ms or more.
    static QStringList slow()
    {
        QMutexLocker locker(&s_mutex);
        return s_slow;
    }
    // From the start of the migration thread's first statement to the end of its last, in
    // milliseconds.
    static double span()
    {
        QMutexLocker locker(&s_mutex);
        return (s_lastEnd - s_firstStart) / 1e6;
    }

private:
    static int connected(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &MigrationStatements::traced, nullptr);
        return SQLITE_OK;
    }
    static int traced(unsigned type, void*, void* statement, void* text)
    {
        QThread* thread = QThread::currentThread();
        const QByteArray name = thread ? thread->metaObject()->className() : "?";
        if (type == SQLITE_TRACE_PROFILE) {
            const double ms = *static_cast<sqlite3_int64*>(text) / 1e6;
            if (name == "MigrationThread") {
                QMutexLocker locker(&s_mutex);
                s_lastEnd = s_clock.nsecsElapsed();
                const int at = s_running.take(statement);
                if (at > 0) {
                    s_statements[at - 1].ms = ms;
                }
            }
            if (ms >= 200) {
                QMutexLocker locker(&s_mutex);
                s_slow << QStringLiteral("%1 %2 ms: %3")
                              .arg(QString::fromLatin1(name))
                              .arg(ms, 0, 'f', 1)
                              .arg(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).left(160));
            }
            return 0;
        }
        // A trigger's statements are traced with the comment "-- TRIGGER name" in place of the
        // text of the statement that runs them; a statement of the update's own (which begins
        // with its comment) with its text.
        const char* sql = static_cast<const char*>(text);
        const char* own = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (name != "MigrationThread" || !own || qstrcmp(sql, own) != 0 || std::strstr(sql, "'main'.")) {
            return 0;
        }
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        QMutexLocker locker(&s_mutex);
        if (s_statements.isEmpty()) {
            s_firstStart = s_clock.nsecsElapsed();
        }
        s_statements << Ran { QString::fromUtf8(expanded ? expanded : sql).trimmed() };
        s_running.insert(statement, s_statements.size());
        sqlite3_free(expanded);
        return 0;
    }
    static inline QMutex s_mutex;
    static inline QList<Ran> s_statements;
    // The statements begun and not ended, with their place in s_statements counted from 1.
    static inline QHash<void*, int> s_running;
    static inline QStringList s_slow;
    static inline qint64 s_firstStart = 0;
    static inline qint64 s_lastEnd = 0;
    static inline QElapsedTimer s_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
};

// The rows the search index has yet to list, add or take apart, and whether both indexes hold
// their anchor.
struct IndexState
{
    int left = 0;
    bool anchored = false;
};

// Runs the event loop until `done` holds, asking it every `everyMs` milliseconds. The loop sleeps
// until an event comes: the bench takes no processor from the client it measures.
void waitUntil(const std::function<bool()>& done, int everyMs)
{
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    tick.start(everyMs);
    loop.exec();
}

IndexState indexState(DbTest::TestDbManager& db)
{
    const QStringList row = DbTest::rows(db.db(),
        QStringLiteral("SELECT (SELECT count(*) FROM search_listing) + (SELECT count(*) FROM email_search_scan WHERE "
                       "too_large = 0) + (SELECT count(*) FROM address_search_scan WHERE too_large = 0) + (SELECT "
                       "count(*) FROM sqlite_master WHERE name LIKE '%\\_retired' ESCAPE '\\'), (SELECT count(*) FROM "
                       "email_search_docsize WHERE docid = -1) + (SELECT count(*) FROM address_search_docsize WHERE "
                       "docid = -1)"));
    if (row.isEmpty()) {
        return { -1, false };
    }
    return { row.first().section(QLatin1Char('|'), 0, 0).toInt(),
        row.first().section(QLatin1Char('|'), 1, 1).toInt() == 2 };
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    QTextStream out(stdout);
    MigrationStatements::watch();
    // The upkeep's transactions, told apart by what they did.
    BenchWriters::SlowStatements upkeepWatch;
    upkeepWatch.watchThreads({ QStringLiteral("SearchIndexThread") });
    if (!TurnTrace::install()) {
        out << "cannot watch the file layer\n";
        return 1;
    }
    FakeRegistry registry;
    if (!useFakeRegistry(registry)) {
        return 1;
    }
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const bool reuse
        = QCoreApplication::arguments().contains(QStringLiteral("--reuse")) && QFile::exists(keptStorePath(count));
    DbTest::setPasswords(QByteArray(), kAppPassword);
    if (!reuse) {
        if (!DbTest::buildReleaseOfSchema27(count, kAccount, 2, out)) {
            return 1;
        }
        QFile::remove(keptStorePath(count));
        QFile::copy(DbTest::databasePath(), keptStorePath(count));
    } else {
        DbTest::removeDatabase();
        QDir().mkpath(brevantDataDirPath() + QStringLiteral("db"));
        QFile::copy(keptStorePath(count), DbTest::databasePath());
    }
    PasswordKeeper::createPasswordChecker(kAppPassword);
    markFirstStartDone();

    // The client's first start over it, from the password typed.
    QElapsedTimer starting;
    StartupPasswordCheck::Steps check = StartupPasswordCheck::applicationSteps();
    check.runDialog = [&](bool, bool) {
        StartupPasswordCheck::DialogResult answer;
        answer.accepted = true;
        answer.password = QString::fromUtf8(kAppPassword);
        starting.start();
        return answer;
    };
    check.warn = [&](const QString& text) { out << "warned: " << text << "\n"; };
    if (!StartupPasswordCheck::run(configFilePath(QStringLiteral("settings.ini")), check) || !starting.isValid()) {
        out << "the start-up password check did not pass\n";
        return 1;
    }
    const qint64 checked = starting.elapsed();
    TurnTrace::restart();
    // The user's changes while the update and the index's rebuild run.
    QList<int> inbox;
    {
        DbTest::TestDbManager db;
        for (const QString& id :
            DbTest::rows(db.db(), QStringLiteral("SELECT id FROM email WHERE type = 0 AND id % 1000 = 7 LIMIT 10"))) {
            inbox << id.toInt();
        }
    }
    BenchWriters::SlowStatements& slow = upkeepWatch;
    // In turn: a move into the Inbox, the read state, Trash, a move into Sent (out of Trash); each
    // kind's holds of the write lock are told apart.
    const QString userName = QStringLiteral("the user's writes");
    BenchWriters::Writer user(userName, 200, [&slow, inbox, userName](DbTest::TestDbManager& own, int n) {
        return BenchWriters::turnWrite(slow, own, userName, inbox, n, [&own, inbox](bool first) {
            return own.editEmails(inbox, kAccount, 0, first ? Inbox : Sent, false, false);
        });
    });
    user.start(&slow);
    qint64 shown = -1;
    qint64 updateBegun = -1;
    qint64 engineStarted = -1;
    QStringList steps;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    // The facade outlives the window: the connections go with it.
    QObject::connect(Manager::instance(), &Manager::updateProgress, window.get(), [&](int step, int total) {
        if (updateBegun < 0) {
            updateBegun = starting.elapsed();
        }
        steps << QStringLiteral("step %1 of %2 begun at %3 ms").arg(step).arg(total).arg(starting.elapsed());
    });
    double engineStartedAt = 0;
    QObject::connect(Manager::instance(), &Manager::started, window.get(), [&] {
        engineStarted = starting.elapsed();
        engineStartedAt = TurnTrace::now();
        steps << QStringLiteral("update ended, engine started at %1 ms").arg(engineStarted);
    });
    auto* countLabel = window->findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    const qint64 kLimitMs = 4 * 3600 * 1000;
    waitUntil(
        [&] {
            if (shown < 0 && window->isVisible()) {
                shown = starting.elapsed();
            }
            return (tree->model()->rowCount() > 0 && !countLabel->text().isEmpty()) || starting.elapsed() >= kLimitMs;
        },
        5);
    const qint64 total = starting.elapsed();
    // The search index built anew by the upkeep, the window up meanwhile.
    DbTest::TestDbManager look;
    IndexState state = indexState(look);
    waitUntil(
        [&] {
            state = indexState(look);
            return state.left <= 0 || starting.elapsed() >= kLimitMs;
        },
        500);
    const qint64 indexed = starting.elapsed();
    const double indexedAt = TurnTrace::now();
    user.stop();
    const QString load = BenchTiming::loadAverage();
    out << count << " messages, first start after the update, from the password typed (load " << load << "):\n"
        << "  password check done after " << checked << " ms\n"
        << "  window shown after " << shown << " ms\n";
    for (const QString& step : qAsConst(steps)) {
        out << "  " << step << "\n";
    }
    out << "  engine started, Inbox page and counts shown after " << total << " ms\n"
        << "  search index built anew by the upkeep after " << indexed << " ms\n"
        << "  " << user.summary() << "\n"
        << "  during the index's rebuild (from the engine's start to the index built anew; the update's "
           "steps before, which the window shows and takes no change in, left out):\n    "
        << user.summary(engineStartedAt, indexedAt) << "\n";
    out << "  the upkeep's holds of the write lock:\n";
    for (const QString& kind : { QString(), QStringLiteral(" merging"), QStringLiteral(" merge step"),
             QStringLiteral(" dismantle"), QStringLiteral(" fill") }) {
        out << "    " << (kind.isEmpty() ? QStringLiteral(" other") : kind) << ": "
            << BenchWriters::spread(slow.holds(QStringLiteral("SearchIndexThread") + kind)) << "\n";
    }
    for (const QString& line : TurnTrace::lines()) {
        out << "  " << line << "\n";
    }
    for (const QString& line : MigrationStatements::slow()) {
        out << "  slow: " << line << "\n";
    }
    out.flush();
    window.reset();

    // The user's writes by the shell, on the file as the start left it.
    QList<BenchWriters::ShellWrite> writes;
    for (bool read : { true, false }) {
        for (EmailType type : { Inbox, Sent }) {
            const QVariantMap binds { { ":profile_id", kAccount }, { ":custom_folder_id", QVariant(QVariant::Int) },
                { ":type", int(type) }, { ":is_deleted", false }, { ":is_spam", false } };
            writes << BenchWriters::ShellWrite { QStringLiteral("move"),
                BenchWriters::shellStatement(Email::m_updateManyQuery, inbox, binds) };
            if (type == Inbox) {
                writes << BenchWriters::ShellWrite { QStringLiteral("flag"),
                    BenchWriters::shellStatement(Email::m_updateReadManyQuery, inbox, { { ":is_read", read } }) }
                       << BenchWriters::ShellWrite { QStringLiteral("Trash"),
                              BenchWriters::shellStatement(Email::m_updateDeletedManyQuery, inbox) };
            }
        }
    }
    const QString holdsLoad = BenchTiming::loadAverage();
    BenchWriters::tellHolds(out, slow, userName, inbox.size(),
        BenchWriters::shellHolds(DbTest::databasePath(), QString::fromUtf8(kAppPassword), writes, 10), holdsLoad);

    const int version = DbTest::scalar(look.db(), QStringLiteral("PRAGMA user_version")).toInt();
    if (version != DbManager::kSchemaVersion || engineStarted < 0 || state.left != 0 || !state.anchored) {
        out << "THE UPDATE FAILED: schema " << version << " (" << DbManager::kSchemaVersion << " wanted), engine "
            << (engineStarted < 0 ? "not started" : "started") << ", " << state.left
            << " rows left for the search index, anchors " << (state.anchored ? "in place" : "missing") << "\n";
        return 1;
    }

    // The same statements by the shell, on another copy of the store.
    const QString shellPath = brevantDataDirPath() + QStringLiteral("../update-shell.dat");
    const QString scriptPath = brevantDataDirPath() + QStringLiteral("../update-shell.sql");
    BenchWriters::copyStore(keptStorePath(count), shellPath);
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 1;
    }
    QString quoted = QString::fromUtf8(kAppPassword);
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    const QList<Ran> statements = MigrationStatements::statements();
    // Each statement's first line in the script: the shell names the line of a statement that
    // fails.
    QByteArray text = QStringLiteral("PRAGMA key = '%1';\n.output /dev/null\n.timer on\n").arg(quoted).toUtf8();
    QList<int> firstLines;
    for (const Ran& statement : statements) {
        firstLines << text.count('\n') + 1;
        text += (statement.text + (statement.text.endsWith(QLatin1Char(';')) ? "\n" : ";\n")).toUtf8();
    }
    script.write(text);
    script.close();
    QProcess shell;
    shell.setStandardInputFile(scriptPath);
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlcipher"), { QStringLiteral("-batch"), shellPath });
    shell.waitForFinished(kLimitMs);
    const double shellMs = timer.elapsed();
    // One time a statement, in order, failed ones too.
    QList<double> shellTimes;
    for (const QString& line :
        QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Run Time: real "))) {
            shellTimes << line.section(QLatin1Char(' '), 3, 3).toDouble() * 1000;
        }
    }
    // "Error: near line N: ..."
    QSet<int> failedLines;
    static const QRegularExpression errorLine(QStringLiteral("^Error: near line (\\d+):"));
    for (const QString& line :
        QString::fromUtf8(shell.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = errorLine.match(line);
        if (match.hasMatch()) {
            failedLines.insert(match.captured(1).toInt());
        }
    }
    // Like for like: the statements the shell ran too; those that call the client's own functions
    // fail there and are told apart.
    double clientMs = 0;
    double clientAloneMs = 0;
    double referenceMs = 0;
    int failed = 0;
    for (int i = 0; i < statements.size(); ++i) {
        if (failedLines.contains(firstLines.at(i)) || i >= shellTimes.size()) {
            ++failed;
            clientAloneMs += statements.at(i).ms;
        } else {
            clientMs += statements.at(i).ms;
            referenceMs += shellTimes.at(i);
        }
    }
    out << "  the update, from its first step begun to the engine started: " << engineStarted - updateBegun << " ms\n"
        << "  the migration thread's " << statements.size() << " statements, from the first begun to the last ended "
        << MigrationStatements::span() << " ms; the shell's run " << shellMs << " ms (" << shellTimes.size()
        << " timed; load " << BenchTiming::loadAverage() << ")\n"
        << "  the " << statements.size() - failed << " statements both ran: the client " << clientMs
        << " ms, the shell " << referenceMs << " ms; client / shell: " << clientMs / referenceMs << "\n"
        << "  the " << failed << " that fail in the shell (they call the client's own functions): the client "
        << clientAloneMs << " ms\n";
    for (int i = 0; i < statements.size(); ++i) {
        if (statements.at(i).ms >= 100) {
            out << "    " << statements.at(i).ms << " ms, shell "
                << (failedLines.contains(firstLines.at(i)) || i >= shellTimes.size() ? QStringLiteral("failed")
                                                                                      : QString::number(shellTimes.at(i)))
                << ": " << statements.at(i).text.simplified().left(120) << "\n";
        }
    }
    for (const QString& path : { shellPath, scriptPath }) {
        QFile::remove(path);
    }
    return 0;
}
