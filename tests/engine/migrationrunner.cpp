// Runs the start-up data migration in a process of its own, as the client does
// at start, and prints the signals it sees, one per line. With
// BREVANT_KILL_AT="<text>#<n>" the process kills itself with SIGKILL at the
// n-th log line that holds the text, so that a test can cut a migration short
// at a chosen step. Log lines of warning level and above go to stderr.
#include "engine/migrationthread.h"
#include "secure/passwordkeeper.h"
#include "share/tools/log/logger.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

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

// Frees the thread's OpenSSL state before the thread ends, so that the leak
// check at exit does not race with the thread's own clean-up.
class RunnerThread : public MigrationThread
{
protected:
    void run() override
    {
        MigrationThread::run();
        OPENSSL_thread_stop();
    }
};

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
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
    if (!PasswordKeeper::instance()->loadPassword()) {
        say("no saved password");
        return 2;
    }
    RunnerThread thread;
    QObject::connect(&thread, &MigrationThread::migrationStarted, [] { say("migrationStarted"); });
    QObject::connect(&thread, &MigrationThread::migrationFinished, [] { say("migrationFinished"); });
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);
    thread.start();
    app.exec();
    thread.wait();
    say("finished");
    return 0;
}
