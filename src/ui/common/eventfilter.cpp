/*
 * Works once installed on an object: returning true ends the key press there, and other events
 * take the base class's path.
 */
#include "ui/common/eventfilter.h"

#include <QKeyEvent>

EventFilter::EventFilter(QObject* parent)
    : QObject(parent)
{ }

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        emit keyPressed(static_cast<QKeyEvent*>(event)->key());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
