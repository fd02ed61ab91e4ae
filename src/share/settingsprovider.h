#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>

class QSettings;

struct ProxySettings
{
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
};

// Process-wide reader of config.cfg in the application's folder.
class SettingsProvider
{
public:
    static void setConfigDir(const QString& dir);
    static void setiOSHomeDir(const QString& dir);
    // Null until a configuration folder has been set.
    static SettingsProvider* instance();
    static void drop();

    void reload();

    QString getRegistryHost() const { return m_registryHost; }
    quint16 getRegistryPort() const { return m_registryPort; }
    QString getRegistryCertFile() const { return m_registryCertFile; }
    // The IP-echo service: ip_echo_host and ip_echo_port of config.cfg, else the built-in endpoint.
    QString getIpEchoHost();
    quint16 getIpEchoPort();
    // The web-mail providers of the contacts import: "host" or "host:port" of each endpoint
    // (google_accounts_host, google_contacts_host, yahoo_oauth_host, yahoo_contacts_host), else the built-in ones.
    QString getGoogleAccountsHost();
    QString getGoogleContactsHost();
    QString getYahooOAuthHost();
    QString getYahooContactsHost();

    QString getRegistryServerType();
    quint16 getPMTPServerPort();
    quint16 getEncryptedPOPServerPort();
    quint16 getEncryptedSMTPServerPort();
    quint16 getExternalSMTPPort();
    quint16 getRelayServerPort();
    quint16 getWebMailServerPort();
    quint16 getWebServerPort();
    qint64 getMaxMessageSize();
    QMap<QString, qint64> getMsgSizeRules();
    bool isExtEmailsPrivacy();
    bool isUPnPEnabled();
    bool isWakeOnLanEnabled();
    QString getDataPath();
    QByteArray getSslPrivateKey();
    QByteArray getSslCertificate();
    QByteArray getSslCACertificate();
    bool getUPnPRemapPorts();
    ProxySettings getProxySettings();
    QString getHostname();
    QString getExternalIp();
    bool isDeliveryNotificationsEnabled();
    bool isSubjectUsedInWebLink();
    quint16 getLogsKeepTime();
    QString getSpamdAddress();
    bool getSpamDelete();
    quint32 getSpamMaxSize();
    quint32 senderParallelRecipients();
    quint32 senderMessagesPerRecipient();
    quint32 senderSmallMessagesPerRecipient();
    quint32 senderThreadCount();
    QString getDbType();
    QString getDbName();
    QString getDbHostName();
    QString getDbPassword();
    quint16 getDbPort();
    QString getDbUserName();
    bool getStatisticStatus();
    // Key of the application password's saved "checker" file; empty when config.cfg does not set it.
    QByteArray getCheckerPassword();
    QByteArray getCheckerSalt();

    // Stores a TLS certificate and its RSA key next to config.cfg and points the configuration at them.
    bool setSSLCertificate(const QByteArray& certificatePem, const QByteArray& privateKeyPem);
    QString lastError() const { return m_lastError; }

private:
    SettingsProvider();
    ~SettingsProvider();
    Q_DISABLE_COPY(SettingsProvider)

    void readRegistrySettings();
    // The value of a key of a group, null when the key is absent.
    QVariant value(const char* group, const char* key);
    quint16 portValue(const char* key, quint16 fallback);
    quint32 countValue(const char* key, quint32 fallback);
    bool boolValue(const char* key, bool fallback);
    QString textValue(const char* group, const char* key);
    QString textValueOr(const char* key, const char* fallback);
    QString resolvePath(const QString& path) const;
    QByteArray readTlsFile(const char* key, const char* defaultFileName);

    QString m_configPath;
    QString m_lastError;
    QMutex m_mutex;
    QSettings* m_settings = nullptr;
    QString m_registryHost;
    QString m_registryCertFile;
    quint16 m_registryPort;

    static std::atomic<SettingsProvider*> m_instance;
    static QString m_configDir;
    static QString m_iOSHomeDir;
};
