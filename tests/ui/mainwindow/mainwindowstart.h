#pragma once

#include "accounttestutils.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "trywait.h"
#include "ui/common/trayseam.h"
#include "mainwindowtestsupport.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtTest>

#include <functional>

// The main window of a fresh run: a fresh database (filled first when asked), the registry fake,
// no real tray icon; true once the engine has started and the window shows. `beforeStart` runs
// right after construction, before any event, so before the engine can report its start.
inline bool startMainWindow(FakeRegistry& registry, QScopedPointer<MainWindow>& window,
    const std::function<void(DbTest::TestDbManager&)>& fill = {}, const std::function<void()>& beforeStart = {},
    int msec = kTryWaitMs)
{
    QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
    TraySeam::setSystemTrayDisabled(true);
    if (!useFakeRegistry(registry)) {
        return false;
    }
    {
        QScopedPointer<DbTest::TestDbManager> db;
        DbTest::freshDatabase(db);
        if (fill) {
            fill(*db);
        }
    }
    markFirstStartDone();
    window.reset(new MainWindow);
    if (beforeStart) {
        beforeStart();
    }
    return TryWait::until([&] { return window->isVisible(); }, msec);
}
