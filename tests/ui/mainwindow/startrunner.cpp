// The client's start in a process of its own, as main() runs it: the application password's
// check (its dialog, when it asks, answered with BREVANT_TYPED_PASSWORD), then the main window
// over the engine until it shows the Inbox's page with the folder counts (or the window alone
// when there is no account), then the quit. Once the window and the engine are gone it prints the
// database connections the whole run opened ("connections N") and the password key derivations
// it made ("derivations N"). It prints "start refused" when the check ends the start. Message
// boxes are answered OK and printed ("box <text>"). The test's working folder names its registry.
#include "childoutput.h"
#include "database/ciphersqldriver.h"
#include "keyderivations.h"
#include "share/settingsprovider.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/trayseam.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/startuppasswordcheck.h"
#include "utils.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include <sqlcipher/sqlite3.h>

#include <atomic>

using ChildOutput::quietLog;
using ChildOutput::say;

namespace {

std::atomic<int> g_connections { 0 };

// Run by the library for every connection it opens, whoever opens it.
int countConnection(sqlite3*, const char**, const sqlite3_api_routines*)
{
    ++g_connections;
    return SQLITE_OK;
}

bool checkPassword(const QString& typed)
{
    StartupPasswordCheck::Steps steps = StartupPasswordCheck::applicationSteps();
    steps.runDialog = [typed](bool, bool) {
        StartupPasswordCheck::DialogResult result;
        result.accepted = true;
        result.password = typed;
        return result;
    };
    return StartupPasswordCheck::run(configFilePath(QStringLiteral("settings.ini")), steps);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    // Before the count, which starts the library: the driver sets it up first.
    CipherSqlDriver::registerDriver();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&countConnection));
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    // As main() has it: the re-key's progress dialog is the only window for a while.
    QApplication::setQuitOnLastWindowClosed(false);
    SettingsProvider::setConfigDir(QDir::currentPath());
    TraySeam::setSystemTrayDisabled(true);
    DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest& request) {
        say(QStringLiteral("box ") + request.text);
        return QMessageBox::Ok;
    });
    if (!checkPassword(qEnvironmentVariable("BREVANT_TYPED_PASSWORD"))) {
        say(QStringLiteral("start refused"));
        return 3;
    }
    {
        MainWindow window;
        bool shown = false;
        QObject::connect(&window, &MainWindow::windowShown, &window, [&shown] { shown = true; });
        auto* tree = window.findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
        auto* count = window.findChild<QLabel*>(QStringLiteral("emailCountLabel"));
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &window, [&] {
            if (shown && window.listsShown() && (tree->model()->rowCount() == 0 || !count->text().isEmpty())) {
                check.stop();
                say(QStringLiteral("shown ") + count->text());
                QCoreApplication::quit();
            }
        });
        check.start(10);
        app.exec();
    }
    say(QStringLiteral("connections %1").arg(g_connections.load()));
    say(QStringLiteral("derivations %1").arg(KeyDerivations::count()));
    return 0;
}
