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

#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Only a failing run waits this long; a sanitizer build of the client starts slowly on a loaded machine.
const int kHandOverTimeoutMs = 90000;
// Well below the minute a start waits for an instance that ends.
const int kNotListeningEndMs = 45000;

QString clientPath()
{
    return QStringLiteral(BREVANT_CLIENT_PATH);
}

// Starts the client (or a runner of its start) in an empty working folder and waits for its end.
struct ClientRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray errors;
    QStringList said;
    QStringList leftInWorkingFolder;
};

ClientRun runClient(const QProcessEnvironment& environment, const QString& program = clientPath(),
    const QStringList& arguments = QStringList(), int timeout = kHandOverTimeoutMs)
{
    ClientRun run;
    QTemporaryDir work;
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(work.path());
    QSignalSpy finished(&client, SIGNAL(finished(int, QProcess::ExitStatus)));
    client.start(program, arguments);
    if (!finished.wait(timeout)) {
        client.kill();
        client.waitForFinished();
        return run;
    }
    run.exitCode = client.exitCode();
    run.exitStatus = client.exitStatus();
    run.errors = client.readAllStandardError();
    run.said = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.leftInWorkingFolder = QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return run;
}

// The user's runtime folder as it is set for this process and the ones it starts, until it goes.
class RuntimeFolder
{
public:
    // A private folder whose path has `length` characters; 0: the one this process was given.
    explicit RuntimeFolder(int length)
        : m_previous(qgetenv("XDG_RUNTIME_DIR"))
    {
        if (length == 0) {
            return;
        }
        QString path = m_parent.path() + QLatin1Char('/');
        path += QString(length - path.size(), QLatin1Char('r'));
        if (path.size() != length || !QDir().mkdir(path)
            || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            qWarning("cannot make the runtime folder %s", qPrintable(path));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_previous); }
    QString path() const { return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")); }

private:
    QTemporaryDir m_parent;
    QByteArray m_previous;
};

// Leaves a socket at the path that nobody listens on, as an instance killed while it listened does.
bool leaveDeadSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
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
    // In a runtime folder too deep for a socket's path the running instance listens all the same.
    void secondStartHandsOver_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("runtimeFolderLength");
        QTest::newRow("minimised window comes forward") << false << 0;
        QTest::newRow("window hidden to the tray stays hidden") << true << 0;
        QTest::newRow("runtime folder of 100 characters") << false << 100;
    }

    void secondStartHandsOver()
    {
        QFETCH(bool, hidden);
        QFETCH(int, runtimeFolderLength);
        auto* app = qobject_cast<QtSingleApplication*>(qApp);
        QVERIFY(!app->isRunning());
        // The application's own instance lives in the runtime folder this process was given; in
        // another one, a running instance of its own takes the application's part.
        const RuntimeFolder runtime(runtimeFolderLength);
        std::unique_ptr<InstancePeer> running;
        if (runtimeFolderLength > 0) {
            QCOMPARE(runtime.path().size(), runtimeFolderLength);
            running.reset(new InstancePeer(InstancePeer::defaultId(clientPath())));
            QVERIFY(!running->isClient());
            connect(running.get(), &InstancePeer::messageReceived, app, &QtSingleApplication::messageReceived);
        }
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
        QCOMPARE(handOverMeanwhile(later, QStringLiteral("ending?")), InstancePeer::Ending);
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

    // An instance that holds the lock but cannot be reached (its socket gone, or left by an instance
    // that did not end) and does not say that it ends: a later start says so within seconds, with
    // no wait for an end, and ends with 1.
    void startBesideAnInstanceThatDoesNotListen_data()
    {
        QTest::addColumn<bool>("deadSocket");
        QTest::newRow("socket gone") << false;
        QTest::newRow("socket nobody listens on") << true;
    }

    void startBesideAnInstanceThatDoesNotListen()
    {
        QFETCH(bool, deadSocket);
        InstancePeer holder(InstancePeer::defaultId(QStringLiteral(BREVANT_QUIT_RUNNER)));
        QVERIFY(!holder.isClient());
        QVERIFY(QFile::remove(holder.socketPath()));
        QVERIFY(!deadSocket || leaveDeadSocket(holder.socketPath()));

        const ClientRun run = runClient(QProcessEnvironment::systemEnvironment(), QStringLiteral(BREVANT_QUIT_RUNNER),
            { QStringLiteral("0") }, kNotListeningEndMs);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.said,
            QStringList({ QStringLiteral("box BrevantMail Client is already running but does not answer. Close it, or "
                                         "wait until it has ended, and start it again."),
                QStringLiteral("ended") }));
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
