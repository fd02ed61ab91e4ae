#pragma once

#include "fakehttpserver.h"
#include "share/settingsprovider.h"

#include <QDir>
#include <QSettings>

// Starts the HTTP fake as the IP-echo service, answering every page with a text that
// contains `address`, and points the client at it through config.cfg in the test's working folder.
inline bool useFakeIpEcho(FakeHttpServer& server, const QString& address)
{
    if (!server.isListening() && !server.start()) {
        return false;
    }
    FakeHttpServer::Reply reply;
    reply.body = "<html><body>Current IP Address: " + address.toLatin1() + "</body></html>\r\n";
    server.setDefaultReply(reply);
    {
        QSettings settings(QDir::current().filePath(QStringLiteral("config.cfg")), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Main"));
        settings.setValue(QStringLiteral("ip_echo_host"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("ip_echo_port"), server.serverPort());
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return false;
        }
    }
    SettingsProvider::setConfigDir(QDir::currentPath());
    SettingsProvider::drop();
    SettingsProvider* settings = SettingsProvider::instance();
    return settings && settings->getIpEchoPort() == server.serverPort();
}
