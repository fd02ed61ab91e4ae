#pragma once

#include "ui/mainwindow/mainwindow.h"
#include "utils.h"

#include <QMenu>
#include <QScopedPointer>
#include <QSettings>

// The window's tests that are not about the first start: its sign-in chain is marked as done.
inline void markFirstStartDone()
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("first_start"), false);
    settings.sync();
}

// Runs the enabled entry named `text` of the folder row's menu; false when it has none.
inline bool triggerFolderEntry(MainWindow* window, QStandardItem* folderRow, const QString& text)
{
    QScopedPointer<QMenu> menu(window->createFolderItemMenu(folderRow));
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}
