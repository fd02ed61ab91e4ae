#include "client/clientstart.h"

#include "app/qtsingleapplication.h"
#include "app/quitsignals.h"
#include "configurelog.h"
#include "share/keystore/keystore.h"
#include "share/settingsprovider.h"
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"
#include "updatemanager.h"
#include "utils.h"

#include <QApplication>

static Log::Logger l("ClientStart");

namespace {
const char kOrganizationName[] = "Brevant, LLC";
const char kApplicationName[] = "BrevantMailClient";
const char kApplicationDisplayName[] = QT_TRANSLATE_NOOP("QtSingleApplication", "Brevant Mail Client");
const char kApplicationVersion[] = "2.5.0.68be907f";
const char kSecondStartMessage[] = "Is RUNNIG?";
const int kSecondStartTimeoutMs = 5000;
} // namespace

int ClientStart::run(QtSingleApplication& app, const Options& options)
{
    if (app.isRunning()) {
        app.sendMessage(QLatin1String(kSecondStartMessage), kSecondStartTimeoutMs);
        return 0;
    }
    QApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QApplication::setApplicationName(QLatin1String(kApplicationName));
    QApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything is written: folders made by earlier versions may be open to others.
    restrictUserFolders();
    // While the password is asked a signal keeps its default action and ends the process at once:
    // nothing is written before the answer, and ending the dialog would answer it (at a first
    // start, as "no password").
    StartupPasswordCheck::Steps passwordSteps = StartupPasswordCheck::applicationSteps();
    if (options.passwordDialog) {
        passwordSteps.runDialog = options.passwordDialog;
    }
    if (!MainWindow::checkPassword(passwordSteps)) {
        return 0;
    }
    // From here on a logout, a shutdown or Ctrl+C ends the client as its Quit does, without a
    // question: the letters being written are kept as drafts, the changes still queued are
    // stored, the engine stops and the database is closed.
    QuitSignals quitSignals;
    configureLog();
    l.info(nullptr) << "Starting" << QApplication::applicationName() << QApplication::applicationVersion();
    SettingsProvider::setConfigDir(
        options.configDir.isEmpty() ? QApplication::applicationDirPath() : options.configDir);
    KeyStore::setKeysDir(keyStoreDirPath());

    // Shown by itself once the engine has started.
    MainWindow mainWindow;
    QObject::connect(&quitSignals, &QuitSignals::received, &mainWindow, &MainWindow::quitUnasked);
    mainWindow.setWindowTitle(
        QStringLiteral("%1 %2").arg(QCoreApplication::translate("QtSingleApplication", kApplicationDisplayName),
            QApplication::applicationVersion()));
    app.setActivationWindow(&mainWindow, true);
    QObject::connect(&app, &QtSingleApplication::dockClicked, &mainWindow, &QWidget::showNormal);
    UpdateManager::instance();
    if (options.windowMade) {
        options.windowMade(&mainWindow);
    }
    // The window goes first (its engine stops), then the signals' watch, which stays in place
    // for the rest of the process once the loop has ended.
    return app.exec();
}
