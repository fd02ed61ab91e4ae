#pragma once

#include <QHash>
#include <QString>

// The servers proposed for an external account: POP3 and SMTP host and port.
struct Connection
{
    QString pop3Host;
    int pop3Port = 0;
    QString smtpHost;
    int smtpPort = 0;
};

// Server defaults from the domain of an address: a known provider's own servers, otherwise
// "pop." and "smtp." before the domain on the TLS ports.
class ConnectionSettingsHelper
{
public:
    static ConnectionSettingsHelper* instance();

    // The domain is taken as given: exact, case-sensitive.
    Connection connection(const QString& domain);
    void initialize();
    bool isInitialized() const { return !m_providers.isEmpty(); }

    // Tests: how many providers the table holds, and a provider of their own.
    int providerCount() const { return m_providers.size(); }
    void setProvider(const QString& domain, const Connection& connection) { m_providers.insert(domain, connection); }

private:
    ConnectionSettingsHelper() = default;
    ConnectionSettingsHelper(const ConnectionSettingsHelper&) = delete;
    ConnectionSettingsHelper& operator=(const ConnectionSettingsHelper&) = delete;

    QHash<QString, Connection> m_providers;
};
