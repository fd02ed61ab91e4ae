/*
 * Draws the grip with its own picture and emits resizeFinished() after the base class has handled
 * the left button's release.
 */
#include "sizegrip.h"

#include <QMouseEvent>

SizeGrip::SizeGrip(QWidget* parent)
    : QSizeGrip(parent)
{
    setContextMenuPolicy(Qt::PreventContextMenu);
    setStyleSheet(QStringLiteral("QSizeGrip {image: url(:/images/grip.png);width: 19px;height: 19px;}"));
}

void SizeGrip::mouseReleaseEvent(QMouseEvent* event)
{
    QSizeGrip::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit resizeFinished();
    }
}
