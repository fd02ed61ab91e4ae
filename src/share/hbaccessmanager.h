#pragma once

#include "share/globals.h"
#include "share/homebridgedata.h"
#include "share/registry/accounttype.h"
#include "share/registry/registryaccessmanager.h"
#include "share/relayconnectionhelper.h"
#include "share/tools/externaliplookup.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace BrevantMail {
class RegistryReply;
}

namespace Relay {
class ConnectionManager;
}

// Finds the home bridge of one address through the registry and makes its mail services
// reachable: a pro server's hosts and ports straight from its description, a mobile home bridge
// through a route found by the route finder and forward ports on 127.0.0.1. Retries on failure.
class HBAccessManager : public QObject
{
    Q_OBJECT

public:
    enum ErrorCode : int {
        HbErrorAccountNotFound = 0,
        HbErrorBridgeNotRunning = 1,
        HbErrorBridgeOutdated = 2,
        HbErrorBadBridgeData = 3,
        HbErrorRegistryFailed = 4,
        HbErrorConnectFailed = 5
    };
    Q_ENUM(ErrorCode)

    enum State { HbIdle = 0, HbDisconnected = 1, HbConnected = 2 };
    Q_ENUM(State)

    static constexpr int kRetryInterval = 6000;
    // A mobile home bridge not seen by the registry for longer than this is not running.
    static constexpr int kMaxLapsed = 3000;

    explicit HBAccessManager(QObject* parent = nullptr);
    ~HBAccessManager() override;

    void connectToHomeBridge(const QString& email, bool usePmtp);
    void disconnectFromHomeBridge();

    QString pop3Address() const;
    QString smtpAddress() const;
    QString pmtpAddress() const;
    quint16 pop3Port() const { return m_pop3Port; }
    quint16 smtpPort() const { return m_smtpPort; }
    quint16 pmtpPort() const { return m_pmtpPort; }
    QString adminAddress() const { return m_adminHost; }
    quint16 adminPort() const { return m_adminPort; }
    QString email() const { return m_email; }
    BrevantMail::ConnectionType connectionType() const { return m_connectionType; }
    AccountType accountType() const { return m_accountType; }
    bool isConnected() const;
    bool hasConnectionsInQueue() const { return m_routeFinder.hasConnectionsInQueue(); }

    // For tests: the retry interval, and the route finder whose waits they shorten.
    void setRetryInterval(int msec) { m_retryInterval = msec; }
    Relay::RelayConnectionHelper* routeFinder() { return &m_routeFinder; }

signals:
    void found();
    void connected();
    void disconnected();
    void error(HBAccessManager::ErrorCode errorCode, const QString& errorMessage);
    void stateChanged(HBAccessManager::State state);

private slots:
    void handleRegistryReply();
    void onFound();
    void onFailed();
    void onSessionClosed(qulonglong sessionId);
    void onDisconnectedFromRelay();
    void tryConnecting();

private:
    void reset();
    void arrangeRetry(int msec = 0);
    void setState(State state);
    void takeProSettings();
    void onExternalIp(const QString& address);

    BrevantMail::RegistryAccessManager m_registry;
    BrevantMail::RegistryReply* m_reply = nullptr;
    QString m_email;
    QString m_host;
    QString m_smtpHost;
    QString m_pop3Host;
    QString m_adminHost;
    bool m_direct = false;
    bool m_descriptionAccepted = false;
    quint16 m_pop3Port = 0;
    quint16 m_smtpPort = 0;
    quint16 m_pmtpPort = 0;
    quint16 m_adminPort = 0;
    Relay::RelayConnectionHelper m_routeFinder;
    Relay::ConnectionManager* m_relay;
    HomeBridgeData m_homeBridgeData;
    bool m_usePmtp = false;
    State m_state = HbIdle;
    BrevantMail::ConnectionType m_connectionType = BrevantMail::kLAN;
    QTimer m_retryTimer;
    int m_retryInterval = kRetryInterval;
    AccountType m_accountType = AccountUnregisteredService;
    // Bumped by every reset and every attempt: an external-address answer of an older one is dropped.
    quint64 m_attempt = 0;
    quint64 m_lookupAttempt = 0;
    ExternalIpLookup m_ipLookup;
};

// The user text of an error; `flag` picks the short text of a failed connection.
QString errorString(HBAccessManager::ErrorCode code, bool flag);
