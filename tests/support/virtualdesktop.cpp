#include "virtualdesktop.h"

#include "trywait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

// Last: its macros (None, Bool, KeyPress...) would clash with Qt's names.
#include <X11/Xlib.h>

namespace {
const char kInsideVariable[] = "BREVANT_VIRTUAL_DESKTOP";
const char kServer[] = "Xvfb";
const char kWindowManager[] = "matchbox-window-manager";
// Only a failing start waits this long; a loaded machine starts a server slowly.
const int kStartTimeoutMs = 60000;
const int kStopTimeoutMs = 30000;
const int kManagerAttempts = 3;

// Ends when this process does, also when this one is killed: no server is left behind.
class ChildProcess : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

QByteArray field(const QByteArray& bytes)
{
    QByteArray length(2, '\0');
    qToBigEndian<quint16>(static_cast<quint16>(bytes.size()), length.data());
    return length + bytes;
}

// One entry of the wildcard family, which stands for every host and display number: the server
// takes its cookie from it, and the clients find it whatever number the server picked.
bool writeAuthority(const QString& path)
{
    QByteArray cookie(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(cookie.data()), 4);
    const QByteArray entry = QByteArray("\xff\xff", 2) + field(QByteArray()) + field(QByteArray())
        + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(entry) == entry.size();
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
}

void fail(const QString& what, const QString& logPath)
{
    QFile log(logPath);
    const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    std::fprintf(stderr, "VirtualDesktop: %s\n%s\n", qPrintable(what), said.constData());
}

// A window manager holds the root window's substructure redirection: from then on it maps the
// windows and gives them the focus.
bool managed(Display* display)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) != 0
        && (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}
} // namespace

bool VirtualDesktop::inside()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

int VirtualDesktop::run(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString authority = folder.filePath(QStringLiteral("authority"));
    if (!folder.isValid() || !writeAuthority(authority)) {
        std::fprintf(stderr, "VirtualDesktop: cannot write the display's cookie\n");
        return 1;
    }
    for (const char* program : { kServer, kWindowManager }) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
            std::fprintf(stderr, "VirtualDesktop: %s is missing (scripts/install-deps.sh installs it)\n", program);
            return 1;
        }
    }

    // The server picks a free display number and writes it on its standard output once it
    // takes clients.
    ChildProcess server;
    const QString serverLog = folder.filePath(QStringLiteral("server.log"));
    server.setStandardErrorFile(serverLog);
    server.start(QLatin1String(kServer),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
            QStringLiteral("-auth"), authority, QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24") });
    const bool answered = TryWait::until(
        [&server] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, kStartTimeoutMs);
    const QByteArray number = answered ? server.readLine().trimmed() : QByteArray();
    if (number.isEmpty()) {
        fail(QStringLiteral("the display did not start"), serverLog);
        stop(server);
        return 1;
    }
    const QByteArray display = ':' + number;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("XAUTHORITY"), authority);
    // The window manager now and then ends at its start, quietly and with code 0 (a few runs
    // in a hundred started side by side): it is started again.
    ChildProcess manager;
    const QString managerLog = folder.filePath(QStringLiteral("manager.log"));
    manager.setProcessEnvironment(environment);
    manager.setStandardOutputFile(managerLog, QIODevice::Append);
    manager.setStandardErrorFile(managerLog, QIODevice::Append);
    qputenv("XAUTHORITY", QFile::encodeName(authority));
    Display* connection = XOpenDisplay(display.constData());
    bool ready = false;
    for (int attempt = 0; connection && !ready && attempt < kManagerAttempts; ++attempt) {
        manager.start(QLatin1String(kWindowManager), QStringList());
        ready = TryWait::until(
                    [&] { return managed(connection) || manager.state() == QProcess::NotRunning; }, kStartTimeoutMs)
            && manager.state() == QProcess::Running;
        if (!ready) {
            stop(manager);
        }
    }
    if (connection) {
        XCloseDisplay(connection);
    }
    if (!ready) {
        fail(QStringLiteral("the window manager did not start on %1%2")
                 .arg(QString::fromLatin1(display), connection ? QString() : QStringLiteral(" (no connection)")),
            managerLog);
        stop(server);
        return 1;
    }

    ChildProcess test;
    environment.insert(QLatin1String(kInsideVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No GL: the server has none of its own, and Mesa's software driver, which the platform
    // otherwise loads and unloads again, leaves a block behind whose library is gone by the leak
    // check at the end (unnamed, so no suppression can match it).
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    test.setProcessEnvironment(environment);
    test.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    test.start(QCoreApplication::applicationFilePath(), arguments);
    test.waitForFinished(-1);
    const bool exited = test.exitStatus() == QProcess::NormalExit && test.error() != QProcess::FailedToStart;
    if (!exited) {
        std::fprintf(stderr, "VirtualDesktop: the run under the display did not end by itself\n");
    }
    const int code = exited ? test.exitCode() : 1;
    stop(manager);
    stop(server);
    return code;
}
