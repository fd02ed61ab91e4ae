#pragma once

#include "share/globals.h"
#include "share/homebridgedata.h"
#include "share/smartsslsocket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QTimer>

namespace Relay {

class ConnectionManager;

// Finds a working route to a mobile home bridge: its local address, its external address or the
// relay named in its description, tried in that order over one relay link. A route counts only
// when a TLS connection through its "PMTP" forward presents exactly the description's certificate.
class RelayConnectionHelper : public QObject
{
    Q_OBJECT

public:
    struct ConnectionParams
    {
        QHostAddress address;
        QByteArray service;
        quint16 port = 0;
        quint64 sessionId = 0;
        BrevantMail::ConnectionType type = BrevantMail::kLAN;
    };

    static constexpr int kProbeTimeout = 30000;

    explicit RelayConnectionHelper(QObject* parent = nullptr);
    ~RelayConnectionHelper() override;

    void setHomeBridgeData(const HomeBridgeData& data);
    void setExternalIP(const QString& ip);
    // Answers with found() or failed(); failed() comes at once when there is no candidate.
    void findBestConnection();
    bool hasConnectionsInQueue() const { return !m_queue.isEmpty(); }
    // Stops the probe and the relay link; the untried candidates stay queued.
    void clear();

    ConnectionManager* connectionManager() const { return m_connectionManager; }
    BrevantMail::ConnectionType currentConnectionType() const { return m_current.type; }
    quint64 relaySessionId() const { return m_current.sessionId; }

    // The candidates for a description and our own external address, in the order they are tried.
    static QList<ConnectionParams> candidates(const HomeBridgeData& data, const QString& externalIp);

    // The wait for the probe's TLS handshake without traffic.
    void setProbeTimeout(int msec) { m_sslSocketChecker.setTimeout(msec); }

signals:
    void found();
    void failed();
    void disconnected();

public slots:
    void cancel();

private slots:
    void onRelayConnected();
    void onRelayFailedConnecting();
    void onSslSocketConnected();
    void onSslSocketEncrypted();
    void onSslSocketError(QAbstractSocket::SocketError error);
    void onSslSocketDisconnected();

private:
    void tryNext();
    // Moves on from the event loop, so a failing attempt never starts the next one inside its own signal.
    void scheduleNext();
    void closeProbeQuietly();
    void dropCandidate();
    bool peerMatchesDescription() const;

    QQueue<ConnectionParams> m_queue;
    ConnectionParams m_current;
    ConnectionManager* m_connectionManager;
    SmartSslSocket m_sslSocketChecker;
    quint16 m_probePort = 0;
    HomeBridgeData m_homeBridgeData;
    QString m_externalIP;
    QTimer m_nextTimer;
};

} // namespace Relay
