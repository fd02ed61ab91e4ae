#include "client/clientstart.h"

#include "app/qtsingleapplication.h"
#include "app/quitsignals.h"
#include "configurelog.h"
#include "share/keystore/keystore.h"
#include "share/settingsprovider.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/backgroundcall.h"
#include "ui/mainwindow/mainwindow.h"
#include "updatemanager.h"
#include "utils.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <memory>

static Log::Logger l("ClientStart");

namespace {
const char kOrganizationName[] = "Brevant, LLC";
const char kApplicationName[] = "BrevantMailClient";
const char kApplicationDisplayName[] = QT_TRANSLATE_NOOP("QtSingleApplication", "Brevant Mail Client");
const char kApplicationVersion[] = "2.5.0.68be907f";
const char kSecondStartMessage[] = "Is RUNNIG?";
const int kSecondStartTimeoutMs = 5000;
// How often a later start looks again whether the instance that is ending has gone, and when it
// says that it waits.
const int kEndingRetryMs = 100;
const int kEndingBusyAfterMs = 500;
// How long a later start gives an instance that holds the lock, does not listen and does not say
// that it ends: one that has just taken the lock listens a moment later.
const int kNotListeningMs = 3000;
const char kContext[] = "ClientStart";

enum class LaterStart { Run, HandedOver, Cancelled, GaveUp };

// A later start hands over to the running instance, which shows its window. An instance whose
// event loop has ended takes no message any more: the start waits for its end, behind a busy
// dialog once the wait shows, and then runs in its place. An instance that neither takes the
// message nor ends is given up, with a word; so is one that does not listen at all (it could not,
// or its socket is gone), after a moment and with no wait for an end that nothing announced.
LaterStart startBesideAnother(QtSingleApplication& app, int endingWaitMs)
{
    const QDeadlineTimer deadline(endingWaitMs);
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer unheard;
    auto cancelled = std::make_shared<bool>(false);
    QPointer<QProgressDialog> busy;
    LaterStart outcome = LaterStart::GaveUp;
    for (;;) {
        if (app.takeOver()) {
            outcome = LaterStart::Run;
            break;
        }
        const InstancePeer::HandOver handOver = app.handOver(QLatin1String(kSecondStartMessage), kSecondStartTimeoutMs);
        if (handOver == InstancePeer::Taken) {
            outcome = LaterStart::HandedOver;
            break;
        }
        if (*cancelled) {
            outcome = LaterStart::Cancelled;
            break;
        }
        if (handOver != InstancePeer::NotListening) {
            unheard.invalidate();
        } else if (!unheard.isValid()) {
            unheard.start();
        }
        if (unheard.isValid() ? unheard.elapsed() >= kNotListeningMs : deadline.hasExpired()) {
            break;
        }
        if (!busy && !unheard.isValid() && waited.elapsed() >= kEndingBusyAfterMs) {
            busy = showBusyDialog(nullptr,
                QCoreApplication::translate(kContext, "Waiting for the previous BrevantMail Client to close..."),
                [cancelled] { *cancelled = true; });
        }
        QEventLoop pause;
        QTimer::singleShot(kEndingRetryMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    delete busy.data();
    if (outcome == LaterStart::GaveUp) {
        DialogSeam::messageBox(nullptr, QMessageBox::Warning, QApplication::applicationName(),
            QCoreApplication::translate(kContext,
                "BrevantMail Client is already running but does not answer. Close it, or wait until it has "
                "ended, and start it again."),
            QMessageBox::Ok);
    }
    return outcome;
}
} // namespace

int ClientStart::run(QtSingleApplication& app)
{
    return run(app, Options());
}

int ClientStart::run(QtSingleApplication& app, const Options& options)
{
    // Named first: a later start's words carry the name too.
    QApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QApplication::setApplicationName(QLatin1String(kApplicationName));
    QApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    if (app.isRunning()) {
        switch (startBesideAnother(app, options.endingWaitMs)) {
        case LaterStart::Run:
            break;
        case LaterStart::HandedOver:
        case LaterStart::Cancelled:
            return 0;
        case LaterStart::GaveUp:
            return 1;
        }
    }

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
    const int code = app.exec();
    // Each ends at once now that the loop has ended; none outlives the window.
    joinBackgroundCalls();
    // The window goes first (its engine stops), then the signals' watch, which stays in place
    // for the rest of the process once the loop has ended.
    return code;
}
