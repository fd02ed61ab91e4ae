#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Types as a keyboard would, one key press per character, letters outside ASCII too.
inline void typeKeys(QWidget* widget, const QString& keys)
{
    for (const QChar ch : keys) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}
