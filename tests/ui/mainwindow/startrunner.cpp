// The client's start in a process of its own, as main() runs it (ClientStart::run): the
// application password's check (its dialog, when it asks, answered with BREVANT_TYPED_PASSWORD),
// then the main window over the engine until it shows the Inbox's page with the folder counts (or
// the window alone when there is no account), then the quit. Once the window and the engine are
// gone it prints the database connections the whole run opened ("connections N") and the password
// key derivations it made ("derivations N"). It prints "start refused" when the check ends the
// start. Message boxes are answered OK and printed ("box <text>"). The test's working folder names
// its registry.
#include "app/qtsingleapplication.h"
#include "childoutput.h"
#include "client/clientstart.h"
#include "database/ciphersqldriver.h"
#include "keyderivations.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/trayseam.h"
#include "ui/mainwindow/mainwindow.h"
#include "updatemanager.h"

#include <QAbstractItemModel>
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

} // namespace

int main(int argc, char** argv)
{
    QtSingleApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    // Before the count, which starts the library: the driver sets it up first.
    CipherSqlDriver::registerDriver();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&countConnection));
    TraySeam::setSystemTrayDisabled(true);
    // Nothing leaves the machine: the update check finds nobody listening.
    UpdateManager::setCheckUpdateUrl(QStringLiteral("https://127.0.0.1:9/checkupdate.php"));
    DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest& request) {
        say(QStringLiteral("box ") + request.text);
        return QMessageBox::Ok;
    });

    ClientStart::Options options;
    options.configDir = QDir::currentPath();
    const QString typed = qEnvironmentVariable("BREVANT_TYPED_PASSWORD");
    options.passwordDialog = [typed](bool, bool) {
        StartupPasswordCheck::DialogResult result;
        result.accepted = true;
        result.password = typed;
        return result;
    };
    bool made = false;
    bool shown = false;
    options.windowMade = [&made, &shown](MainWindow* window) {
        made = true;
        QObject::connect(window, &MainWindow::windowShown, window, [&shown] { shown = true; });
        auto* tree = window->findChild<QTreeView*>(QStringLiteral("accountsTreeView"));
        auto* count = window->findChild<QLabel*>(QStringLiteral("emailCountLabel"));
        auto* check = new QTimer(window);
        QObject::connect(check, &QTimer::timeout, window, [&shown, window, tree, count, check] {
            if (shown && window->listsShown() && (tree->model()->rowCount() == 0 || !count->text().isEmpty())) {
                check->stop();
                say(QStringLiteral("shown ") + count->text());
                QCoreApplication::quit();
            }
        });
        check->start(10);
    };
    const int code = ClientStart::run(app, options);
    if (!made) {
        say(QStringLiteral("start refused"));
        return 3;
    }
    say(QStringLiteral("connections %1").arg(g_connections.load()));
    say(QStringLiteral("derivations %1").arg(KeyDerivations::count()));
    return code;
}
