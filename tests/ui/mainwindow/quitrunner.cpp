// The client's main window in a process of its own, with the ending signals handled as main()
// handles them, so that a test can end it from outside:
//   quitrunner <account id>
// It prints "started" once the window shows. On a line "queue" on its standard input it asks Mark
// All Unread of the account's Inbox and prints "queued". It prints "quitting" when its event loop
// is asked to end and "ended" once the window, and with it the engine, is gone. Message boxes are
// answered Yes and printed ("box <text>"). The test's working folder names its registry.
// On "remove <account id>" it asks that account's removal as the window's Remove does; the
// removal prints "removing" once the account's files are gone and holds there until the
// process is asked to end (or killed). On "close" it closes the window as its close button does.
#include "app/quitsignals.h"
#include "childoutput.h"
#include "engine/manager.h"
#include "share/settingsprovider.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/trayseam.h"
#include "ui/mainwindow/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QSocketNotifier>
#include <QStandardItem>
#include <QThread>

#include <memory>
#include <unistd.h>

using ChildOutput::quietLog;
using ChildOutput::say;

namespace {

bool trigger(MainWindow* window, int account, const QString& text)
{
    QStandardItem* row = window->profileItem(account);
    std::unique_ptr<QMenu> menu(row ? window->createFolderItemMenu(row->child(MainWindow::StandartFolderInbox - 1))
                                    : nullptr);
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// The removal held between its files and its rows: the stop it waits for is a flag, looked at
// every few milliseconds.
void holdRemoval(int)
{
    say(QStringLiteral("removing"));
    while (!QThread::currentThread()->isInterruptionRequested()) {
        QThread::msleep(5);
    }
}

// An account's removal, and the close button.
bool removalCommand(MainWindow* window, const QByteArray& line)
{
    if (line.startsWith("remove ")) {
        Manager::setRemovalHook(holdRemoval);
        window->removeCurrentAccount(line.mid(7).trimmed().toInt());
        return true;
    }
    if (line.startsWith("close")) {
        window->close();
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    SettingsProvider::setConfigDir(QDir::currentPath());
    TraySeam::setSystemTrayDisabled(true);
    DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest& request) {
        say(QStringLiteral("box ") + request.text);
        return QMessageBox::Yes;
    });
    const int account = app.arguments().value(1).toInt();
    {
        // As main() sets them up.
        QuitSignals quitSignals;
        MainWindow window;
        QObject::connect(&quitSignals, &QuitSignals::received, &window, &MainWindow::quitUnasked);
        // In the table's view nothing is selected by itself: a first message's preview shown after
        // the change was queued would mark it read again.
        window.findChild<QComboBox*>(QStringLiteral("viewModeComboBox"))->setCurrentIndex(MainWindow::TableViewMode);

        bool started = false;
        QObject::connect(&window, &MainWindow::windowShown, &window, [&started] {
            if (!started) {
                started = true;
                say(QStringLiteral("started"));
            }
        });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { say(QStringLiteral("quitting")); });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &window, [&input, &window, account] {
            char line[64] = {};
            const ssize_t count = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (count <= 0) {
                input.setEnabled(false);
            } else if (removalCommand(&window, QByteArray(line))) {
            } else if (QByteArray(line).startsWith("queue")) {
                say(trigger(&window, account, QStringLiteral("Mark All Unread")) ? QStringLiteral("queued")
                                                                                : QStringLiteral("not queued"));
            }
        });
        app.exec();
    }
    say(QStringLiteral("ended"));
    return 0;
}
