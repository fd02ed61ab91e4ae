/*
 * Keeps one relay link over a single reused TCP socket and carries local connections over it.
 * connectToRelay() creates a protocol handler for the socket and starts a timer; the attempt then
 * ends in connected() or failed(), or silently when disconnectFromRelay() gives it up.
 * m_connecting marks a running attempt, so socket errors and disconnects lead to failed() only
 * while it is set. Once the link is ready, connections accepted on forward ports go to the handler
 * as channels, and those ports are closed with the link.
 */
#include "share/new_relay/connectionmanager.h"

#include "share/new_relay/connection.h"
#include "share/new_relay/localsocket.h"
#include "share/new_relay/v2protocol.h"
#include "share/tools/log/logger.h"

namespace {
Log::Logger l("Relay::ConnectionManager");
}

namespace Relay {

ConnectionManager::ConnectionManager(QObject* parent)
    : QObject(parent)
    , m_protocol(new V2::ProtocolImpl(V2::Handler::ClientRole))
{
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &ConnectionManager::onSocketError);
    connect(&m_socket, &QAbstractSocket::disconnected, this, &ConnectionManager::onSocketDisconnected);
    m_handshakeTimer.setSingleShot(true);
    m_handshakeTimer.setInterval(kDefaultHandshakeTimeout);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &ConnectionManager::onHandshakeTimeout);
}

ConnectionManager::~ConnectionManager()
{
    disconnectFromRelay();
    if (m_connection) {
        // The handler was built over m_socket, a member destroyed right after this body, so it is
        // deleted now and not later. Its signals are cut first to keep them from a manager that is
        // being destroyed.
        disconnect(m_connection, nullptr, this, nullptr);
        delete m_connection;
        m_connection = nullptr;
    }
}

void ConnectionManager::connectToRelay(const QHostAddress& address, quint16 port)
{
    l.trace(this) << "connectToRelay(" << address << "," << port << ")";
    makeConnection();
    m_socket.connectToHost(address, port, QIODevice::ReadWrite);
}

void ConnectionManager::connectToRelay(const QString& host, quint16 port)
{
    l.trace(this) << "connectToRelay(" << host << "," << port << ")";
    makeConnection();
    m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ConnectionManager::makeConnection()
{
    if (m_connection) {
        l.trace(this) << "closing existing connection";
        disconnectFromRelay();
        // Does nothing if the close above already led to onConnectionClosed(), which drops the
        // handler itself. It is needed for a handler that was not ready yet.
        dropConnection();
    }
    // A link just closed may still be sending its QUIT; the socket cannot connect again until it is idle.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.flush();
        m_socket.abort();
    }
    m_connection = m_protocol->create(&m_socket);
    l.trace(this) << "Created protocol handler" << m_connection;
    connect(&m_socket, &QAbstractSocket::connected, m_connection, &Connection::handshake);
    // Slots run in the order they were connected, so onSocketDisconnected(), connected in the
    // constructor, comes before the handler's close(). During an attempt it drops the handler
    // first, and the attempt fails once.
    connect(&m_socket, &QAbstractSocket::disconnected, m_connection, &Connection::close);
    connect(m_connection, &Connection::ready, this, &ConnectionManager::onConnectionReady);
    connect(m_connection, &Connection::error, this, &ConnectionManager::onConnectionError);
    connect(m_connection, &Connection::closed, this, &ConnectionManager::onConnectionClosed);
    connect(m_connection, &Connection::watchedSessionClosed, this, &ConnectionManager::sessionClosed);
    m_connecting = true;
    // Started before the socket connects, so the limit, 30000 ms by default, covers the TCP
    // connect as well as the handshake.
    m_handshakeTimer.start();
}

void ConnectionManager::dropConnection()
{
    if (!m_connection) {
        return;
    }
    // This can run inside a signal of the handler, hence the deferred deletion below. Until then
    // the two disconnects keep its signals from the manager and the socket's signals from it.
    disconnect(m_connection, nullptr, this, nullptr);
    disconnect(&m_socket, nullptr, m_connection, nullptr);
    m_connection->deleteLater();
    m_connection = nullptr;
}

void ConnectionManager::failAttempt()
{
    // Cleared before abort(), whose disconnected() signal would otherwise fail the same attempt
    // again.
    m_connecting = false;
    m_handshakeTimer.stop();
    l.trace(this) << "Deleting connection";
    dropConnection();
    m_socket.abort();
    // Emitted last, when handler and socket are reset, so a slot may start a new attempt right
    // away.
    emit failed();
}

