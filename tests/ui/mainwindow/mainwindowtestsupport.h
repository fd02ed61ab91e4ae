#pragma once

#include "utils.h"

#include <QSettings>

// The window's tests that are not about the first start: its sign-in chain is marked as done.
inline void markFirstStartDone()
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("first_start"), false);
    settings.sync();
}
