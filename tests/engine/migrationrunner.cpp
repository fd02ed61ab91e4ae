// Runs the start-up data migration in a process of its own, as the client does
// at start, and prints the signals it sees, one per line. With
// BREVANT_KILL_AT="<text>#<n>" the process kills itself with SIGKILL at the
// n-th log line that holds the text, so that a test can cut a migration short
// at a chosen step. Log lines of warning level and above go to stderr.
//
// With BREVANT_TYPED_PASSWORD set the process starts as the client does, without its window: the
// start-up password check (its dialog answered with that password, its warnings printed), the
// migration, then the engine's connection, which reads every row of every table ("rows" and the
// count per table, in name order).
#include "database/dbmanager.h"
#include "engine/migrationthread.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"
#include "ui/mainwindow/startuppasswordcheck.h"
#include "utils.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

QByteArray g_killText;
int g_killCount = 0;
std::atomic<int> g_seen { 0 };

void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (!g_killText.isEmpty() && message.toUtf8().contains(g_killText) && ++g_seen == g_killCount) {
        std::printf("killed at %s#%d\n", g_killText.constData(), g_killCount);
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The engine's connection, as Manager::start() opens it.
class Engine : public DbManager
{
public:
    QString rows()
    {
        if (!initDb()) {
            return QStringLiteral("rows unreadable");
        }
        QStringList counts;
        QSqlQuery tables(m_db);
        tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                   "'sqlite\\_%' ESCAPE '\\' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"));
        while (tables.next()) {
            QSqlQuery read(m_db);
            int count = 0;
            if (read.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(tables.value(0).toString()))) {
                while (read.next()) {
                    ++count;
                }
            }
            counts << QStringLiteral("%1=%2").arg(tables.value(0).toString()).arg(count);
        }
        return QStringLiteral("rows ") + counts.join(QLatin1Char(' '));
    }
};

bool checkPassword(const QString& typed)
{
    StartupPasswordCheck::Steps steps = StartupPasswordCheck::applicationSteps();
    steps.runDialog = [typed](bool setMode, bool) {
        say(setMode ? QStringLiteral("dialog set") : QStringLiteral("dialog enter"));
        StartupPasswordCheck::DialogResult result;
        result.accepted = true;
        result.password = typed;
        return result;
    };
    steps.warn = [](const QString& text) { say(QStringLiteral("warn: ") + text.section(QLatin1Char('\n'), 0, 0)); };
    return StartupPasswordCheck::run(configFilePath(QStringLiteral("settings.ini")), steps);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray killAt = qgetenv("BREVANT_KILL_AT");
    const int hash = killAt.lastIndexOf('#');
    if (hash > 0) {
        g_killText = killAt.left(hash);
        g_killCount = killAt.mid(hash + 1).toInt();
    }
    qInstallMessageHandler(handler);
    Log::LoggerData::getRootLoggerData()->setLevel(Log::ALL);
    const bool start = qEnvironmentVariableIsSet("BREVANT_TYPED_PASSWORD");
    if (start) {
        if (!checkPassword(qEnvironmentVariable("BREVANT_TYPED_PASSWORD"))) {
            say(QStringLiteral("start refused"));
            return 3;
        }
    } else if (!PasswordKeeper::instance()->loadPassword()) {
        say(QStringLiteral("no saved password"));
        return 2;
    }
    MigrationThread thread;
    bool locked = false;
    QObject::connect(&thread, &MigrationThread::migrationStarted, [] { say(QStringLiteral("migrationStarted")); });
    QObject::connect(&thread, &MigrationThread::migrationFinished, [] { say(QStringLiteral("migrationFinished")); });
    QObject::connect(&thread, &MigrationThread::rekeyPostponed,
        [](const QString& cause) { say(QStringLiteral("rekeyPostponed: ") + cause); });
    QObject::connect(&thread, &MigrationThread::dataLocked, [&locked] {
        locked = true;
        say(QStringLiteral("dataLocked"));
    });
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);
    thread.start();
    app.exec();
    thread.wait();
    if (start && !locked) {
        Engine engine;
        say(engine.rows());
    }
    say(QStringLiteral("finished"));
    return 0;
}