void ConnectionManager::disconnectFromRelay()
{
    l.trace(this) << "disconnect()";
    // A ready link is closed by its handler; the cleanup and disconnected() follow in
    // onConnectionClosed() when the handler reports closed().
    if (m_connection && m_connection->isReady()) {
        m_connection->close();
        return;
    }
    // A link that has just closed is still sending its QUIT: it ends by itself once that is out.
    if (!m_connecting && m_socket.state() == QAbstractSocket::ClosingState) {
        return;
    }
    // An attempt given up by its owner ends without a signal.
    m_connecting = false;
    m_handshakeTimer.stop();
    m_socket.abort();
}

bool ConnectionManager::isConnected() const
{
    return m_connection && m_connection->isReady();
}

quint16 ConnectionManager::addForward(quint64 sessionId, const QByteArray& serviceId)
{
    EndPoint endPoint;
    endPoint.sessionId = sessionId;
    endPoint.service = serviceId;
    // An endpoint that is already forwarded keeps its listener, so asking twice returns the same
    // port.
    for (auto it = m_forwards.cbegin(); it != m_forwards.cend(); ++it) {
        if (it.value() == endPoint) {
            return it.key()->serverPort();
        }
    }
    auto* listener = new LocalSocket(this);
    // Port 0 lets the system pick a free port, which leaves 0 as the return value for a failed
    // listen.
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        delete listener;
        return 0;
    }
    m_forwards.insert(listener, endPoint);
    connect(
        listener, qOverload<Relay::Channel*>(&LocalSocket::newConnection), this, &ConnectionManager::onLocalConnection);
    return listener->serverPort();
}

void ConnectionManager::watch(quint64 sessionId)
{
    if (!isConnected()) {
        l.warn(this) << "watch() called on disconnected instance";
        return;
    }
    m_connection->watchSession(sessionId);
}

void ConnectionManager::onSocketError(QAbstractSocket::SocketError error)
{
    l.error(this) << "Socket error:" << error;
    if (m_connecting) {
        failAttempt();
    }
}

void ConnectionManager::onSocketDisconnected()
{
    if (m_connecting) {
        l.error(this) << "relay closed the link before the handshake";
        failAttempt();
    }
}

void ConnectionManager::onHandshakeTimeout()
{
    if (m_connecting) {
        l.error(this) << "relay handshake timed out after" << m_handshakeTimer.interval() << "ms";
        failAttempt();
    }
}

void ConnectionManager::onConnectionReady()
{
    m_connecting = false;
    m_handshakeTimer.stop();
    emit connected();
}

void ConnectionManager::onConnectionError(const QString& message)
{
    l.error(this) << "Connection error:" << message;
}

void ConnectionManager::onConnectionClosed()
{
    // A late closed() from a replaced handler must not tear down the current link.
    if (sender() != m_connection) {
        return;
    }
    if (m_connecting) {
        // The relay refused the handshake.
        failAttempt();
        return;
    }
    l.trace(this) << "Deleting connection";
    // Dropped before the socket closes, so the socket's disconnected() no longer reaches the
    // handler's close().
    dropConnection();
    // The QUIT goes out first; the socket closes once nothing is left to write.
    m_socket.flush();
    m_socket.disconnectFromHost();
    // Forwards end with the link: after a reconnect, addForward() has to be called again and may
    // return other ports.
    const QList<LocalSocket*> listeners = m_forwards.keys();
    m_forwards.clear();
    for (LocalSocket* listener : listeners) {
        listener->stop();
        listener->deleteLater();
    }
    emit disconnected();
}

void ConnectionManager::onLocalConnection(Channel* channel)
{
    // The emitting listener is the key to its endpoint, so this slot works only when reached
    // through the signal.
    const EndPoint endPoint = m_forwards.value(qobject_cast<LocalSocket*>(sender()));
    if (isConnected()) {
        l.trace(this) << "Connecting" << channel << "to" << endPoint.sessionId << "," << endPoint.service;
        m_connection->connectTo(endPoint.sessionId, endPoint.service, channel);
        return;
    }
    l.trace(this) << "Ignoring and deleting" << channel;
    // Tell the local side too, so its socket does not wait for nothing.
    channel->sendError(QStringLiteral("Relay link not ready"));
    // The error text is kept by the other end of the pair, so it outlives this channel and is
    // reported when that end opens.
    channel->deleteLater();
}

} // namespace Relay
