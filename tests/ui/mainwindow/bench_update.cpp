// On-demand benchmark of the first start over a store of the previous release (not run by CI).
// bench_update [messages, default 100000] [--reuse]
// Builds (--reuse: takes the copy a former run kept beside the data folder) a store as the
// previous release left it: the benchmark account's messages (as bench_mainwindow fills them),
// its search index complete, schema 25, no conversation lists. Point HOME/XDG_DATA_HOME at a
// scratch folder and QT_QPA_PLATFORM=offscreen without a display. Then starts the client over it
// as main() does, the password typed into the dialog, and times from the dialog's answer: the rest
// of the start-up password check, the window shown, each step of the update begun, and the engine
// started with the account's Inbox page and counts. Then
// the stock sqlcipher shell does the same work on another copy with statements of its own: the
// update steps' scripts, and the conversation lists' rows written from the updated file.
#include "bulkemails.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "secure/passwordkeeper.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/startuppasswordcheck.h"
#include "utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextStream>
#include <QTreeView>

#include <memory>

namespace {
const int kAccount = 1;
const QByteArray kAppPassword = "bench password";

QString keptStorePath(int count)
{
    return brevantDataDirPath() + QStringLiteral("../update-store-%1.dat").arg(count);
}

// The previous release's store: this build's file with its index complete, turned back into
// schema 25 with the previous index's objects around the same entries.
bool buildStore(int count, QTextStream& out)
{
    DbTest::removeDatabase();
    {
        DbTest::TestDbManager db;
        db.initDb();
        if (!DbTest::fillBenchAccount(db, count, kAccount, 2, out)) {
            return false;
        }
        QElapsedTimer indexing;
        indexing.start();
        for (bool ok = false; !db.fillSearchIndex(20000, &ok);) {
            if (!ok) {
                out << "indexing failed\n";
                return false;
            }
        }
        out << "search index filled in " << indexing.elapsed() / 1000.0 << " s\n";
    }
    DbTest::Connection store(DbTest::databasePath(), QString::fromUtf8(kAppPassword));
    SchemaObjects::Objects objects;
    for (const char* prefix : { "email_search", "address_search", "conversation_" }) {
        SchemaObjects::read(store.db(), QLatin1String(prefix), &objects);
    }
    // The entries stay: the previous release's index held the same terms.
    for (const char* index : { "email_search", "address_search" }) {
        for (const char* own : { "", "_segments", "_segdir", "_docsize", "_stat" }) {
            objects.remove(QLatin1String(index) + QLatin1String(own));
        }
    }
    QStringList previous;
    for (const QString& statement : DbTest::previousSearchIndexes()) {
        if (!statement.startsWith(QLatin1String("CREATE VIRTUAL TABLE"))) {
            previous << statement;
        }
    }
    const QString error = store.exec(SchemaObjects::dropStatements(objects) + previous
        + QStringList { QStringLiteral("DELETE FROM email_search_fill"), QStringLiteral("DELETE FROM address_search_fill"),
            QStringLiteral("PRAGMA user_version = 25"), QStringLiteral("PRAGMA journal_mode = DELETE") });
    if (!error.isEmpty()) {
        out << "the previous release's store was not made: " << error << "\n";
        return false;
    }
    return true;
}

double timedShell(const QString& path, const QString& script, QString* output)
{
    QElapsedTimer timer;
    timer.start();
    *output = DbTest::runCli(path, QString::fromUtf8(kAppPassword), script, nullptr, 3600000).join(QLatin1Char(' '));
    return timer.elapsed();
}

QString scriptOf(int step)
{
    QFile file(DbManager::updateSqlFilePath(step));
    QStringList statements;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || !DbManager::readScript(&file, &statements)) {
        return QString();
    }
    QString script = QStringLiteral("BEGIN;\n");
    for (const QString& statement : statements) {
        script += statement.trimmed() + (statement.trimmed().endsWith(QLatin1Char(';')) ? "\n" : ";\n");
    }
    return script + QStringLiteral("PRAGMA user_version = %1;\nCOMMIT;\n").arg(step);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    FakeRegistry registry;
    if (!useFakeRegistry(registry)) {
        return 1;
    }
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    const bool reuse
        = QCoreApplication::arguments().contains(QStringLiteral("--reuse")) && QFile::exists(keptStorePath(count));
    QTextStream out(stdout);
    DbTest::setPasswords(QByteArray(), kAppPassword);
    if (!reuse) {
        if (!buildStore(count, out)) {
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
    qint64 shown = -1;
    QStringList steps;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    // The facade outlives the window: the connections go with it.
    QObject::connect(Manager::instance(), &Manager::updateProgress, window.get(), [&](int step, int total) {
        steps << QStringLiteral("step %1 of %2 begun at %3 ms").arg(step).arg(total).arg(starting.elapsed());
    });
    QObject::connect(Manager::instance(), &Manager::started, window.get(),
        [&] { steps << QStringLiteral("update ended, engine started at %1 ms").arg(starting.elapsed()); });
    auto* countLabel = window->findChild<QLabel*>(QStringLiteral("emailCountLabel"));
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
    while ((tree->model()->rowCount() == 0 || countLabel->text().isEmpty()) && starting.elapsed() < 3600000) {
        if (shown < 0 && window->isVisible()) {
            shown = starting.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 total = starting.elapsed();
    out << count << " messages, first start after the update, from the password typed:\n"
        << "  password check done after " << checked << " ms\n"
        << "  window shown after " << shown << " ms\n";
    for (const QString& step : qAsConst(steps)) {
        out << "  " << step << "\n";
    }
    out << "  engine started, Inbox page and counts shown after " << total << " ms\n";
    out.flush();
    window.reset();

    // The same work by the shell's own statements on another copy: the update steps, then the
    // conversation lists' rows written as the client built them.
    const QString shellPath = brevantDataDirPath() + QStringLiteral("../update-shell.dat");
    QFile::remove(shellPath);
    QFile::copy(keptStorePath(count), shellPath);
    QString output;
    const double steps26 = timedShell(shellPath, scriptOf(26), &output);
    out << "  shell, step 26: " << steps26 << " ms " << output << "\n";
    const double steps27 = timedShell(shellPath, scriptOf(27), &output);
    out << "  shell, step 27: " << steps27 << " ms " << output << "\n";
    QString copy = QStringLiteral("ATTACH '%1' AS client KEY '%2';\nBEGIN;\nDELETE FROM conversation_pending;\n")
                       .arg(DbTest::databasePath(), QString::fromUtf8(kAppPassword));
    for (const QString& table : DbTest::rows(DbTest::Connection(DbTest::databasePath(), QString::fromUtf8(kAppPassword)).db(),
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'conversation\\_%' "
                            "ESCAPE '\\' AND name <> 'conversation_pending'"))) {
        copy += QStringLiteral("INSERT INTO main.%1 SELECT * FROM client.%1;\n").arg(table);
    }
    copy += QStringLiteral("COMMIT;\n");
    const double lists = timedShell(shellPath, copy, &output);
    out << "  shell, the conversation lists' rows written: " << lists << " ms " << output << "\n";
    out << "  shell total " << steps26 + steps27 + lists << " ms against the client's " << total << " ms\n";
    QFile::remove(shellPath);
    return 0;
}
