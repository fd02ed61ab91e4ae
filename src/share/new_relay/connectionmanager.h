#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QScopedPointer>
#include <QTcpSocket>
#include <QTimer>

namespace Relay {

class Channel;
class Connection;
class LocalSocket;
class Protocol;

// The home bridge's services offered through forward ports: its mail services and its own TLS service.
constexpr char kServicePOP3[] = "POP3";
constexpr char kServiceSMTP[] = "SMTP";
constexpr char kServicePMTP[] = "PMTP";

// The client's relay link: one TCP connection to a relay and the forward
// ports on 127.0.0.1 whose connections it carries.
class ConnectionManager : public QObject
{
    Q_OBJECT

public:
    struct EndPoint
    {
        quint64 sessionId = 0;
        QByteArray service;
        bool operator==(const EndPoint& other) const
        {
            return sessionId == other.sessionId && service == other.service;
        }
    };

    // A relay that neither completes nor refuses the handshake is given up after this.
    static constexpr int kDefaultHandshakeTimeout = 30000;

    explicit ConnectionManager(QObject* parent = nullptr);
    ~ConnectionManager() override;

    void connectToRelay(const QHostAddress& address, quint16 port);
    void connectToRelay(const QString& host, quint16 port);
    void disconnectFromRelay();
    quint16 addForward(quint64 sessionId, const QByteArray& serviceId);
    void watch(quint64 sessionId);
    bool isConnected() const;

    void setHandshakeTimeout(int msec) { m_handshakeTimer.setInterval(msec); }
    int handshakeTimeout() const { return m_handshakeTimer.interval(); }

signals:
    void connected();
    void disconnected();
    void failed();
    void sessionClosed(quint64 sessionId);

private slots:
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectionReady();
    void onConnectionError(const QString& message);
    void onConnectionClosed();
    void onLocalConnection(Relay::Channel* channel);
    void onSocketDisconnected();
    void onHandshakeTimeout();

private:
    void makeConnection();
    void dropConnection();
    void failAttempt();

    QScopedPointer<Protocol> m_protocol;
    QTcpSocket m_socket;
    Connection* m_connection = nullptr;
    bool m_connecting = false;
    QHash<LocalSocket*, EndPoint> m_forwards;
    QTimer m_handshakeTimer;
};

} // namespace Relay
