/*
 * Prepares a whole test process to talk to a local TLS server: certificate, trust, port and
 * settings are set up by start(), which has to succeed before host() or the code under test is
 * used. After that a test scripts the answers through the public server member and reads back what
 * was asked. The static helpers build a reply and take a recorded path apart.
 */
#pragma once

#include "fakehttpserver.h"
#include "share/settingsprovider.h"
#include "testpki.h"

#include <QDir>
#include <QSettings>
#include <QSslConfiguration>
#include <QUrlQuery>

// One local HTTPS server stands in for both web-mail providers: config.cfg points all four
// endpoint hosts at it, and its test CA is trusted process-wide.
class ProviderFakes
{
public:
    bool start()
    {
        m_ca = TestPki::makeCa(QStringLiteral("Provider CA"));
        const TestPki::Identity identity
            = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), { QStringLiteral("127.0.0.1") }, &m_ca);
        // The CA list is replaced, not extended, so later connections with the default
        // configuration accept this CA's certificates alone.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({ m_ca.certificate });
        QSslConfiguration::setDefaultConfiguration(configuration);
        server.setTls(identity.certificate, identity.key);
        if (!server.start()) {
            return false;
        }
        // Written only now, because the port in host() is known once the server listens.
        QSettings settings(QDir::current().filePath(QStringLiteral("config.cfg")), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Main"));
        for (const char* key : { "google_accounts_host", "google_contacts_host", "yahoo_oauth_host", "yahoo_contacts_host" }) {
            settings.setValue(QLatin1String(key), host());
        }
        settings.endGroup();
        // The values have to be on disk before SettingsProvider is pointed at the folder.
        settings.sync();
        SettingsProvider::setConfigDir(QDir::currentPath());
        SettingsProvider::drop();
        return SettingsProvider::instance() && SettingsProvider::instance()->getYahooContactsHost() == host();
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    static FakeHttpServer::Reply reply(const QByteArray& body, const QByteArray& type = "application/json")
    {
        FakeHttpServer::Reply result;
        result.body = body;
        result.headers.append({ "Content-Type", type });
        return result;
    }

    // The requests whose path (query included) begins with the prefix.
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& prefix) const
    {
        QList<FakeHttpServer::Request> found;
        for (const FakeHttpServer::Request& request : server.requests()) {
            if (request.path.startsWith(prefix)) {
                found << request;
            }
        }
        return found;
    }

    static QUrlQuery queryOf(const QByteArray& path)
    {
        // Without a "?" indexOf() gives -1 and the whole path is parsed; "/a?b=1" gives "b=1".
        return QUrlQuery(QString::fromLatin1(path.mid(path.indexOf('?') + 1)));
    }

    FakeHttpServer server;

private:
    TestPki::Identity m_ca;
};
