/*
 * Holds one outgoing link to a relay and asks for a session on it. The steps follow each other by
 * signals: the socket connects, a protocol handler is created on it and shakes hands, the ready
 * handler is added to the router, and a session is requested. The link counts as up once the
 * session ID arrives. A closed handler and a lost socket both end in onConnectionClosed(), which
 * reports disconnected() if there was a session and failed() if not.
 */
#include "share/new_relay/sessionmanager.h"

#include "share/new_relay/connection.h"
#include "share/new_relay/localservice.h"
#include "share/new_relay/router.h"
#include "share/new_relay/v2protocol.h"
#include "share/tools/log/logger.h"

namespace {
Log::Logger l("Relay::SessionManager");
}

namespace Relay {

SessionManager::SessionManager(QObject* parent)
    : QObject(parent)
    , m_protocol(new V2::ProtocolImpl)
    , m_router(new Router(this))
    , m_localService(new LocalService(m_router))
{
    m_router->setLocalService(m_localService);
    connect(&m_socket, &QAbstractSocket::connected, this, &SessionManager::onSocketConnected);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &SessionManager::onSocketError);
    connect(&m_socket, &QAbstractSocket::disconnected, this, &SessionManager::onSocketDisconnected);
}

SessionManager::~SessionManager()
{
    close();
    // Normally close() has already led to onConnectionClosed() and cleared the pointer. A handler
    // still left is deleted here, while m_socket, the device it writes to, still exists.
    if (m_connection) {
        m_router->removeConnection(m_connection);
        disconnect(m_connection, nullptr, this, nullptr);
        delete m_connection;
        m_connection = nullptr;
    }
}

void SessionManager::connectToRelay(const QString& host, quint16 port)
{
    l.debug(this) << "connectToRelay(" << host << "," << port << ")";
    if (m_connection) {
        l.warn(this) << "Aborting existing connection in connectToRelay";
        close();
    }
    m_connecting = true;
    m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void SessionManager::connectToRelay(const QHostAddress& address, quint16 port)
{
    connectToRelay(address.toString(), port);
}

void SessionManager::close()
{
    if (m_connection && m_connection->isReady()) {
        m_connection->close();
    } else {
        m_socket.abort();
    }
}

void SessionManager::watch(quint64 sessionId)
{
    if (!m_connection || !m_connection->isReady()) {
        l.warn(this) << "watch() on disconnected session";
        return;
    }
    // Sessions live on the relay: the watch goes there, not to our own router.
    m_connection->watchSession(sessionId);
}

void SessionManager::addLocalForward(const QByteArray& serviceId, quint16 port)
{
    m_localService->forward(serviceId, port);
}

void SessionManager::addLocalForwardConnectionType(const QByteArray& serviceId, int type)
{
    m_localService->forwardToConnection(serviceId, type);
}

void SessionManager::onSocketConnected()
{
    m_connecting = false;
    m_connection = m_protocol->create(&m_socket);
    l.debug(this) << "Socket connected, created protocol handler";
    connect(m_connection, &Connection::ready, this, &SessionManager::onConnectionReady);
    connect(m_connection, &Connection::sessionStarted, this, &SessionManager::onConnectionSessionStarted);
    connect(m_connection, &Connection::closed, this, &SessionManager::onConnectionClosed);
    connect(m_connection, &Connection::error, this, &SessionManager::onConnectionError);
    connect(m_connection, &Connection::watchedSessionClosed, this, &SessionManager::sessionClosed);
    m_connection->handshake();
}

void SessionManager::onSocketError(QAbstractSocket::SocketError error)
{
    l.error(this) << "Socket error:" << error;
    // Only an attempt that never connected is reported here; the end of an established link is
    // left to onSocketDisconnected().
    if (m_connecting) {
        m_connecting = false;
        emit failed();
    }
}

void SessionManager::onSocketDisconnected()
{
    l.debug(this) << "Socket disconnected";
    if (!m_connection) {
        return;
    }
    // A ready handler emits closed() from close(), which leads to onConnectionClosed(). One that
    // is not ready returns from close() without a signal, so the slot is called directly.
    if (m_connection->isReady()) {
        m_connection->close();
    } else {
        onConnectionClosed();
    }
}

void SessionManager::onConnectionReady()
{
    m_router->addConnection(m_connection);
    m_connection->startSession();
}

void SessionManager::onConnectionSessionStarted(quint64 sessionId)
{
    m_sessionId = sessionId;
    emit connected(sessionId);
}

void SessionManager::onConnectionError(const QString& message)
{
    l.warn(this) << "Connection error:" << message;
    // Without a session the error ends the attempt, for example a FAIL in answer to BEGIN_SESSION;
    // closing then leads to failed(). With a session it is just logged.
    if (m_sessionId == 0 && m_connection) {
        m_connection->close();
    }
}

void SessionManager::onConnectionClosed()
{
    if (!m_connection) {
        return;
    }
    Connection* connection = m_connection;
    // Cleared first, because disconnectFromHost() below can report the disconnection and re-enter
    // through onSocketDisconnected(), which then finds no handler and returns.
    m_connection = nullptr;
    disconnect(connection, nullptr, this, nullptr);
    m_router->removeConnection(connection);
    // This slot can run inside a signal of the handler, so deletion waits for the event loop.
    connection->deleteLater();
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.disconnectFromHost();
    }
    if (m_sessionId != 0) {
        // Reset before the signal, so that isReady() is already false in the slots of
        // disconnected().
        m_sessionId = 0;
        emit disconnected();
    } else {
        emit failed();
    }
}

} // namespace Relay
