/*
 * Declares a client for one relay link at a time, driven by calls and answered by signals. After
 * connectToRelay(), success arrives as connected() with the session ID and a failed attempt as
 * failed(), while an established session ends with disconnected(). Forwards are handed to the
 * local service and need no link, but watch() does nothing without a ready one.
 */
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QScopedPointer>
#include <QTcpSocket>

namespace Relay {

class Connection;
class LocalService;
class Protocol;
class Router;

// The link with which a home bridge offers its local services through a relay.
class SessionManager : public QObject
{
    Q_OBJECT

public:
    explicit SessionManager(QObject* parent = nullptr);
    ~SessionManager() override;

    void connectToRelay(const QString& host, quint16 port);
    void connectToRelay(const QHostAddress& address, quint16 port);
    void close();
    bool isReady() const { return m_sessionId != 0; }
    quint64 sessionId() const { return m_sessionId; }
    void watch(quint64 sessionId);
    void addLocalForward(const QByteArray& serviceId, quint16 port);
    void addLocalForwardConnectionType(const QByteArray& serviceId, int type);

signals:
    void connected(quint64 sessionId);
    void disconnected();
    void failed();
    void sessionClosed(quint64 sessionId);

private slots:
    void onSocketConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketDisconnected();
    void onConnectionReady();
    void onConnectionSessionStarted(quint64 sessionId);
    void onConnectionClosed();
    void onConnectionError(const QString& message);

private:
    QScopedPointer<Protocol> m_protocol;
    Router* m_router;
    LocalService* m_localService;
    QTcpSocket m_socket;
    // Set when the socket connects and cleared in onConnectionClosed(); null means there is no
    // handler.
    Connection* m_connection = nullptr;
    // True from connectToRelay() until the socket connects or reports an error.
    bool m_connecting = false;
    // 0 means no session; isReady() and the choice between disconnected() and failed() rest on it.
    quint64 m_sessionId = 0;
};

} // namespace Relay
