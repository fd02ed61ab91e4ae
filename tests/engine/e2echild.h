#pragma once

#include "accounttestutils.h"
#include "e2efixture.h"
#include "fakesmtpserver.h"
#include "pausingproxy.h"

#include "share/registry/accounttype.h"
#include "share/serviceconstants.h"
#include "trywait.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <signal.h>

// The engine in a child process (tests/engine/e2erunner) for one fetch or send, killed with
// SIGKILL at a chosen byte of a transfer: the proxy in front of the server holds back the rest
// and says so. The test process makes the per-user folder, the application password, the
// registry and the database (E2eFixture) and keeps the servers; the engine runs only in the child.
namespace EngineTest {

struct ChildRun
{
    bool killed = false;
    QStringList out;
};

// One start of the engine for `arguments`; with a proxy to watch, it is killed once the proxy has
// paused. The proxy and the fake servers live in this thread, so the wait runs its event loop.
// `environment` adds to the test's own (the runner's kill points).
inline ChildRun runEngine(
    const QStringList& arguments, PausingProxy* pausing = nullptr, const QProcessEnvironment& environment = {})
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(environment);
    process.setProcessEnvironment(all);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(
        QStringLiteral(BREVANT_E2E_RUNNER), QStringList { QString::fromLatin1(E2eFixture::kAppPassword) } + arguments);
    ChildRun run;
    // Only a safety net: a 20 MB fetch under the sanitizers on a loaded machine takes minutes.
    const int kSafetyNetMs = 240000;
    if (pausing) {
        // Killed at the pause however long the transfer takes to reach it; a child that ends
        // without the pause is reported as not killed.
        QSignalSpy paused(pausing, &PausingProxy::paused);
        const bool came
            = TryWait::until([&paused, &finished] { return !paused.isEmpty() || !finished.isEmpty(); }, kSafetyNetMs);
        if (came && !paused.isEmpty()) {
            ::kill(pid_t(process.processId()), SIGKILL);
        }
    }
    if (finished.isEmpty() && !finished.wait(kSafetyNetMs)) {
        process.kill();
        process.waitForFinished();
        run.out << QStringLiteral("timed out");
    }
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.out << QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

inline QString serviceAddress(const char* name)
{
    return QLatin1String(name) + QLatin1Char('@') + QLatin1String(BrevantMail::kServiceMailDomain);
}

// A mobile member's account whose servers are reached on 127.0.0.1 (as through its home bridge),
// added while no engine runs; SMTP logs in as FakeSmtpServer's user.
inline int addServiceAccount(DbManager& db, const QString& address, quint16 pop3Port, const QString& user,
    const QString& password, quint16 smtpPort)
{
    const QString local = QStringLiteral("127.0.0.1");
    const int account = DbTest::addAccount(db, address, true, true, AccountMobile);
    ConnectionSettings incoming(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming, local, pop3Port, user,
        password, ConnectionSettings::Plain);
    ConnectionSettings outgoing(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing, local, smtpPort,
        QString::fromLatin1(FakeSmtpServer::kUser), QString::fromLatin1(FakeSmtpServer::kPassword),
        ConnectionSettings::Plain);
    return account && db.addConnectionSettings(&incoming) && db.addConnectionSettings(&outgoing) ? account : 0;
}

} // namespace EngineTest
