/*
 * Records the state and notifications given to a tray icon and passes them on to a real one if the
 * constructor made it. The signals of the real icon are forwarded as this object's own, and
 * activate and clickMessage emit the same signals, so receivers work alike with and without a
 * tray.
 */
#include "ui/common/trayseam.h"

#include <QMenu>

namespace {
bool& systemTrayDisabled()
{
    static bool disabled = false;
    return disabled;
}
} // namespace

TraySeam::TraySeam(QObject* parent)
    : QObject(parent)
{
    // The choice is made once, here: setSystemTrayDisabled affects only objects constructed after
    // it, so it must be called first.
    if (!systemTrayDisabled() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &TraySeam::activated);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &TraySeam::messageClicked);
    }
}

void TraySeam::setIcon(const QIcon& icon)
{
    m_iconImage = icon;
    if (m_tray) {
        m_tray->setIcon(icon);
    }
}

void TraySeam::setToolTip(const QString& text)
{
    m_toolTip = text;
    if (m_tray) {
        m_tray->setToolTip(text);
    }
}

void TraySeam::setContextMenu(QMenu* menu)
{
    // Held in a QPointer, so contextMenu() returns null once the owner has deleted the menu.
    m_menu = menu;
    if (m_tray) {
        m_tray->setContextMenu(menu);
    }
}

void TraySeam::setVisible(bool visible)
{
    m_visible = visible;
    if (m_tray) {
        m_tray->setVisible(visible);
    }
}

void TraySeam::showMessage(
    const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int msecs)
{
    m_notifications.append(Notification { title, text, icon, msecs });
    if (m_tray) {
        m_tray->showMessage(title, text, icon, msecs);
    }
}

void TraySeam::setSystemTrayDisabled(bool disabled)
{
    systemTrayDisabled() = disabled;
}

void TraySeam::activate(QSystemTrayIcon::ActivationReason reason)
{
    emit activated(reason);
}

void TraySeam::clickMessage()
{
    emit messageClicked();
}
