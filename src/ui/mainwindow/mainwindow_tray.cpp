// The tray icon and its menu, hiding to the tray, and bringing the window back.
#include "ui/common/trayseam.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWindow>

// The message of the last notification, read when the user clicks it.
const char kEmailIdPropertyName[] = "email_id";

void MainWindow::createTrayIcon()
{
    // One tray object for the whole run, also when notifications needed it before this step.
    if (!m_trayIcon) {
        m_trayIcon = new TraySeam(this);
    }
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/res/images/mainwindow.png")));
    connect(m_trayIcon, &TraySeam::messageClicked, this, &MainWindow::onTrayMessageClicked);
    connect(m_trayIcon, &TraySeam::activated, this, &MainWindow::onTrayIconActivated);
    createTrayMenu();
    // Shown from the start, so Quit is at hand before the engine has started.
    m_trayIcon->setVisible(true);
}

void MainWindow::createTrayMenu()
{
    m_trayMenu = new QMenu(this);
    m_showAction = m_trayMenu->addAction(tr("Show"), this, &MainWindow::onShowAction);
    m_showAction->setVisible(false);
    m_hideAction = m_trayMenu->addAction(tr("Hide"), this, &MainWindow::onHideAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("Quit"), this, &MainWindow::handleQuit);
    m_trayIcon->setContextMenu(m_trayMenu);
}

void MainWindow::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        onShowAction();
    }
}

void MainWindow::onTrayMessageClicked()
{
    activateWindow();
    if (QApplication::activeModalWidget()) {
        QApplication::beep();
        return;
    }
    const int emailId = m_trayIcon->property(kEmailIdPropertyName).toInt();
    if (emailId > 0) {
        openMessage(emailId);
        selectMailbox();
    }
}

void MainWindow::onShowAction()
{
    // Before the engine has started there is nothing to show.
    if (!m_wasShown) {
        return;
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    activateWindow();
    // Only what the hide took away comes back: closed dialogs and menus stay closed.
    const QList<QPointer<QWindow>> hidden = m_windowsHiddenToTray;
    m_windowsHiddenToTray.clear();
    for (QWindow* window : hidden) {
        if (window && window != windowHandle()) {
            window->show();
        }
    }
}

void MainWindow::onHideAction()
{
    hide();
    // Qt's own windows (menus, tool tips, combo pop-ups...) would come back out of place: close them.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window == windowHandle()) {
            continue;
        }
        if (window->objectName().startsWith(QLatin1Char('Q'))) {
            window->close();
        } else if (window->isVisible()) {
            window->hide();
            m_windowsHiddenToTray.append(window);
        }
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    setTrayMenuShown(true);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    setTrayMenuShown(false);
}

void MainWindow::setTrayMenuShown(bool shown)
{
    if (m_showAction && m_hideAction) {
        m_showAction->setVisible(!shown);
        m_hideAction->setVisible(shown);
    }
}

// Minimising hides the window to the tray; restoring or maximising brings it back.
void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::WindowStateChange) {
        // Font, style and palette changes still reach the widgets.
        QMainWindow::changeEvent(event);
        return;
    }
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized) {
        onHideAction();
    } else if (state == Qt::WindowNoState || (state & Qt::WindowMaximized)) {
        onShowAction();
    }
}
