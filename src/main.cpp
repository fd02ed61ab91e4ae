#include "app/qtsingleapplication.h"
#include "app/quitsignals.h"
#include "app/startupguard.h"
#include "configurelog.h"
#include "share/keystore/keystore.h"
#include "share/settingsprovider.h"
#include "share/tools/log/appender.h"
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"
#include "updatemanager.h"
#include "utils.h"

#include <QtPlugin>

// Spell checking in every editable web view of the process.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

static Log::Logger l("main");

namespace {
const char kOrganizationName[] = "Brevant, LLC";
const char kApplicationName[] = "BrevantMailClient";
const char kApplicationDisplayName[] = QT_TRANSLATE_NOOP("QtSingleApplication", "Brevant Mail Client");
const char kApplicationVersion[] = "2.5.0.68be907f";
const char kSecondStartMessage[] = "Is RUNNIG?";
const int kSecondStartTimeoutMs = 5000;
} // namespace

int main(int argc, char* argv[])
{
    // Lines written before log.cfg is read go to the per-user logs folder, never
    // into the folder the client was started from.
    Log::appender()->setLogsDirPath(logsDirPath());

    StartupGuard guard;
    QtSingleApplication app(argc, argv);
    guard.release();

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
    if (!MainWindow::checkPassword()) {
        return 0;
    }
    configureLog();
    l.info(nullptr) << "Starting" << QApplication::applicationName() << QApplication::applicationVersion();
    SettingsProvider::setConfigDir(QApplication::applicationDirPath());
    KeyStore::setKeysDir(keyStoreDirPath());

    // From here on a logout, a shutdown or Ctrl+C ends the client as its Quit does: the changes
    // still queued are stored, the engine stops and the database is closed.
    QuitSignals quitSignals;
    // Shown by itself once the engine has started.
    MainWindow window;
    QObject::connect(&quitSignals, &QuitSignals::received, &window, &MainWindow::quitUnasked);
    window.setWindowTitle(QStringLiteral("%1 %2").arg(
        QCoreApplication::translate("QtSingleApplication", kApplicationDisplayName), QApplication::applicationVersion()));
    app.setActivationWindow(&window, true);
    QObject::connect(&app, &QtSingleApplication::dockClicked, &window, &QWidget::showNormal);
    UpdateManager::instance();
    return app.exec();
}
