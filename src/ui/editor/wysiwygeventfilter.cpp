/*
 * Turns input events of the watched object into signals and lets them travel on to the page,
 * except double clicks. userInput goes out first, then the signal specific to the event. Both are
 * emitted before the page has handled the event; paste alone is deferred.
 */
#include "wysiwygeventfilter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

WysiwygEventFilter::WysiwygEventFilter(QObject* parent)
    : QObject(parent)
{
}

bool WysiwygEventFilter::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::InputMethod) {
        emit userInput();
    }
    switch (type) {
    case QEvent::MouseButtonDblClick:
        emit webViewDoubleClicked(static_cast<QMouseEvent*>(event)->pos());
        // Returning true ends delivery, so the page's own double-click handling does not run.
        return true;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            emit webViewMousePressed(mouse->pos());
        }
        break;
    }
    case QEvent::MouseMove:
        emit webViewMouseMoved(static_cast<QMouseEvent*>(event)->pos());
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly: Ctrl+Shift+V does not count as a paste.
        if (key->key() == Qt::Key_V && key->modifiers() == Qt::ControlModifier) {
            // The page pastes first; the clipboard is processed on the next turn.
            QTimer::singleShot(0, this, &WysiwygEventFilter::paste);
        } else if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Return)
            && key->modifiers() == Qt::NoModifier) {
            emit newWord(key->key());
        }
        break;
    }
    default:
        break;
    }
    return false;
}
