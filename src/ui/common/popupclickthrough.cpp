#include "ui/common/popupclickthrough.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

PopupClickThrough::PopupClickThrough(QWidget* popup)
    : QObject(popup)
{
    // Installed after the completer's own filter, so it sees the press first.
    popup->installEventFilter(this);
}

void PopupClickThrough::install(QWidget* popup)
{
    if (popup && !popup->findChild<PopupClickThrough*>(QString(), Qt::FindDirectChildrenOnly)) {
        new PopupClickThrough(popup);
    }
}

bool PopupClickThrough::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) {
        return false;
    }
    auto* popup = static_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (popup->rect().contains(press->pos())) {
        return false;
    }
    const QPoint global = press->globalPos();
    popup->hide();
    QWidget* target = QApplication::widgetAt(global);
    QWindow* window = target ? target->window()->windowHandle() : nullptr;
    if (!window) {
        return true;
    }
    // The press goes through the window as the platform's own would: the widget under it takes
    // the focus by its policy, and a window that a modal dialog blocks drops it. Sent at once, so
    // that the release which follows finds it pressed (a button clicks).
    QWidget* modal = QApplication::activeModalWidget();
    if (!target->isActiveWindow() && (!modal || modal == target->window())) {
        target->activateWindow();
    }
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent replay(
        QEvent::MouseButtonPress, local, local, global, press->button(), press->buttons(), press->modifiers());
    QCoreApplication::sendEvent(window, &replay);
    return true;
}
