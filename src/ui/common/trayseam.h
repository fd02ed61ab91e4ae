#pragma once

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>


// The tray icon of the main window: icon, tool tip, menu, notifications and
// activation. It drives a real QSystemTrayIcon only where the desktop has a
// tray and tests have not asked for none; otherwise it keeps what it was told,
// so windows run on machines without a tray and tests read what the user
// would have seen and stand in for the user's clicks.
class TraySeam : public QObject
{
    Q_OBJECT

public:
    struct Notification
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int msecs;
    };

    explicit TraySeam(QObject* parent = nullptr);

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_iconImage; }
    void setToolTip(const QString& text);
    QString toolTip() const { return m_toolTip; }
    // The menu stays the caller's.
    void setContextMenu(QMenu* menu);
    QMenu* contextMenu() const { return m_menu; }
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void showMessage(const QString& title, const QString& text,
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000);
    // Every notification shown so far, oldest first.
    const QList<Notification>& notifications() const { return m_notifications; }
    // Whether a real tray icon is shown.
    bool hasSystemTray() const { return m_tray != nullptr; }

    // Tests: no real tray icon from now on.
    static void setSystemTrayDisabled(bool disabled);
    // Tests: the user's click on the icon and on a notification.
    void activate(QSystemTrayIcon::ActivationReason reason);
    void clickMessage();

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();

private:
    QSystemTrayIcon* m_tray = nullptr;
    QIcon m_iconImage;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    bool m_visible = false;
    QList<Notification> m_notifications;
};
