#pragma once

#include "fakeregistry.h"
#include "share/settingsprovider.h"

#include <QDir>

// Starts the fake and points the client at it through config.cfg in the
// test's private working folder, as a user would configure another registry.
inline bool useFakeRegistry(FakeRegistry& fake)
{
    if (!fake.start() || !fake.writeConfig(QDir::current().filePath(QStringLiteral("config.cfg")))) {
        return false;
    }
    SettingsProvider::setConfigDir(QDir::currentPath());
    SettingsProvider::drop();
    SettingsProvider* settings = SettingsProvider::instance();
    return settings && settings->getRegistryPort() == fake.port();
}
