#include "app/instancepeer.h"
#include "app/qtsingleapplication.h"
#include "app/startupguard.h"
#include "trywait.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtTest>

namespace {
// Only a failing run waits this long; a sanitizer build of the client starts slowly on a loaded machine.
const int kHandOverTimeoutMs = 90000;

QString clientPath()
{
    return QStringLiteral(BREVANT_CLIENT_PATH);
}

// Starts the client in an empty working folder and waits for its end.
struct ClientRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray errors;
    QStringList leftInWorkingFolder;
};

ClientRun runClient(const QProcessEnvironment& environment)
{
    ClientRun run;
    QTemporaryDir work;
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(work.path());
    QSignalSpy finished(&client, SIGNAL(finished(int, QProcess::ExitStatus)));
    client.start(clientPath(), QStringList());
    if (!finished.wait(kHandOverTimeoutMs)) {
        client.kill();
        client.waitForFinished();
        return run;
    }
    run.exitCode = client.exitCode();
    run.exitStatus = client.exitStatus();
    run.errors = client.readAllStandardError();
    run.leftInWorkingFolder = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return run;
}

// A hand-over from another thread, while this one's loop lets the running peer answer.
InstancePeer::HandOver handOverMeanwhile(InstancePeer& peer, const QString& message)
{
    InstancePeer::HandOver outcome = InstancePeer::NoAnswer;
    QScopedPointer<QThread> thread(QThread::create([&] { outcome = peer.handOver(message, 10000); }));
    thread->start();
    if (!TryWait::until([&] { return thread->isFinished(); }, 30000)) {
        qWarning("the hand-over did not end");
    }
    thread->wait();
    return outcome;
}
} // namespace

class TestQtSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    // This process holds the client's identity; a start of the client hands over and ends.
    void secondStartHandsOver_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("minimised window comes forward") << false;
        QTest::newRow("window hidden to the tray stays hidden") << true;
    }

    void secondStartHandsOver()
    {
        QFETCH(bool, hidden);
        auto* app = qobject_cast<QtSingleApplication*>(qApp);
        QVERIFY(!app->isRunning());
        QWidget window;
        if (hidden) {
            window.hide();
        } else {
            window.showMinimized();
        }
        app->setActivationWindow(&window);
        QSignalSpy received(app, &QtSingleApplication::messageReceived);

        const ClientRun run = runClient(QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.leftInWorkingFolder.isEmpty());
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("Is RUNNIG?"));
        QCOMPARE(window.isVisible(), !hidden);
        QVERIFY(!(window.windowState() & Qt::WindowMinimized) || hidden);
    }

    // An instance whose event loop has ended stops listening but keeps its lock: a later start
    // finds nobody to hand over to and cannot take its place until it is gone; then it runs in
    // its place and takes the hand-overs itself.
    void endingInstanceIsWaitedFor()
    {
        const QString id = QStringLiteral("brevant-ending-%1").arg(QCoreApplication::applicationPid());
        QScopedPointer<InstancePeer> ending(new InstancePeer(id));
        InstancePeer later(id);
        QVERIFY(!ending->isClient());
        QVERIFY(later.isClient());
        QSignalSpy endingReceived(ending.data(), &InstancePeer::messageReceived);
        QCOMPARE(handOverMeanwhile(later, QStringLiteral("running?")), InstancePeer::Taken);
        QCOMPARE(endingReceived.count(), 1);

        ending->stopListening();
        QCOMPARE(handOverMeanwhile(later, QStringLiteral("ending?")), InstancePeer::NotListening);
        QVERIFY(!later.takeOver());
        QVERIFY(later.isClient());
        QCOMPARE(endingReceived.count(), 1);

        ending.reset();
        QVERIFY(later.takeOver());
        QVERIFY(!later.isClient());
        InstancePeer third(id);
        QVERIFY(third.isClient());
        QSignalSpy laterReceived(&later, &InstancePeer::messageReceived);
        QCOMPARE(handOverMeanwhile(third, QStringLiteral("Is RUNNIG?")), InstancePeer::Taken);
        QCOMPARE(laterReceived.count(), 1);
        QCOMPARE(laterReceived.at(0).at(0).toString(), QStringLiteral("Is RUNNIG?"));
    }

    // Without any display the client says so in one line and ends with a non-zero code.
    void noDisplay()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const ClientRun run = runClient(environment);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errors, QByteArray(StartupGuard::noDisplayText()) + '\n');
        QVERIFY2(run.leftInWorkingFolder.isEmpty(), qPrintable(run.leftInWorkingFolder.join(QLatin1Char(' '))));
    }

};

int main(int argc, char* argv[])
{
    QtSingleApplication app(InstancePeer::defaultId(clientPath()), argc, argv);
    TestQtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
